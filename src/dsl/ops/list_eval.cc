/*
 * Evaluates list operators over argument values that are already computed. eval_list handles every
 * kind except Eval and Filter. It handles Concat first because Concat takes any number of
 * arguments of any kind. For the other kinds the first argument must be a list or Null, the
 * argument count is checked against arity, and apply dispatches to the per-operator functions of
 * list_detail. eval_list_elements handles only Eval and Filter, calling the caller's element
 * function on each item. Each entry point answers the other's kinds with an internal error.
 */
#include "dsl/ops/list_eval.h"

#include "dsl/ops/list_eval_detail.h"

namespace quorvin::dsl {

namespace {

using namespace list_detail;
using K = ListOp::Kind;

// Arguments an operator needs, the list operand included.
size_t arity(K kind) noexcept {
  // Concat is not listed, so it would fall to 1, but eval_list returns for Concat before arity is
  // consulted.
  switch (kind) {
    case K::Slice:
    case K::GatherEvery: return 3;
    case K::Contains:
    case K::Get:
    case K::CountMatches:
    case K::Join:
    case K::Shift:
    case K::SetOperation: return 2;
    default: return 1;
  }
}

// Every item of every list argument is spliced in; any other argument, Null included,
// becomes one item.
Value concat(std::span<const Value> args) {
  ValueList out;
  for (const Value& arg : args) {
    if (arg.is_list()) {
      out.insert(out.end(), arg.items().begin(), arg.items().end());
    } else {
      out.push_back(arg);
    }
  }
  return Value::list(std::move(out));
}

// Concat, Eval and Filter are routed away by eval_list before this is called. Their cases only
// break to the internal error below, so the switch still names every kind.
Result<Value> apply(const ListOp& op, Items items, std::span<const Value> args) {
  switch (op.kind) {
    case K::Length: return length(items);
    case K::Reverse: return reverse(items);
    case K::DropNulls: return drop_nulls(items);
    case K::Slice: return slice(items, args[1], args[2]);
    case K::Get: return get(items, args[1], op.null_on_oob);
    case K::Shift: return shift(items, args[1]);
    case K::GatherEvery: return gather_every(items, args[1], args[2]);
    case K::Explode: return explode(items, op.empty_as_null, op.keep_nulls);
    case K::ToStruct: return to_struct(items, op.names);
    case K::Contains: return contains(items, args[1], op.nulls_equal);
    case K::CountMatches: return count_matches(items, args[1]);
    case K::Sum: return sum(items);
    case K::Mean: return mean(items);
    case K::Median: return median(items);
    case K::Min: return min_max(items, /*want_max=*/false, /*want_position=*/false);
    case K::Max: return min_max(items, /*want_max=*/true, /*want_position=*/false);
    case K::ArgMin: return min_max(items, /*want_max=*/false, /*want_position=*/true);
    case K::ArgMax: return min_max(items, /*want_max=*/true, /*want_position=*/true);
    case K::All: return all(items, op.ignore_nulls);
    case K::Any: return any(items, op.ignore_nulls);
    case K::Join: return join(items, args[1], op.ignore_nulls);
    case K::Sort: return sort(items, op.descending, op.nulls_last);
    case K::Unique: return unique(items);
    case K::NUnique: return n_unique(items);
    case K::SetOperation: return set_operation(items, args[1], op.set_kind);
    case K::Concat:
    case K::Eval:
    case K::Filter: break;
  }
  return internal_error("list operator " + debug_string(op) + " reached the value dispatch");
}

}  // namespace

Result<Value> eval_list(const ListOp& op, std::span<const Value> args) {
  if (op.kind == K::Concat) return concat(args);
  if (op.kind == K::Eval || op.kind == K::Filter) {
    return internal_error("list operator " + debug_string(op) + " needs an element function");
  }
  // With no arguments at all, the message names index 0 as the missing argument.
  if (args.empty()) return make_error("missing list op argument {}", 0);
  // An error from as_list is returned as is. An empty result, which means a Null operand, makes
  // the answer Null before the argument count is checked.
  QV_ASSIGN_OR_RETURN(const auto items, args[0].as_list());
  if (!items) return Value::null();
  // E.g. Slice called with [list, 1] has 2 of its 3 arguments and fails naming argument 2, the
  // first missing index.
  if (args.size() < arity(op.kind)) return make_error("missing list op argument {}", args.size());
  return apply(op, *items, args);
}

Status check_list_expression_inputs(size_t arg_count) {
  // E.g. three inputs give "expected 2 list expression inputs, got 3".
  if (arg_count != 2) return make_error("expected {} list expression inputs, got {}", 2, arg_count);
  return {};
}

Result<Value> eval_list_elements(const ListOp& op, const Value& list, ElementFn fn) {
  if (op.kind != K::Eval && op.kind != K::Filter) {
    return internal_error("list operator " + debug_string(op) + " takes no element function");
  }
  QV_ASSIGN_OR_RETURN(const auto items, list.as_list());
  if (!items) return Value::null();
  ValueList out;
  // Eval yields exactly one output per item, so the reservation is exact for Eval and an upper
  // bound for Filter.
  out.reserve(items->size());
  for (const Value& item : *items) {
    // The first failing element ends the whole operation, and the items already produced are
    // discarded.
    QV_ASSIGN_OR_RETURN(Value result, fn(item));
    if (op.kind == K::Eval) {
      out.push_back(std::move(result));
      continue;
    }
    // Null drops the item like false does; truthy() rejects every other non-boolean.
    QV_ASSIGN_OR_RETURN(const bool keep, result.truthy());
    // Filter keeps the original item, not the value fn returned for it.
    if (keep) out.push_back(item);
  }
  return Value::list(std::move(out));
}

}  // namespace quorvin::dsl
