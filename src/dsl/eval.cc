#include "dsl/eval.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <span>

#include "dsl/eval_steps.h"
#include "dsl/ops/list_eval.h"
#include "dsl/ops/scalar_eval.h"
#include "dsl/ops/scalar_kernels.h"
#include "dsl/ops/string_eval.h"
#include "dsl/ops/struct_eval.h"
#include "dsl/program.h"
#include "value/small_vector.h"

namespace quorvin::dsl {

namespace eval_detail {

using E = BoundTree;

namespace {

// Evaluated arguments of a string, list or struct call: most calls have few, and they
// then stay off the heap.
using ArgValues = SmallVector<Value, 4>;

bool hold(Result<Value> result, Operand& out, Failure& fail) {
  if (!result) return fail.set(std::move(result).error());
  out.hold(std::move(*result));
  return true;
}

Value debug_value(const Operand& operand) { return operand.to_value(); }

}  // namespace

bool load_column(const BoundColumn& column, const EvalContext& ctx, Operand& out, Failure& fail) {
  uint32_t row = 0;
  if (const RawCells* cells = column.raw_cells(ctx, row)) return load_raw(*cells, row, out, fail);
  if (const auto* state = std::get_if<BoundColumn::State>(&column.form)) {
    // Binding checked the index against the state keys, and a state has one slot per key.
    if (state->index >= ctx.state.size()) return fail.set(internal_error("state slot out of range"));
    out.borrow(ctx.state[state->index]);
    return true;
  }
  if (std::holds_alternative<BoundColumn::MissingState>(column.form)) {
    out.set_null();
    return true;
  }
  return hold(column.eval(ctx), out, fail);
}

// Null counts as false for And, Or and the Ternary predicate.
bool condition(const Operand& v, bool& taken, Failure& fail) {
  if (v.is_bool()) {
    taken = v.bool_value();
    return true;
  }
  if (v.is_null()) {
    taken = false;
    return true;
  }
  return fail.set(scalar::expected_boolean(debug_value(v)));
}

namespace {

bool load_logic(ScalarOp op, const std::vector<E>& args, const EvalContext& ctx, Operand& out, Failure& fail) {
  if (args.size() < 2) return fail.set(make_error("missing scalar op argument {}", args.size()));
  Operand side;
  bool left = false;
  if (!load(args[0], ctx, side, fail) || !condition(side, left, fail)) return false;
  // And stops at false, Or at true: the right side is never evaluated.
  if (op == ScalarOp::And ? !left : left) {
    out.set_bool(left);
    return true;
  }
  bool right = false;
  if (!load(args[1], ctx, side, fail) || !condition(side, right, fail)) return false;
  out.set_bool(right);
  return true;
}

[[gnu::noinline]] bool load_ternary(const E::Ternary& node, const EvalContext& ctx, Operand& out, Failure& fail) {
  bool taken = false;
  {
    Operand predicate;
    if (!load(*node.predicate, ctx, predicate, fail) || !condition(predicate, taken, fail)) return false;
  }
  return load(taken ? *node.truthy : *node.falsy, ctx, out, fail);
}

[[gnu::noinline]] bool compare_general(CompareOp op, const Operand& cell, const Value& literal, bool reversed,
                                       Operand& out, Failure& fail) {
  Operand constant;
  constant.borrow(literal);
  return set_scalar(reversed ? scalar::compare(op, constant, cell) : scalar::compare(op, cell, constant), out, fail);
}

}  // namespace

// A cell read in place against a literal: the general comparison applied to the cell
// as it lies in its buffer, so no Value is built for it (nor a string copied).
bool compare_raw(const RawCells& cells, uint32_t row, CompareOp op, const Value& literal, bool reversed,
                 Operand& out, Failure& fail) {
  Operand cell;
  if (!load_raw(cells, row, cell, fail)) return false;
  if (cell.is_numeric() && literal.is_numeric()) {
    // The commonest test of all, a number against a number, kept free of the general
    // dispatch: both sides as doubles, a NaN failing any ordering.
    double x = cell.numeric_as_f64();
    double y = literal.is_f64() ? literal.f64_value()
               : literal.is_i64() ? static_cast<double>(literal.i64_value())
                                  : static_cast<double>(literal.u64_value());
    if (reversed) std::swap(x, y);
    const std::optional<bool> answer = compare_numbers(op, x, y);
    if (!answer) return fail.set(cannot_compare());
    out.set_bool(*answer);
    return true;
  }
  if (cell.is_str() && literal.is_str()) {
    const std::string_view x = reversed ? literal.str_value() : cell.str_value();
    const std::string_view y = reversed ? cell.str_value() : literal.str_value();
    // Equality needs no ordering: texts of different lengths differ without a look at
    // their bytes.
    if (op == CompareOp::Eq || op == CompareOp::NotEq) {
      out.set_bool((x == y) == (op == CompareOp::Eq));
    } else {
      out.set_bool(ordering_satisfies(op, x <=> y));
    }
    return true;
  }
  return compare_general(op, cell, literal, reversed, out, fail);
}

namespace {

// A payload column against a literal, in either order, answered without building the
// cell's Value: cells in place where their layout allows, the other columns by their
// reader. `answered` stays false for every other shape and when the reader declines.
bool fast_compare(ScalarOp op, const std::vector<E>& args, const EvalContext& ctx, Operand& out, bool& answered,
                  Failure& fail) {
  if (args.size() < 2) return true;
  const E& left = skip_aliases(args[0]);
  const E& right = skip_aliases(args[1]);
  const E::Column* column = left.get_if<E::Column>();
  const E::Literal* literal = right.get_if<E::Literal>();
  bool reversed = false;
  if (column == nullptr || literal == nullptr) {
    column = right.get_if<E::Column>();
    literal = left.get_if<E::Literal>();
    reversed = true;
    if (column == nullptr || literal == nullptr) return true;
  }
  uint32_t row = 0;
  if (const RawCells* cells = column->column.raw_cells(ctx, row)) {
    answered = true;
    return compare_raw(*cells, row, comparison_of(op), literal->value, reversed, out, fail);
  }
  const Result<FastCompare> answer =
      column->column.eval_scalar_literal(ctx, comparison_of(op), literal->value, reversed);
  if (!answer) return fail.set(answer.error());
  switch (*answer) {
    case FastCompare::True: out.set_bool(true); break;
    case FastCompare::False: out.set_bool(false); break;
    case FastCompare::Null: out.set_null(); break;
    case FastCompare::Declined: return true;
  }
  answered = true;
  return true;
}

// Applies a non-logic scalar operator to loaded operands.
bool apply_scalar(ScalarOp op, Operand* args, size_t count, Operand& out, Failure& fail) {
  if (count < scalar_arity(op)) return fail.set(make_error("missing scalar op argument {}", count));
  if (op == ScalarOp::MaskIfAny) {
    const Result<bool> hits = scalar::mask_hits(args[0], args[1]);
    if (!hits) return fail.set(hits.error());
    if (!*hits) {
      out.set_u64(0);
      return true;
    }
    if (count < 3) return fail.set(make_error("missing scalar op argument {}", 2));
    out.hold(args[2].take());
    return true;
  }
  if (op == ScalarOp::CastStr) {
    Value scratch;
    return hold(eval_scalar_unary(op, args[0].as_value(scratch)), out, fail);
  }
  if (scalar_arity(op) == 1) return set_scalar(scalar::unary(op, args[0], debug_value), out, fail);
  return set_scalar(scalar::binary(op, args[0], args[1]), out, fail);
}

// An operator's argument: literals and columns, the commonest, loaded here without
// another round through the node dispatch.
[[gnu::always_inline]] inline bool load_arg(const E& arg, const EvalContext& ctx, Operand& out, Failure& fail) {
  if (const auto* literal = arg.get_if<E::Literal>()) {
    out.borrow(literal->value);
    return true;
  }
  if (const auto* column = arg.get_if<E::Column>()) return load_column(column->column, ctx, out, fail);
  return load(arg, ctx, out, fail);
}

// Every argument is evaluated, left to right, before the operator looks at any of them;
// only the first three can matter to a scalar operator, the rest are evaluated for
// their errors alone.
bool load_scalar_call(const E::ScalarCall& call, const EvalContext& ctx, Operand& out, Failure& fail) {
  const ScalarOp op = call.op;
  if (op == ScalarOp::And || op == ScalarOp::Or) return load_logic(op, call.args, ctx, out, fail);
  if (is_comparison(op)) {
    bool answered = false;
    if (!fast_compare(op, call.args, ctx, out, answered, fail)) return false;
    if (answered) return true;
  }
  if (call.args.size() == 2 && scalar_arity(op) == 2 && op != ScalarOp::MaskIfAny) {
    Operand a;
    Operand b;
    if (!load_arg(call.args[0], ctx, a, fail) || !load_arg(call.args[1], ctx, b, fail)) return false;
    return set_scalar(scalar::binary(op, a, b), out, fail);
  }
  Operand args[3];
  const size_t used = std::min<size_t>(call.args.size(), 3);
  for (size_t i = 0; i < used; ++i) {
    if (!load_arg(call.args[i], ctx, args[i], fail)) return false;
  }
  for (size_t i = used; i < call.args.size(); ++i) {
    Operand ignored;
    if (!load(call.args[i], ctx, ignored, fail)) return false;
  }
  return apply_scalar(op, args, used, out, fail);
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

[[gnu::noinline]] Result<Value> eval_string_call(const E::StringCall& call, const EvalContext& ctx) {
  QV_ASSIGN_OR_RETURN(const ArgValues values, eval_all(call.args, ctx));
  return eval_string(call.op, std::span<const Value>(values.data(), values.size()));
}

// list.eval and list.filter run their second argument once per item, with that item as
// the current element; the list operand is read in place when it is a literal or a
// shared state cell.
Result<Value> eval_list_per_element(const E::ListCall& call, const EvalContext& ctx) {
  QV_RETURN_IF_ERROR(check_list_expression_inputs(call.args.size()));
  Operand list;
  Failure fail;
  if (!load(call.args[0], ctx, list, fail)) return std::unexpected(std::move(fail).take());
  Value scratch;
  const E& body = call.args[1];
  auto per_item = [&body, &ctx](const Value& item) { return eval(body, ctx.with_element(item)); };
  return eval_list_elements(call.op, list.as_value(scratch), per_item);
}

[[gnu::noinline]] Result<Value> eval_list_call(const E::ListCall& call, const EvalContext& ctx) {
  if (call.op.kind == ListOp::Kind::Eval || call.op.kind == ListOp::Kind::Filter) {
    return eval_list_per_element(call, ctx);
  }
  QV_ASSIGN_OR_RETURN(const ArgValues values, eval_all(call.args, ctx));
  return eval_list(call.op, std::span<const Value>(values.data(), values.size()));
}

// Struct operators decide themselves which arguments they need (with_fields runs its
// field expressions only over a struct base), so each argument is evaluated on request.
[[gnu::noinline]] Result<Value> eval_struct_node(const E::StructCall& call, const EvalContext& ctx) {
  auto eval_arg = [&call, &ctx](size_t index) { return eval(call.args[index], ctx); };
  return eval_struct_call(call.op, call.args.size(), eval_arg);
}

// Calls whose operators build Values; kept out of line so that the scalar path's frame
// stays small.
[[gnu::noinline]] bool load_compound(Result<Value> result, Operand& out, Failure& fail) {
  return hold(std::move(result), out, fail);
}

}  // namespace

bool load(const E& expr, const EvalContext& ctx, Operand& out, Failure& fail) {
  const E& at = skip_aliases(expr);
  switch (at.node.index()) {
    case 0: return load_column(std::get<E::Column>(at.node).column, ctx, out, fail);
    case 1:
      if (ctx.element == nullptr) {
        return fail.set(make_error("pl.element() is only valid inside list.eval/list.filter"));
      }
      out.borrow(*ctx.element);
      return true;
    case 2: out.borrow(std::get<E::Literal>(at.node).value); return true;
    case 4: return load_ternary(std::get<E::Ternary>(at.node), ctx, out, fail);
    case 5: return load_scalar_call(std::get<E::ScalarCall>(at.node), ctx, out, fail);
    case 6: return load_compound(eval_string_call(std::get<E::StringCall>(at.node), ctx), out, fail);
    case 7: return load_compound(eval_list_call(std::get<E::ListCall>(at.node), ctx), out, fail);
    case 8: return load_compound(eval_struct_node(std::get<E::StructCall>(at.node), ctx), out, fail);
    default: return fail.set(internal_error("unknown expression node"));
  }
}

}  // namespace eval_detail

using eval_detail::Failure;

Result<Value> eval(const BoundTree& expr, const EvalContext& ctx) {
  Operand out;
  Failure fail;
  if (!eval_detail::load(expr, ctx, out, fail)) return std::unexpected(std::move(fail).take());
  return out.take();
}

Result<bool> eval_truthy(const BoundTree& expr, const EvalContext& ctx) {
  Operand out;
  Failure fail;
  bool taken = false;
  if (!eval_detail::load(expr, ctx, out, fail) || !eval_detail::condition(out, taken, fail)) {
    return std::unexpected(std::move(fail).take());
  }
  return taken;
}

Result<Value> eval(const BoundExpr& expr, const EvalContext& ctx) {
  Operand out;
  Failure fail;
  if (!expr.program().run(ctx, out, fail)) return std::unexpected(std::move(fail).take());
  return out.take();
}

Result<bool> eval_truthy(const BoundExpr& expr, const EvalContext& ctx) {
  Operand out;
  Failure fail;
  if (expr.program().run(ctx, out, fail)) {
    if (out.is_bool()) return out.bool_value();
    if (out.is_null()) return false;
    bool taken = false;
    eval_detail::condition(out, taken, fail);
  }
  return std::unexpected(std::move(fail).take());
}

}  // namespace quorvin::dsl
