#pragma once

#include <span>

#include "common/result.h"
#include "dsl/ops/function_ref.h"
#include "dsl/ops/list_op.h"
#include "dsl/value.h"

namespace quorvin::dsl {

// Evaluates one element inside list.eval / list.filter: the element is what
// `pl.element()` stands for.
using ElementFn = FunctionRef<Result<Value>(const Value& element)>;

// Every list operator but Eval and Filter, over already evaluated arguments in the
// order of the call's arguments (the list operand first).
Result<Value> eval_list(const ListOp& op, std::span<const Value> args);

// Eval and Filter: `fn` is applied to each element of `list` in order.
Result<Value> eval_list_elements(const ListOp& op, const Value& list, ElementFn fn);

}  // namespace quorvin::dsl
