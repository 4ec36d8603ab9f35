#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "value/shared_string.h"
#include "value/state_value.h"
#include "value/value.h"

namespace quorvin::dsl {

// The value of one subexpression while the interpreter works on its parent. Scalars sit
// inline, so numbers and booleans travel up the tree without a Value being built or
// destroyed; strings, lists and structs are borrowed where they already exist (a
// literal, a shared state cell, the current element) and otherwise held here. It lives
// on the evaluating stack frame and is neither copied nor moved.
class Operand {
 public:
  Operand() noexcept {}
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;
  ~Operand() {
    if (held_live_) held_.~Value();
  }

  Value::Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Value::Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Value::Kind::Bool; }
  bool is_numeric() const noexcept {
    return kind_ == Value::Kind::I64 || kind_ == Value::Kind::U64 || kind_ == Value::Kind::F64;
  }
  bool is_integer() const noexcept { return kind_ == Value::Kind::I64 || kind_ == Value::Kind::U64; }
  bool is_str() const noexcept { return kind_ == Value::Kind::Str; }

  bool bool_value() const noexcept { return bool_; }
  int64_t i64_value() const noexcept { return i64_; }
  uint64_t u64_value() const noexcept { return u64_; }
  double f64_value() const noexcept { return f64_; }
  // The bytes of a Str.
  std::string_view str_value() const noexcept { return str_ != nullptr ? str_->view() : bytes_; }
  // Signed conversion for I64, unsigned for U64, as Value::numeric_as_f64.
  double numeric_as_f64() const noexcept {
    if (kind_ == Value::Kind::I64) return static_cast<double>(i64_);
    if (kind_ == Value::Kind::U64) return static_cast<double>(u64_);
    return f64_;
  }

  void set_null() noexcept { kind_ = Value::Kind::Null; }
  void set_bool(bool b) noexcept {
    kind_ = Value::Kind::Bool;
    bool_ = b;
  }
  void set_i64(int64_t x) noexcept {
    kind_ = Value::Kind::I64;
    i64_ = x;
  }
  void set_u64(uint64_t x) noexcept {
    kind_ = Value::Kind::U64;
    u64_ = x;
  }
  void set_f64(double x) noexcept {
    kind_ = Value::Kind::F64;
    f64_ = x;
  }

  // A Str whose bytes stay where they are (a payload cell's); they must outlive this
  // operand. Only turning it into a Value copies them.
  void borrow_bytes(std::string_view bytes) noexcept {
    kind_ = Value::Kind::Str;
    str_ = nullptr;
    bytes_ = bytes;
  }
  // Refers to `v`, which must outlive this operand; scalars are copied in.
  void borrow(const Value& v) noexcept {
    if (load_scalar(v)) return;
    kind_ = v.kind();
    if (kind_ == Value::Kind::Str) {
      str_ = &v.str_buffer();
    } else {
      value_ = &v;
    }
  }
  // A state slot, which must outlive this operand: scalars are copied in, a string is
  // borrowed as its buffer (a slot holds no Value), a list or struct as its shared cell.
  void borrow(const StateValue& slot) noexcept {
    kind_ = slot.kind();
    switch (kind_) {
      case Value::Kind::Null: break;
      case Value::Kind::Bool: bool_ = slot.bool_value(); break;
      case Value::Kind::I64: i64_ = slot.i64_value(); break;
      case Value::Kind::U64: u64_ = slot.u64_value(); break;
      case Value::Kind::F64: f64_ = slot.f64_value(); break;
      case Value::Kind::Str: str_ = &slot.str_buffer(); break;
      default: value_ = &slot.shared_value(); break;
    }
  }
  // Takes `v` over; scalars are copied in and `v` is left as it was.
  void hold(Value&& v) {
    if (load_scalar(v)) return;
    if (held_live_) {
      held_ = std::move(v);
    } else {
      new (&held_) Value(std::move(v));
      held_live_ = true;
    }
    borrow(held_);
  }

  // The value as a Value when one exists (a borrowed or held string, list or struct);
  // otherwise it is built in `scratch`.
  const Value& as_value(Value& scratch) const {
    if (kind_ == Value::Kind::List || kind_ == Value::Kind::Struct) return *value_;
    scratch = to_value();
    return scratch;
  }
  // An owned copy: scalars built, strings sharing their buffer, lists and structs copied
  // (or moved out when this operand holds them and `take` is used).
  Value to_value() const {
    switch (kind_) {
      case Value::Kind::Null: return Value();
      case Value::Kind::Bool: return Value::boolean(bool_);
      case Value::Kind::I64: return Value::i64(i64_);
      case Value::Kind::U64: return Value::u64(u64_);
      case Value::Kind::F64: return Value::f64(f64_);
      case Value::Kind::Str: return str_ != nullptr ? Value::str(*str_) : Value::str(bytes_);
      default: return *value_;
    }
  }
  Value take() {
    if (held_live_ && (kind_ == Value::Kind::List || kind_ == Value::Kind::Struct) && value_ == &held_) {
      return std::move(held_);
    }
    return to_value();
  }

 private:
  bool load_scalar(const Value& v) noexcept {
    switch (v.kind()) {
      case Value::Kind::Null: set_null(); return true;
      case Value::Kind::Bool: set_bool(v.bool_value()); return true;
      case Value::Kind::I64: set_i64(v.i64_value()); return true;
      case Value::Kind::U64: set_u64(v.u64_value()); return true;
      case Value::Kind::F64: set_f64(v.f64_value()); return true;
      default: return false;
    }
  }

  Value::Kind kind_ = Value::Kind::Null;
  bool held_live_ = false;
  union {
    bool bool_;
    int64_t i64_;
    uint64_t u64_ = 0;
    double f64_;
    const SharedString* str_;  // Str: the buffer of a Value or of a state slot, or null
    const Value* value_;       // List, Struct
  };
  std::string_view bytes_;  // Str with a null str_: borrowed payload bytes
  union {
    Value held_;
  };
};

// Two lists or two structs: both exist as Values (borrowed or held).
inline bool compound_equal(const Operand& a, const Operand& b) {
  Value a_scratch;
  Value b_scratch;
  return a.as_value(a_scratch).eq_value(b.as_value(b_scratch));
}

}  // namespace quorvin::dsl
