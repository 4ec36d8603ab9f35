#include "dsl/eval.h"

#include <algorithm>
#include <span>

#include "dsl/ops/list_eval.h"
#include "dsl/ops/scalar_eval.h"
#include "dsl/ops/string_eval.h"
#include "dsl/ops/struct_eval.h"
#include "dsl/small_vector.h"

namespace quorvin::dsl {

namespace {

using E = BoundExpr;

// Evaluated arguments of a string, list or struct call: most calls have few, and they
// then stay off the heap.
using ArgValues = SmallVector<Value, 4>;

const E& skip_aliases(const E& expr) noexcept {
  const E* at = &expr;
  while (const auto* alias = at->get_if<E::Alias>()) at = &*alias->child;
  return *at;
}

std::unexpected<Error> expected_boolean(const Value& v) {
  return make_error("expected boolean expression, got {}", v);
}

// The value of `expr`, borrowed where it already exists (a literal, a list or struct in a
// shared state cell, the current element) and otherwise built into `scratch`. Operators
// read their operands through this, so literals and shared cells are never copied just
// to be looked at.
Result<const Value*> eval_ref(const E& expr, const EvalContext& ctx, Value& scratch) {
  const E& at = skip_aliases(expr);
  if (const auto* literal = at.get_if<E::Literal>()) return &literal->value;
  if (const auto* column = at.get_if<E::Column>()) {
    if (const Value* shared = column->column.borrowed_value(ctx)) return shared;
  } else if (at.is<E::Element>() && ctx.element != nullptr) {
    return ctx.element;
  }
  QV_ASSIGN_OR_RETURN(scratch, eval(at, ctx));
  return &scratch;
}

// Null counts as false for And, Or and the Ternary predicate.
Result<bool> condition(const Value& v) {
  if (v.is_bool()) return v.bool_value();
  if (v.is_null()) return false;
  return expected_boolean(v);
}

Result<Value> eval_logic(ScalarOp op, const std::vector<E>& args, const EvalContext& ctx) {
  if (args.size() < 2) return make_error("missing scalar op argument {}", args.size());
  Value scratch;
  QV_ASSIGN_OR_RETURN(const Value* left, eval_ref(args[0], ctx, scratch));
  QV_ASSIGN_OR_RETURN(const bool l, condition(*left));
  // And stops at false, Or at true: the right side is never looked at.
  if (op == ScalarOp::And ? !l : l) return Value::boolean(l);
  QV_ASSIGN_OR_RETURN(const Value* right, eval_ref(args[1], ctx, scratch));
  QV_ASSIGN_OR_RETURN(const bool r, condition(*right));
  return Value::boolean(r);
}

Result<Value> eval_ternary(const E::Ternary& node, const EvalContext& ctx) {
  Value scratch;
  QV_ASSIGN_OR_RETURN(const Value* predicate, eval_ref(*node.predicate, ctx, scratch));
  QV_ASSIGN_OR_RETURN(const bool taken, condition(*predicate));
  return eval(taken ? *node.truthy : *node.falsy, ctx);
}

Value answer_value(FastCompare answer) noexcept {
  if (answer == FastCompare::Null) return Value();
  return Value::boolean(answer == FastCompare::True);
}

// A payload column against a literal, in either order, answered from the raw cell.
// Declined when the operands have another shape or the reader cannot answer.
Result<FastCompare> fast_compare(ScalarOp op, const std::vector<E>& args, const EvalContext& ctx) {
  if (args.size() < 2) return FastCompare::Declined;
  const E& left = skip_aliases(args[0]);
  const E& right = skip_aliases(args[1]);
  if (const auto* column = left.get_if<E::Column>()) {
    if (const auto* literal = right.get_if<E::Literal>()) {
      return column->column.eval_scalar_literal(ctx, comparison_of(op), literal->value, false);
    }
  } else if (const auto* literal = left.get_if<E::Literal>()) {
    if (const auto* column = right.get_if<E::Column>()) {
      return column->column.eval_scalar_literal(ctx, comparison_of(op), literal->value, true);
    }
  }
  return FastCompare::Declined;
}

// Every argument is evaluated, left to right, before the operator looks at any of them;
// only the first three can matter to a scalar operator, the rest are evaluated for
// their errors alone.
Result<Value> eval_scalar_call(ScalarOp op, const std::vector<E>& args, const EvalContext& ctx) {
  if (args.size() == 2) {
    Value a_scratch;
    Value b_scratch;
    QV_ASSIGN_OR_RETURN(const Value* a, eval_ref(args[0], ctx, a_scratch));
    QV_ASSIGN_OR_RETURN(const Value* b, eval_ref(args[1], ctx, b_scratch));
    if (scalar_arity(op) == 1) return eval_scalar_unary(op, *a);
    if (op == ScalarOp::MaskIfAny) return eval_mask_if_any(*a, *b, nullptr);
    return eval_scalar_binary(op, *a, *b);
  }
  if (args.size() == 1) {
    Value scratch;
    QV_ASSIGN_OR_RETURN(const Value* a, eval_ref(args[0], ctx, scratch));
    if (scalar_arity(op) > 1) return make_error("missing scalar op argument {}", 1);
    return eval_scalar_unary(op, *a);
  }
  Value scratch[3];
  const Value* refs[3] = {nullptr, nullptr, nullptr};
  const size_t used = std::min<size_t>(args.size(), 3);
  for (size_t i = 0; i < used; ++i) {
    QV_ASSIGN_OR_RETURN(refs[i], eval_ref(args[i], ctx, scratch[i]));
  }
  for (size_t i = used; i < args.size(); ++i) {
    QV_RETURN_IF_ERROR(eval(args[i], ctx));
  }
  return eval_scalar(op, std::span<const Value* const>(refs, used));
}

Result<Value> eval_scalar_node(const E::ScalarCall& call, const EvalContext& ctx) {
  if (call.op == ScalarOp::And || call.op == ScalarOp::Or) return eval_logic(call.op, call.args, ctx);
  if (is_comparison(call.op)) {
    QV_ASSIGN_OR_RETURN(const FastCompare answer, fast_compare(call.op, call.args, ctx));
    if (answer != FastCompare::Declined) return answer_value(answer);
  }
  return eval_scalar_call(call.op, call.args, ctx);
}

Result<ArgValues> eval_all(std::span<const E> args, const EvalContext& ctx) {
  ArgValues values;
  values.reserve(args.size());
  for (const E& arg : args) {
    QV_ASSIGN_OR_RETURN(Value v, eval(arg, ctx));
    values.push_back(std::move(v));
  }
  return values;
}

Result<Value> eval_string_call(const E::StringCall& call, const EvalContext& ctx) {
  QV_ASSIGN_OR_RETURN(const ArgValues values, eval_all(call.args, ctx));
  return eval_string(call.op, std::span<const Value>(values.data(), values.size()));
}

// list.eval and list.filter run their second argument once per item, with that item as
// the current element; the list operand is read in place when it is a literal or a
// shared state cell.
Result<Value> eval_list_per_element(const E::ListCall& call, const EvalContext& ctx) {
  if (call.args.size() != 2) {
    return make_error("expected {} list expression inputs, got {}", 2, call.args.size());
  }
  Value scratch;
  QV_ASSIGN_OR_RETURN(const Value* list, eval_ref(call.args[0], ctx, scratch));
  const E& body = call.args[1];
  auto per_item = [&body, &ctx](const Value& item) { return eval(body, ctx.with_element(item)); };
  return eval_list_elements(call.op, *list, per_item);
}

Result<Value> eval_list_call(const E::ListCall& call, const EvalContext& ctx) {
  if (call.op.kind == ListOp::Kind::Eval || call.op.kind == ListOp::Kind::Filter) {
    return eval_list_per_element(call, ctx);
  }
  QV_ASSIGN_OR_RETURN(const ArgValues values, eval_all(call.args, ctx));
  return eval_list(call.op, std::span<const Value>(values.data(), values.size()));
}

// with_fields evaluates its base first and the field expressions only over a struct:
// a null base gives null without running them, and a base that is not a struct fails
// before any of them runs. Expressions beyond one per name are never run.
Result<Value> eval_with_fields(const E::StructCall& call, const EvalContext& ctx) {
  if (call.args.empty()) return eval_struct(call.op, {});
  QV_ASSIGN_OR_RETURN(Value base, eval(call.args[0], ctx));
  if (base.is_null()) return Value();
  if (!base.is_struct()) return make_error("expected struct, got {}", base);
  const size_t fields = std::min(call.args.size() - 1, call.op.names.size());
  QV_ASSIGN_OR_RETURN(ArgValues values, eval_all(std::span<const E>(call.args).subspan(1, fields), ctx));
  ArgValues args;
  args.reserve(values.size() + 1);
  args.push_back(std::move(base));
  for (Value& v : values) args.push_back(std::move(v));
  return eval_struct(call.op, std::span<const Value>(args.data(), args.size()));
}

Result<Value> eval_struct_call(const E::StructCall& call, const EvalContext& ctx) {
  if (call.op.kind == StructOp::Kind::WithFields) return eval_with_fields(call, ctx);
  QV_ASSIGN_OR_RETURN(const ArgValues values, eval_all(call.args, ctx));
  return eval_struct(call.op, std::span<const Value>(values.data(), values.size()));
}

Result<Value> eval_element(const EvalContext& ctx) {
  if (ctx.element == nullptr) return make_error("pl.element() is only valid inside list.eval/list.filter");
  return *ctx.element;
}

}  // namespace

Result<Value> eval(const BoundExpr& expr, const EvalContext& ctx) {
  const E& at = skip_aliases(expr);
  switch (at.node.index()) {
    case 0: return std::get<E::Column>(at.node).column.eval(ctx);
    case 1: return eval_element(ctx);
    case 2: return std::get<E::Literal>(at.node).value;
    case 4: return eval_ternary(std::get<E::Ternary>(at.node), ctx);
    case 5: return eval_scalar_node(std::get<E::ScalarCall>(at.node), ctx);
    case 6: return eval_string_call(std::get<E::StringCall>(at.node), ctx);
    case 7: return eval_list_call(std::get<E::ListCall>(at.node), ctx);
    case 8: return eval_struct_call(std::get<E::StructCall>(at.node), ctx);
    default: return internal_error("unknown expression node");
  }
}

}  // namespace quorvin::dsl
