// Both forms of the weighted-budget kernel under one name; searches prefer the typed one.

#include <nlohmann/json.hpp>

#include "kernels/native/boxed_runners.h"
#include "kernels/native/registry.h"
#include "kernels/weighted_budget/weighted_budget.h"
#include "kernels/weighted_budget/weighted_budget_typed.h"

namespace quorvin {

namespace {

// Builds the legacy form from the same JSON and boxes it with a state encoder for its path states.
Result<std::unique_ptr<RunKernel>> build_legacy(const nlohmann::json& params) {
  QV_ASSIGN_OR_RETURN(WeightedBudget kernel, WeightedBudget::from_params(params));
  return boxed_run_with_state_encoder(std::move(kernel));
}

// Builds the typed form and boxes it as a typed runner.
Result<std::unique_ptr<RunTypedKernel>> build_typed(const nlohmann::json& params) {
  QV_ASSIGN_OR_RETURN(WeightedBudgetTyped kernel, WeightedBudgetTyped::from_params(params));
  return boxed_typed_run(std::move(kernel));
}

// Both entries use the same name "weighted_budget", one per entry kind, so either form can be
// looked up by it.
QUORVIN_REGISTER_KERNEL(KernelEntry, "weighted_budget", &build_legacy);
QUORVIN_REGISTER_KERNEL(TypedKernelEntry, "weighted_budget", &build_typed);

}  // namespace

}  // namespace quorvin
