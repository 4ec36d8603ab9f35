/*
 * Builds the typed weighted-budget kernel from JSON parameters, passing any parameter-parsing
 * error back unchanged.
 */
#include "kernels/weighted_budget/weighted_budget_typed.h"

namespace quorvin {

Result<WeightedBudgetTyped> WeightedBudgetTyped::from_params(const nlohmann::json& params) {
  QV_ASSIGN_OR_RETURN(WeightedBudgetParams parsed, weighted_budget_params(params));
  return WeightedBudgetTyped(std::move(parsed));
}

}  // namespace quorvin
