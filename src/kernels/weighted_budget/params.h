#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "graph/graph_id.h"

namespace quorvin {

// The parameters both forms of the weighted-budget kernel are built from.
struct WeightedBudgetParams {
  std::string weight_col;  // edge payload column of weights
  OwnedGraphId target = OwnedGraphId::Int(0);
  uint64_t budget = 0;  // inclusive limit on a path's summed weight
};

// Reads `weight_col`, `budget` and `target`, in that order, from a JSON object; every
// key is required and the first missing or mistyped one is reported.
Result<WeightedBudgetParams> weighted_budget_params(const nlohmann::json& params);

}  // namespace quorvin
