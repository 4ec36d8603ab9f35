#pragma once

// A bound tree laid out for evaluation. Internal to the evaluator; callers use BoundExpr.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsl/bound_column.h"
#include "dsl/eval_context.h"
#include "dsl/ops/scalar_op.h"
#include "value/compare_op.h"
#include "value/value.h"

namespace quorvin::dsl {

class Operand;
namespace eval_detail {
class Failure;
}

// The nodes that decide the cost of a visit or stop test (column reads, literals,
// comparisons, arithmetic, And and Or) become steps that each call one function chosen
// at preparation time for the node's exact shape: the row a column is read at, the
// comparison, a numeric literal already converted to a double. Every other node is one
// step that hands its subtree to the tree walker. Evaluation order, short-circuiting and
// results are the walker's, step for step.
class Program {
 public:
  // `tree` must stay where it is for as long as the program is used.
  explicit Program(const BoundTree& tree);

  bool run(const EvalContext& ctx, Operand& out, eval_detail::Failure& fail) const {
    return run_step(root_, ctx, out, fail);
  }

  struct Step;
  using StepFn = bool (*)(const Program&, const Step&, const EvalContext&, Operand&, eval_detail::Failure&);
  struct Step {
    StepFn fn = nullptr;
    uint32_t left = 0;   // first operand's step
    uint32_t right = 0;  // second operand's step
    ScalarOp op = ScalarOp::Eq;
    CompareOp compare = CompareOp::Eq;
    bool reversed = false;            // the literal is the left operand
    const BoundTree* tree = nullptr;  // a subtree for the walker
    const Value* literal = nullptr;
    RawCells cells;
    size_t slot = 0;
    double number = 0;  // a numeric literal as a double
  };

  bool run_step(uint32_t index, const EvalContext& ctx, Operand& out, eval_detail::Failure& fail) const {
    const Step& step = steps_[index];
    return step.fn(*this, step, ctx, out, fail);
  }

 private:
  uint32_t add(const BoundTree& expr);
  uint32_t add_scalar_call(const BoundTree& expr, const BoundTree::ScalarCall& call);
  uint32_t push(Step step);

  std::vector<Step> steps_;
  uint32_t root_ = 0;
};

}  // namespace quorvin::dsl
