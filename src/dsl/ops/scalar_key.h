#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "value/value.h"

namespace quorvin::dsl {

// The hashable stand-in for a scalar value, used by the hash-based uniqueness and set
// operators. Keys are equal exactly when the values are `eq_value`-equal: numbers of any
// kind become one double (negative zero folded into zero), so I64(1), U64(1) and
// F64(1.0) share a key. NaN, lists and structs have no key. A string key views the
// value's own buffer, so it must not outlive the value it came from.
class ScalarKey {
 public:
  static std::optional<ScalarKey> of(const Value& value) noexcept;

  size_t hash() const noexcept;
  friend bool operator==(const ScalarKey& a, const ScalarKey& b) noexcept {
    return a.tag_ == b.tag_ && a.bits_ == b.bits_ && a.text_ == b.text_;
  }

 private:
  enum class Tag : uint8_t { Null, Bool, Number, Str };

  ScalarKey(Tag tag, uint64_t bits, std::string_view text) noexcept : tag_(tag), bits_(bits), text_(text) {}

  Tag tag_;
  uint64_t bits_;          // the boolean, or the double's bits
  std::string_view text_;  // Str only
};

}  // namespace quorvin::dsl
