#pragma once

#include <span>

#include "common/result.h"
#include "dsl/ops/string_op.h"
#include "dsl/value.h"

namespace quorvin::dsl {

// A string predicate over already evaluated arguments: the string, then the pattern.
Result<Value> eval_string(StringOp op, std::span<const Value> args);

}  // namespace quorvin::dsl
