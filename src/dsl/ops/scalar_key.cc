#include "dsl/ops/scalar_key.h"

#include <bit>
#include <cmath>
#include <functional>

namespace quorvin::dsl {

std::optional<ScalarKey> ScalarKey::of(const Value& value) noexcept {
  switch (value.kind()) {
    case Value::Kind::Null: return ScalarKey(Tag::Null, 0, {});
    case Value::Kind::Bool: return ScalarKey(Tag::Bool, value.bool_value() ? 1 : 0, {});
    case Value::Kind::I64:
    case Value::Kind::U64:
    case Value::Kind::F64: {
      const double d = value.numeric_as_f64();
      if (std::isnan(d)) return std::nullopt;
      // -0.0 == 0.0, so both zeros must share one bit pattern.
      return ScalarKey(Tag::Number, std::bit_cast<uint64_t>(d == 0.0 ? 0.0 : d), {});
    }
    case Value::Kind::Str: return ScalarKey(Tag::Str, 0, value.str_value());
    case Value::Kind::List:
    case Value::Kind::Struct: return std::nullopt;
  }
  return std::nullopt;
}

size_t ScalarKey::hash() const noexcept {
  if (tag_ == Tag::Str) return std::hash<std::string_view>()(text_) ^ 0x5bd1e995u;
  // A 64-bit finaliser spreads the double's bits, whose low bits are often all zero.
  uint64_t x = bits_ ^ (static_cast<uint64_t>(tag_) << 56);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

}  // namespace quorvin::dsl
