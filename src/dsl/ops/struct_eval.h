#pragma once

#include <cstddef>
#include <span>

#include "common/result.h"
#include "dsl/ops/function_ref.h"
#include "dsl/ops/struct_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// A struct operator over already evaluated arguments: the operand first, then for
// WithFields one value per new field, in the order of the operator's names.
Result<Value> eval_struct(const StructOp& op, std::span<const Value> args);

// Evaluates argument `index` of the call on demand.
using StructArgFn = FunctionRef<Result<Value>(size_t index)>;

// The same operators over unevaluated arguments, evaluating each only when it is needed:
// WithFields evaluates its base first and its field expressions one at a time after it
// (none when the base is not a struct, none beyond the names); the other kinds evaluate
// all `arg_count` arguments from left to right first, stopping at the first error.
Result<Value> eval_struct_call(const StructOp& op, size_t arg_count, StructArgFn eval_arg);

}  // namespace quorvin::dsl
