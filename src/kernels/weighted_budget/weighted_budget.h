#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "graph/repo.h"
#include "kernels/weighted_budget/budget_state.h"
#include "kernels/weighted_budget/params.h"
#include "traversal/edge_ctx.h"
#include "traversal/edge_u64_column.h"
#include "traversal/transition.h"

namespace quorvin {

// The legacy form of the weighted-budget kernel, over the in-memory graph: paths whose
// summed edge weight stays within the budget, ending at the target node. An edge with a
// null weight is not taken.
class WeightedBudget {
 public:
  using State = BudgetState;

  explicit WeightedBudget(WeightedBudgetParams params) : params_(std::move(params)) {}
  static Result<WeightedBudget> from_params(const nlohmann::json& params);

  const WeightedBudgetParams& params() const { return params_; }
  State initial_state() const { return State{}; }

  // A copy that reads its weights through a column bound once and knows the target's
  // internal node. A binding failure is kept and becomes the first transition's error,
  // as if the column were looked up there.
  WeightedBudget bound_to(const Repo& repo) const;

  // Inlined into the search's edge loop, where it runs once per candidate edge.
  [[gnu::always_inline]] Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    QV_ASSIGN_OR_RETURN(const std::optional<uint64_t> weight, weight_of(ctx));
    if (!weight) return Transition<State>::reject();
    const uint64_t spent = saturating_add(ctx.state.spent, *weight);
    if (spent > params_.budget) return Transition<State>::reject();
    if (is_target(ctx)) return Transition<State>::stop(State{spent});
    return Transition<State>::proceed(State{spent});
  }

 private:
  struct Bound {
    Result<EdgeU64Column> weights;
    std::optional<uint32_t> target;
  };

  Result<std::optional<uint64_t>> weight_of(const EdgeCtx<State>& ctx) const {
    if (!bound_) return ctx.edge_u64(params_.weight_col);
    if (!bound_->weights) return std::unexpected(bound_->weights.error());
    return bound_->weights->read(ctx.edge);
  }
  bool is_target(const EdgeCtx<State>& ctx) const {
    if (bound_) return bound_->target == ctx.target;
    const std::optional<GraphId> id = ctx.graph.external_node(ctx.target);
    return id && *id == params_.target.view();
  }

  WeightedBudgetParams params_;
  std::shared_ptr<const Bound> bound_;
};

}  // namespace quorvin
