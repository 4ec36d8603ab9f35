#pragma once

#include "common/result.h"
#include "dsl/bound_column.h"
#include "dsl/eval_context.h"
#include "dsl/value.h"

namespace quorvin::dsl {

// Evaluates a bound tree for the context's edge. Aliases are transparent; And, Or and
// Ternary evaluate only what decides their result; a comparison between a payload column
// and a literal reads the Arrow cell directly. The first error ends the whole evaluation.
// Reads the tree, the graph and the state only, so any number of threads may evaluate
// one tree at once; it allocates only for the values it builds (strings copied out of
// payload cells, lists, structs, messages).
Result<Value> eval(const BoundExpr& expr, const EvalContext& ctx);

}  // namespace quorvin::dsl
