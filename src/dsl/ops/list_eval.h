#pragma once

#include <cstddef>
#include <span>

#include "common/result.h"
#include "dsl/ops/function_ref.h"
#include "dsl/ops/list_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// Evaluates one element inside list.eval / list.filter: the element is what
// `pl.element()` stands for.
using ElementFn = FunctionRef<Result<Value>(const Value& element)>;

// Every list operator but Eval and Filter, over already evaluated arguments in the
// order of the call's arguments (the list operand first; extra arguments are ignored).
// A Null list operand gives Null before the other arguments are looked at.
Result<Value> eval_list(const ListOp& op, std::span<const Value> args);

// Eval and Filter: `fn` is applied to each item of `list`, in order, and the first error
// ends the operation. `list` is the already evaluated list operand.
Result<Value> eval_list_elements(const ListOp& op, const Value& list, ElementFn fn);

// Eval and Filter take exactly two argument trees, the list operand and the per-element
// expression. The caller checks the count with this before evaluating either of them.
Status check_list_expression_inputs(size_t arg_count);

}  // namespace quorvin::dsl
