#include "dsl/ops/scalar_eval.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dsl/int128.h"

namespace quorvin::dsl {

namespace {

std::unexpected<Error> missing_argument(size_t position) {
  return make_error("missing scalar op argument {}", position);
}
std::unexpected<Error> expected_boolean(const Value& v) {
  return make_error("expected boolean expression, got {}", v);
}
std::unexpected<Error> expected_number() { return make_error("expected number"); }
std::unexpected<Error> expected_integer() { return make_error("expected integer"); }
std::unexpected<Error> expected_unsigned() { return make_error("expected unsigned integer"); }

bool is_integer(const Value& v) noexcept { return v.is_i64() || v.is_u64(); }
bool is_unsigned_integer(const Value& v) noexcept {
  return v.is_u64() || (v.is_i64() && v.i64_value() >= 0);
}
uint64_t unsigned_bits(const Value& v) noexcept {
  return v.is_u64() ? v.u64_value() : static_cast<uint64_t>(v.i64_value());
}

// Numbers of any two kinds compare as doubles; the general rule handles everything
// else (and gives the same answers for numbers, only slower).
Result<Value> compare(CompareOp op, const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) {
    const double x = a.numeric_as_f64();
    const double y = b.numeric_as_f64();
    switch (op) {
      case CompareOp::Eq: return Value::boolean(x == y);
      case CompareOp::NotEq: return Value::boolean(!(x == y));
      default: break;
    }
    if (std::isnan(x) || std::isnan(y)) return make_error("cannot compare values");
    switch (op) {
      case CompareOp::Lt: return Value::boolean(x < y);
      case CompareOp::LtEq: return Value::boolean(x <= y);
      case CompareOp::Gt: return Value::boolean(x > y);
      default: return Value::boolean(x >= y);
    }
  }
  return compare_values(op, a, b);
}

Result<Value> arithmetic(ScalarOp op, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Value();
  if (a.is_f64() || b.is_f64()) {
    if (!a.is_numeric() || !b.is_numeric()) return expected_number();
    const double x = a.numeric_as_f64();
    const double y = b.numeric_as_f64();
    switch (op) {
      case ScalarOp::Plus: return Value::f64(x + y);
      case ScalarOp::Minus: return Value::f64(x - y);
      default: return Value::f64(x * y);
    }
  }
  if (!is_integer(a) || !is_integer(b)) return expected_integer();
  const Int128 x = widen_integer(a);
  const Int128 y = widen_integer(b);
  switch (op) {
    case ScalarOp::Plus: return integer_result(x + y);
    case ScalarOp::Minus: return integer_result(x - y);
    default: return integer_result(wrapping_mul(x, y));
  }
}

Result<Value> divide(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric()) return expected_number();
  return Value::f64(a.numeric_as_f64() / b.numeric_as_f64());
}

Result<Value> modulus(const Value& a, const Value& b) {
  if (!is_integer(a) || !is_integer(b)) return expected_integer();
  const Int128 y = widen_integer(b);
  if (y == 0) return make_error("modulo by zero");
  // Both sides fit in 65 bits, so the 128-bit remainder cannot overflow; C++ truncates
  // toward zero, which gives the remainder the dividend's sign.
  const Int128 r = widen_integer(a) % y;
  return Value::i64(static_cast<int64_t>(static_cast<uint64_t>(static_cast<UInt128>(r))));
}

Result<Value> bitwise(ScalarOp op, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Value();
  if (!is_unsigned_integer(a) || !is_unsigned_integer(b)) return expected_unsigned();
  const uint64_t x = unsigned_bits(a);
  const uint64_t y = unsigned_bits(b);
  switch (op) {
    case ScalarOp::BitAnd: return Value::u64(x & y);
    case ScalarOp::BitOr: return Value::u64(x | y);
    default: return Value::u64(x ^ y);
  }
}

// Null counts as false; the result is always a Bool.
Result<bool> logic_operand(const Value& v) {
  if (v.is_bool()) return v.bool_value();
  if (v.is_null()) return false;
  return expected_boolean(v);
}

Result<Value> logic(ScalarOp op, const Value& a, const Value& b) {
  QV_ASSIGN_OR_RETURN(const bool left, logic_operand(a));
  if (op == ScalarOp::And ? !left : left) return Value::boolean(left);
  QV_ASSIGN_OR_RETURN(const bool right, logic_operand(b));
  return Value::boolean(right);
}

std::string json_text(const Value& v) {
  // Payload strings are meant to be UTF-8 but nothing guarantees it; replacing bad bytes
  // keeps the writer from throwing.
  return v.to_value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Value> cast_str(const Value& a) {
  switch (a.kind()) {
    case Value::Kind::Bool: return Value::str(a.bool_value() ? "true" : "false");
    case Value::Kind::I64: return Value::str(std::to_string(a.i64_value()));
    case Value::Kind::U64: return Value::str(std::to_string(a.u64_value()));
    case Value::Kind::F64: return Value::str(f64_plain_text(a.f64_value()));
    case Value::Kind::Str: return a;
    default: return Value::str(json_text(a));
  }
}

Result<Value> cast(ScalarOp op, const Value& a) {
  if (a.is_null()) return Value();
  switch (op) {
    case ScalarOp::CastBool:
      if (!a.is_bool()) return expected_boolean(a);
      return a;
    case ScalarOp::CastI64:
      if (a.is_i64()) return a;
      if (a.is_u64()) return Value::i64(static_cast<int64_t>(a.u64_value()));
      return expected_integer();
    case ScalarOp::CastU64:
      if (!is_unsigned_integer(a)) return expected_unsigned();
      return Value::u64(unsigned_bits(a));
    case ScalarOp::CastF64:
      if (!a.is_numeric()) return expected_number();
      return Value::f64(a.numeric_as_f64());
    default: return cast_str(a);
  }
}

}  // namespace

size_t scalar_arity(ScalarOp op) noexcept {
  switch (op) {
    case ScalarOp::CastBool:
    case ScalarOp::CastI64:
    case ScalarOp::CastU64:
    case ScalarOp::CastF64:
    case ScalarOp::CastStr:
    case ScalarOp::Not:
    case ScalarOp::IsNull:
    case ScalarOp::IsNotNull: return 1;
    default: return 2;
  }
}

bool is_comparison(ScalarOp op) noexcept { return op >= ScalarOp::Eq && op <= ScalarOp::GtEq; }

CompareOp comparison_of(ScalarOp op) noexcept {
  return static_cast<CompareOp>(static_cast<uint8_t>(op) - static_cast<uint8_t>(ScalarOp::Eq));
}

Result<Value> eval_scalar_unary(ScalarOp op, const Value& a) {
  switch (op) {
    case ScalarOp::Not:
      if (a.is_null()) return Value::boolean(true);
      if (!a.is_bool()) return expected_boolean(a);
      return Value::boolean(!a.bool_value());
    case ScalarOp::IsNull: return Value::boolean(a.is_null());
    case ScalarOp::IsNotNull: return Value::boolean(!a.is_null());
    case ScalarOp::CastBool:
    case ScalarOp::CastI64:
    case ScalarOp::CastU64:
    case ScalarOp::CastF64:
    case ScalarOp::CastStr: return cast(op, a);
    default: return internal_error("scalar operator is not unary");
  }
}

Result<Value> eval_scalar_binary(ScalarOp op, const Value& a, const Value& b) {
  switch (op) {
    case ScalarOp::Eq:
    case ScalarOp::NotEq:
    case ScalarOp::Lt:
    case ScalarOp::LtEq:
    case ScalarOp::Gt:
    case ScalarOp::GtEq: return compare(comparison_of(op), a, b);
    case ScalarOp::Plus:
    case ScalarOp::Minus:
    case ScalarOp::Multiply: return arithmetic(op, a, b);
    case ScalarOp::Divide: return divide(a, b);
    case ScalarOp::Modulus: return modulus(a, b);
    case ScalarOp::BitAnd:
    case ScalarOp::BitOr:
    case ScalarOp::BitXor: return bitwise(op, a, b);
    case ScalarOp::And:
    case ScalarOp::Or: return logic(op, a, b);
    default: return internal_error("scalar operator is not binary");
  }
}

Result<Value> eval_mask_if_any(const Value& value, const Value& mask, const Value* then) {
  if (!is_unsigned_integer(value)) return make_error("mask_if_any value must be an unsigned integer");
  if (!is_unsigned_integer(mask)) return make_error("mask_if_any mask must be an unsigned integer");
  if ((unsigned_bits(value) & unsigned_bits(mask)) == 0) return Value::u64(0);
  if (then == nullptr) return missing_argument(2);
  return *then;
}

Result<Value> eval_scalar(ScalarOp op, std::span<const Value* const> args) {
  const size_t arity = scalar_arity(op);
  if (args.size() < arity) return missing_argument(args.size());
  if (op == ScalarOp::MaskIfAny) return eval_mask_if_any(*args[0], *args[1], args.size() > 2 ? args[2] : nullptr);
  if (arity == 1) return eval_scalar_unary(op, *args[0]);
  return eval_scalar_binary(op, *args[0], *args[1]);
}

Result<Value> eval_scalar(ScalarOp op, std::span<const Value> args) {
  const Value* refs[3] = {nullptr, nullptr, nullptr};
  const size_t n = args.size() < 3 ? args.size() : 3;
  for (size_t i = 0; i < n; ++i) refs[i] = &args[i];
  return eval_scalar(op, std::span<const Value* const>(refs, n));
}

std::string f64_plain_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Fixed notation of the shortest round-trip digits: the longest case, the smallest
  // subnormal, needs "0." and 323 zeros before its digit.
  char buf[512];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace quorvin::dsl
