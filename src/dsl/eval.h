#pragma once

#include "common/result.h"
#include "dsl/bound_column.h"
#include "dsl/bound_expr.h"
#include "dsl/eval_context.h"
#include "value/value.h"

namespace quorvin::dsl {

// Evaluates a bound tree for the context's edge. Aliases are transparent; And, Or and
// Ternary evaluate only what decides their result; a comparison between a payload column
// and a literal reads the Arrow cell directly. The first error ends the whole evaluation.
// Reads the tree, the graph and the state only, so any number of threads may evaluate
// one tree at once; it allocates only for the values it builds (strings copied out of
// payload cells, lists, structs, messages).
Result<Value> eval(const BoundExpr& expr, const EvalContext& ctx);

// The expression as a condition, the way visit and stop expressions are read: Bool(b)
// gives b, Null gives false, anything else fails with "expected boolean expression, got
// {}". Gives what `eval` followed by `Value::truthy` gives, without building the Value.
Result<bool> eval_truthy(const BoundExpr& expr, const EvalContext& ctx);

// The same two by walking a bare bound tree (a subtree, or a tree not prepared as a
// BoundExpr); the results are identical, only slower.
Result<Value> eval(const BoundTree& tree, const EvalContext& ctx);
Result<bool> eval_truthy(const BoundTree& tree, const EvalContext& ctx);

}  // namespace quorvin::dsl
