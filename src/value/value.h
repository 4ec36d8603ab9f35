#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "value/shared_string.h"

namespace quorvin {

class Value;
struct StructField;
using ValueList = std::vector<Value>;
using StructFields = std::vector<StructField>;

// The dynamic value of the kernel language: every literal, payload cell, operator result
// and state field is one of these. Values are immutable once built (operators build new
// ones) and own their contents: copying a list or struct copies its items, while strings
// share their buffer. A moved-from value is Null.
class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, I64, U64, F64, Str, List, Struct };

  Value() noexcept : kind_(Kind::Null), u64_(0) {}

  static Value null() noexcept { return Value(); }
  // Scalars are built, moved and dropped inline: the interpreter makes one per operator.
  static Value boolean(bool b) noexcept {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
  }
  static Value i64(int64_t x) noexcept {
    Value v;
    v.kind_ = Kind::I64;
    v.i64_ = x;
    return v;
  }
  static Value u64(uint64_t x) noexcept {
    Value v;
    v.kind_ = Kind::U64;
    v.u64_ = x;
    return v;
  }
  static Value f64(double x) noexcept {
    Value v;
    v.kind_ = Kind::F64;
    v.f64_ = x;
    return v;
  }
  // Copies the text into a new shared buffer.
  static Value str(std::string_view text);
  // Shares an existing buffer: no allocation.
  static Value str(SharedString text) noexcept;
  static Value list(ValueList items) noexcept;
  // Fields keep the given order; repeated names are kept as they are.
  static Value struct_(StructFields fields) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(Kind::Null), u64_(0) {
    if (other.holds_heap()) {
      move_from(other);
    } else {
      kind_ = other.kind_;
      u64_ = other.u64_;
      other.kind_ = Kind::Null;
    }
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (holds_heap()) destroy();
  }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_i64() const noexcept { return kind_ == Kind::I64; }
  bool is_u64() const noexcept { return kind_ == Kind::U64; }
  bool is_f64() const noexcept { return kind_ == Kind::F64; }
  bool is_str() const noexcept { return kind_ == Kind::Str; }
  bool is_list() const noexcept { return kind_ == Kind::List; }
  bool is_struct() const noexcept { return kind_ == Kind::Struct; }
  // I64, U64 or F64: the kinds that order and compare with one another.
  bool is_numeric() const noexcept { return kind_ == Kind::I64 || kind_ == Kind::U64 || kind_ == Kind::F64; }

  // Unchecked payload access: the caller has tested kind() first.
  bool bool_value() const noexcept { return bool_; }
  int64_t i64_value() const noexcept { return i64_; }
  uint64_t u64_value() const noexcept { return u64_; }
  double f64_value() const noexcept { return f64_; }
  std::string_view str_value() const noexcept { return str_.view(); }
  const SharedString& str_buffer() const noexcept { return str_; }
  const ValueList& items() const noexcept { return list_; }
  const StructFields& fields() const noexcept { return fields_; }
  // Moves the items or fields out, leaving this value Null.
  ValueList take_items() &&;
  StructFields take_fields() &&;
  // A numeric value as a double: signed conversion for I64, unsigned for U64.
  double numeric_as_f64() const noexcept {
    if (kind_ == Kind::I64) return static_cast<double>(i64_);
    if (kind_ == Kind::U64) return static_cast<double>(u64_);
    return f64_;
  }

  // Bool(b) gives b, Null gives false; anything else fails with
  // "expected boolean expression, got {}".
  Result<bool> truthy() const;
  // Null gives nothing, List gives a view of its items; anything else fails with
  // "expected list, got {}". The view lives as long as this value.
  Result<std::optional<std::span<const Value>>> as_list() const;
  // Bool with Bool, numbers across kinds (as doubles) and Str with Str (bytewise);
  // every other pair, and NaN, fails with "cannot compare values".
  Result<std::weak_ordering> compare(const Value& other) const;
  // Structural equality that never fails: numbers across kinds as doubles (NaN equals
  // nothing), structs regardless of field order, Null equal only to Null.
  bool eq_value(const Value& other) const;
  // The JSON form: non-finite floats become null, struct members sorted by name with
  // the later of two equal names winning.
  nlohmann::json to_value() const;
  // The form shown in messages, e.g. Struct([("w", F64(1.0)), ("tag", Str("x"))]).
  std::string debug_string() const;

 private:
  // Str, List and Struct own memory; the scalar kinds precede them.
  bool holds_heap() const noexcept { return kind_ >= Kind::Str; }
  void destroy() noexcept;
  void copy_from(const Value& other);
  void move_from(Value& other) noexcept;

  Kind kind_;
  union {
    bool bool_;
    int64_t i64_;
    uint64_t u64_;
    double f64_;
    SharedString str_;
    ValueList list_;
    StructFields fields_;
  };
};

struct StructField {
  std::string name;
  Value value;
};

// The variant's name as the debug form writes it: "Null", "Bool", ..., "Struct".
std::string_view kind_name(Value::Kind kind) noexcept;

// A double as the shortest digits that read back as the same double, never in exponent
// form and without a trailing ".0"; NaN, inf and -inf by name. What CastStr gives.
std::string f64_plain_text(double x);

// Writes the debug form, so a Value can fill a "{}" of format_message directly.
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace quorvin
