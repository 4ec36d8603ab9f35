#pragma once

#include <span>

#include "common/result.h"
#include "dsl/ops/string_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// A string predicate over already evaluated arguments: the text, then the pattern (extra
// arguments are ignored). A Null text or pattern gives Null; the result is otherwise Bool.
Result<Value> eval_string(StringOp op, std::span<const Value> args);

}  // namespace quorvin::dsl
