#include "kernels/weighted_budget/weighted_budget.h"

#include <arrow/record_batch.h>

namespace quorvin {

Result<WeightedBudget> WeightedBudget::from_params(const nlohmann::json& params) {
  QV_ASSIGN_OR_RETURN(WeightedBudgetParams parsed, weighted_budget_params(params));
  return WeightedBudget(std::move(parsed));
}

WeightedBudget WeightedBudget::bound_to(const Repo& repo) const {
  WeightedBudget bound(params_);
  // Node IDs are unique, so the target's internal node stands for its external ID; an ID
  // of the other kind than the graph's matches no node.
  bound.bound_ = std::make_shared<const Bound>(
      Bound{EdgeU64Column::bind(*repo.edge_payload(), params_.weight_col), repo.internal_node(params_.target.view())});
  return bound;
}

}  // namespace quorvin
