#pragma once

#include <span>

#include "common/result.h"
#include "dsl/ops/struct_op.h"
#include "dsl/value.h"

namespace quorvin::dsl {

// A struct operator over already evaluated arguments: the struct operand first, then
// (for WithFields) one value per new field.
Result<Value> eval_struct(const StructOp& op, std::span<const Value> args);

}  // namespace quorvin::dsl
