/*
 * Evaluates one scalar operator over values that have already been computed. The pointer overload
 * of eval_scalar checks the argument count against scalar_arity, then sends MaskIfAny, unary and
 * binary operators to their own entry points. CastStr and And/Or are handled in this file, and
 * every other operator goes to the shared scalar kernels, whose Scalar results become Values. The
 * overload over values only builds pointers to at most three arguments and calls the pointer
 * overload.
 */
#include "dsl/ops/scalar_eval.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dsl/ops/scalar_kernels.h"

namespace quorvin::dsl {

namespace {

// position is the zero-based index of the first argument that was not supplied, so the argument
// count given doubles as it.
std::unexpected<Error> missing_argument(size_t position) {
  return make_error("missing scalar op argument {}", position);
}

Result<Value> to_value(Result<scalar::Scalar> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return r->to_value();
}

// Null counts as false; the result is always a Bool.
Result<bool> logic_operand(const Value& v) {
  if (v.is_bool()) return v.bool_value();
  if (v.is_null()) return false;
  return scalar::expected_boolean(v);
}

Result<Value> logic(ScalarOp op, const Value& a, const Value& b) {
  QV_ASSIGN_OR_RETURN(const bool left, logic_operand(a));
  // And stops on false and Or on true, and the left operand is then the result, so b is never
  // checked: And(null, 5) gives false with no error for the 5.
  if (op == ScalarOp::And ? !left : left) return Value::boolean(left);
  QV_ASSIGN_OR_RETURN(const bool right, logic_operand(b));
  // Otherwise the right operand alone decides, as a Bool, with null read as false.
  return Value::boolean(right);
}

std::string json_text(const Value& v) {
  // Payload strings are meant to be UTF-8 but nothing guarantees it; replacing bad bytes
  // keeps the writer from throwing.
  return v.to_value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Value cast_str(const Value& a) {
  switch (a.kind()) {
    // A null stays null rather than turning into text.
    case Value::Kind::Null: return Value();
    case Value::Kind::Bool: return Value::str(a.bool_value() ? "true" : "false");
    case Value::Kind::I64: return Value::str(std::to_string(a.i64_value()));
    case Value::Kind::U64: return Value::str(std::to_string(a.u64_value()));
    case Value::Kind::F64: return Value::str(f64_plain_text(a.f64_value()));
    case Value::Kind::Str: return a;
    // Lists and structs become compact JSON text.
    default: return Value::str(json_text(a));
  }
}

}  // namespace

Result<Value> eval_scalar_unary(ScalarOp op, const Value& a) {
  if (op == ScalarOp::CastStr) return cast_str(a);
  // The identity lambda hands the kernel the Value itself to print in its "expected boolean
  // expression" error.
  return to_value(scalar::unary(op, a, [](const Value& v) -> const Value& { return v; }));
}

Result<Value> eval_scalar_binary(ScalarOp op, const Value& a, const Value& b) {
  if (op == ScalarOp::And || op == ScalarOp::Or) return logic(op, a, b);
  return to_value(scalar::binary(op, a, b));
}

Result<Value> eval_mask_if_any(const Value& value, const Value& mask, const Value* then) {
  QV_ASSIGN_OR_RETURN(const bool hits, scalar::mask_hits(value, mask));
  if (!hits) return Value::u64(0);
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
  // No operator reads more than three arguments (MaskIfAny's third is the last), so any further
  // ones are dropped here.
  const size_t n = args.size() < 3 ? args.size() : 3;
  for (size_t i = 0; i < n; ++i) refs[i] = &args[i];
  return eval_scalar(op, std::span<const Value* const>(refs, n));
}

}  // namespace quorvin::dsl
