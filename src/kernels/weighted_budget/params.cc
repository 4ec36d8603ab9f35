/*
 * Parses the weighted-budget JSON parameters, checking each key's type and failing with a message
 * that names the first bad one.
 */
#include "kernels/weighted_budget/params.h"

#include <nlohmann/json.hpp>

namespace quorvin {

namespace {

// Returns null both when params is not an object and when the key is absent, so callers treat the
// two cases alike.
const nlohmann::json* member(const nlohmann::json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  const auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A JSON integer that is not negative; floats never qualify, even integral ones.
std::optional<uint64_t> as_u64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // A value built from a signed integer is stored as signed, so 5 passes here and -1 falls through
  // to nullopt.
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
  return std::nullopt;
}

}  // namespace

Result<WeightedBudgetParams> weighted_budget_params(const nlohmann::json& params) {
  WeightedBudgetParams out;
  const nlohmann::json* weight_col = member(params, "weight_col");
  if (weight_col == nullptr || !weight_col->is_string()) {
    return make_error("weighted_budget: missing string param 'weight_col'");
  }
  out.weight_col = weight_col->get<std::string>();

  const std::optional<uint64_t> budget = as_u64(member(params, "budget"));
  if (!budget) return make_error("weighted_budget: missing u64 param 'budget'");
  out.budget = *budget;

  const nlohmann::json* target = member(params, "target");
  // A string target becomes a text ID; a number must still pass as_u64, so 3.0 or -2 fail with the
  // u64 message, while an absent target or any other type fails below.
  if (target != nullptr && target->is_string()) {
    out.target = OwnedGraphId::Text(target->get<std::string>());
  } else if (target != nullptr && target->is_number()) {
    const std::optional<uint64_t> id = as_u64(target);
    if (!id) return make_error("weighted_budget: 'target' number must be a u64");
    out.target = OwnedGraphId::Int(*id);
  } else {
    return make_error("weighted_budget: 'target' must be a u64 or string node id");
  }
  return out;
}

}  // namespace quorvin
