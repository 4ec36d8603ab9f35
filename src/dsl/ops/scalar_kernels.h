#pragma once

// The scalar operators' rules, written once over any value-like type V (Value, or the
// interpreter's Operand) with Value's accessors: kind(), is_null(), is_bool(),
// is_numeric(), bool_value(), i64_value(), u64_value(), f64_value(), str_value(),
// numeric_as_f64(). Results that are scalars come back as a `Scalar`, so the interpreter
// never builds a Value for them; `compound_equal(a, b)` must be visible for V, for two
// lists or two structs.

#include <cmath>
#include <compare>
#include <cstdint>

#include "common/result.h"
#include "dsl/ops/scalar_op.h"
#include "value/compare_op.h"
#include "value/int128.h"
#include "value/value.h"

namespace quorvin::dsl::scalar {

// A Null, Bool, I64, U64 or F64 result.
struct Scalar {
  Value::Kind kind = Value::Kind::Null;
  union {
    bool b;
    int64_t i;
    uint64_t u = 0;
    double f;
  };

  static Scalar null() noexcept { return {}; }
  static Scalar boolean(bool x) noexcept {
    Scalar s;
    s.kind = Value::Kind::Bool;
    s.b = x;
    return s;
  }
  static Scalar i64(int64_t x) noexcept {
    Scalar s;
    s.kind = Value::Kind::I64;
    s.i = x;
    return s;
  }
  static Scalar u64(uint64_t x) noexcept {
    Scalar s;
    s.kind = Value::Kind::U64;
    s.u = x;
    return s;
  }
  static Scalar f64(double x) noexcept {
    Scalar s;
    s.kind = Value::Kind::F64;
    s.f = x;
    return s;
  }
  // The kind follows the sign of the 128-bit result, not the operand kinds: zero or
  // positive gives U64, negative I64, each holding the low 64 bits.
  static Scalar integer(Int128 r) noexcept {
    const auto low = static_cast<uint64_t>(static_cast<UInt128>(r));
    return r < 0 ? i64(static_cast<int64_t>(low)) : u64(low);
  }

  Value to_value() const noexcept {
    switch (kind) {
      case Value::Kind::Bool: return Value::boolean(b);
      case Value::Kind::I64: return Value::i64(i);
      case Value::Kind::U64: return Value::u64(u);
      case Value::Kind::F64: return Value::f64(f);
      default: return Value();
    }
  }
};

}  // namespace quorvin::dsl::scalar

namespace quorvin::dsl {
inline bool compound_equal(const Value& a, const Value& b) { return a.eq_value(b); }
}  // namespace quorvin::dsl

namespace quorvin::dsl::scalar {

[[gnu::cold, gnu::noinline]] inline std::unexpected<Error> expected_boolean(const Value& v) {
  return make_error("expected boolean expression, got {}", v);
}
[[gnu::cold, gnu::noinline]] inline std::unexpected<Error> expected_number() { return make_error("expected number"); }
[[gnu::cold, gnu::noinline]] inline std::unexpected<Error> expected_integer() { return make_error("expected integer"); }
[[gnu::cold, gnu::noinline]] inline std::unexpected<Error> expected_unsigned() { return make_error("expected unsigned integer"); }

template <class V>
bool is_integer(const V& v) noexcept {
  return v.kind() == Value::Kind::I64 || v.kind() == Value::Kind::U64;
}
template <class V>
bool is_unsigned_integer(const V& v) noexcept {
  return v.kind() == Value::Kind::U64 || (v.kind() == Value::Kind::I64 && v.i64_value() >= 0);
}
template <class V>
uint64_t unsigned_bits(const V& v) noexcept {
  return v.kind() == Value::Kind::U64 ? v.u64_value() : static_cast<uint64_t>(v.i64_value());
}
// I64 sign-extended, U64 zero-extended.
template <class V>
Int128 widen(const V& v) noexcept {
  return v.kind() == Value::Kind::I64 ? static_cast<Int128>(v.i64_value()) : static_cast<Int128>(v.u64_value());
}

// eq_value: Null equals only Null, numbers compare across kinds as doubles (NaN equals
// nothing), other kinds only with their own kind.
template <class V>
[[gnu::always_inline]] inline bool equal(const V& a, const V& b) {
  if (a.is_numeric() && b.is_numeric()) return a.numeric_as_f64() == b.numeric_as_f64();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.bool_value() == b.bool_value();
    case Value::Kind::Str: return a.str_value() == b.str_value();
    default: return compound_equal(a, b);
  }
}

// The ordering of compare(): Bool with Bool, numbers as doubles, Str bytewise; every
// other pair, and NaN, fails.
template <class V>
[[gnu::always_inline]] inline Result<std::weak_ordering> order(const V& a, const V& b) {
  if (a.is_numeric() && b.is_numeric()) {
    const std::optional<std::weak_ordering> o = order_numbers(a.numeric_as_f64(), b.numeric_as_f64());
    if (!o) return cannot_compare();
    return *o;
  }
  if (a.kind() != b.kind()) return cannot_compare();
  if (a.kind() == Value::Kind::Str) return a.str_value() <=> b.str_value();
  if (a.kind() == Value::Kind::Bool) return a.bool_value() <=> b.bool_value();
  return cannot_compare();
}

template <class V>
[[gnu::always_inline]] inline Result<Scalar> compare(CompareOp op, const V& a, const V& b) {
  if (op == CompareOp::Eq) return Scalar::boolean(equal(a, b));
  if (op == CompareOp::NotEq) return Scalar::boolean(!equal(a, b));
  if (a.is_null() || b.is_null()) return Scalar::null();
  QV_ASSIGN_OR_RETURN(const std::weak_ordering o, order(a, b));
  return Scalar::boolean(ordering_satisfies(op, o));
}

// Plus, Minus or Multiply of two integers already widened to 128 bits; products wrap to
// the low 128 bits.
template <ScalarOp Op>
[[gnu::always_inline]] inline Int128 integer_op(Int128 x, Int128 y) noexcept {
  static_assert(Op == ScalarOp::Plus || Op == ScalarOp::Minus || Op == ScalarOp::Multiply);
  if constexpr (Op == ScalarOp::Plus) return x + y;
  if constexpr (Op == ScalarOp::Minus) return x - y;
  return wrapping_mul(x, y);
}

// Plus, Minus and Multiply: Null wins, an F64 makes both doubles, otherwise exact
// 128-bit integer arithmetic (products wrap to the low 128 bits).
template <class V>
[[gnu::always_inline]] inline Result<Scalar> arithmetic(ScalarOp op, const V& a, const V& b) {
  if (a.is_null() || b.is_null()) return Scalar::null();
  if (a.kind() == Value::Kind::F64 || b.kind() == Value::Kind::F64) {
    if (!a.is_numeric() || !b.is_numeric()) return expected_number();
    const double x = a.numeric_as_f64();
    const double y = b.numeric_as_f64();
    if (op == ScalarOp::Plus) return Scalar::f64(x + y);
    if (op == ScalarOp::Minus) return Scalar::f64(x - y);
    return Scalar::f64(x * y);
  }
  if (!is_integer(a) || !is_integer(b)) return expected_integer();
  const Int128 x = widen(a);
  const Int128 y = widen(b);
  if (op == ScalarOp::Plus) return Scalar::integer(integer_op<ScalarOp::Plus>(x, y));
  if (op == ScalarOp::Minus) return Scalar::integer(integer_op<ScalarOp::Minus>(x, y));
  return Scalar::integer(integer_op<ScalarOp::Multiply>(x, y));
}

template <class V>
Result<Scalar> divide(const V& a, const V& b) {
  if (!a.is_numeric() || !b.is_numeric()) return expected_number();
  return Scalar::f64(a.numeric_as_f64() / b.numeric_as_f64());
}

template <class V>
Result<Scalar> modulus(const V& a, const V& b) {
  if (!is_integer(a) || !is_integer(b)) return expected_integer();
  const Int128 y = widen(b);
  if (y == 0) return make_error("modulo by zero");
  // Both sides fit in 65 bits, so the remainder cannot overflow; C++ truncates toward
  // zero, which gives the remainder the dividend's sign.
  const Int128 r = widen(a) % y;
  return Scalar::i64(static_cast<int64_t>(static_cast<uint64_t>(static_cast<UInt128>(r))));
}

template <class V>
Result<Scalar> bitwise(ScalarOp op, const V& a, const V& b) {
  if (a.is_null() || b.is_null()) return Scalar::null();
  if (!is_unsigned_integer(a) || !is_unsigned_integer(b)) return expected_unsigned();
  const uint64_t x = unsigned_bits(a);
  const uint64_t y = unsigned_bits(b);
  if (op == ScalarOp::BitAnd) return Scalar::u64(x & y);
  if (op == ScalarOp::BitOr) return Scalar::u64(x | y);
  return Scalar::u64(x ^ y);
}

// Every binary operator but And and Or.
template <class V>
[[gnu::always_inline]] inline Result<Scalar> binary(ScalarOp op, const V& a, const V& b) {
  switch (op) {
    case ScalarOp::Eq: return compare(CompareOp::Eq, a, b);
    case ScalarOp::NotEq: return compare(CompareOp::NotEq, a, b);
    case ScalarOp::Lt: return compare(CompareOp::Lt, a, b);
    case ScalarOp::LtEq: return compare(CompareOp::LtEq, a, b);
    case ScalarOp::Gt: return compare(CompareOp::Gt, a, b);
    case ScalarOp::GtEq: return compare(CompareOp::GtEq, a, b);
    case ScalarOp::Plus:
    case ScalarOp::Minus:
    case ScalarOp::Multiply: return arithmetic(op, a, b);
    case ScalarOp::Divide: return divide(a, b);
    case ScalarOp::Modulus: return modulus(a, b);
    case ScalarOp::BitAnd:
    case ScalarOp::BitOr:
    case ScalarOp::BitXor: return bitwise(op, a, b);
    default: return internal_error("scalar operator is not binary");
  }
}

// MaskIfAny's test: whether value and mask share a bit.
template <class V>
Result<bool> mask_hits(const V& value, const V& mask) {
  if (!is_unsigned_integer(value)) return make_error("mask_if_any value must be an unsigned integer");
  if (!is_unsigned_integer(mask)) return make_error("mask_if_any mask must be an unsigned integer");
  return (unsigned_bits(value) & unsigned_bits(mask)) != 0;
}

// Not, IsNull, IsNotNull and every cast but CastStr, whose result is a string. `debug`
// builds the value for "expected boolean expression, got {}".
template <class V, class Debug>
Result<Scalar> unary(ScalarOp op, const V& a, Debug&& debug) {
  switch (op) {
    case ScalarOp::IsNull: return Scalar::boolean(a.is_null());
    case ScalarOp::IsNotNull: return Scalar::boolean(!a.is_null());
    case ScalarOp::Not:
      if (a.is_null()) return Scalar::boolean(true);
      if (!a.is_bool()) return expected_boolean(debug(a));
      return Scalar::boolean(!a.bool_value());
    default: break;
  }
  if (a.is_null()) return Scalar::null();
  switch (op) {
    case ScalarOp::CastBool:
      if (!a.is_bool()) return expected_boolean(debug(a));
      return Scalar::boolean(a.bool_value());
    case ScalarOp::CastI64:
      if (a.kind() == Value::Kind::I64) return Scalar::i64(a.i64_value());
      if (a.kind() == Value::Kind::U64) return Scalar::i64(static_cast<int64_t>(a.u64_value()));
      return expected_integer();
    case ScalarOp::CastU64:
      if (!is_unsigned_integer(a)) return expected_unsigned();
      return Scalar::u64(unsigned_bits(a));
    case ScalarOp::CastF64:
      if (!a.is_numeric()) return expected_number();
      return Scalar::f64(a.numeric_as_f64());
    default: return internal_error("scalar operator is not a scalar unary");
  }
}

}  // namespace quorvin::dsl::scalar
