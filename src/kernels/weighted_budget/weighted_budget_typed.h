#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "graph/parquet_fields.h"
#include "kernels/native/payload_u64.h"
#include "kernels/native/typed_kernel.h"
#include "kernels/weighted_budget/budget_state.h"
#include "kernels/weighted_budget/params.h"
#include "traversal/transition.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// The decoded edge payload of the typed form: a null weight reads as 0.
struct BudgetEdge {
  uint64_t weight = 0;

  static constexpr std::string_view kAlias = "weight";
  using Decoder = U64RecordDecoder<BudgetEdge>;
};

// The typed form of the weighted-budget kernel: reads only its weight column, so it also
// runs on graphs whose payloads stay in their Parquet files. Unlike the legacy form it
// takes an edge with a null weight, as weight 0.
class WeightedBudgetTyped {
 public:
  using NodeRecord = NoPayload;
  using EdgeRecord = BudgetEdge;
  using State = BudgetState;

  explicit WeightedBudgetTyped(WeightedBudgetParams params) : params_(std::move(params)) {}
  static Result<WeightedBudgetTyped> from_params(const nlohmann::json& params);

  const WeightedBudgetParams& params() const { return params_; }
  State initial_state() const { return State{}; }
  std::vector<PayloadField> node_fields() const { return {}; }
  std::vector<PayloadField> edge_fields() const { return {PayloadField::aliased(params_.weight_col, "weight")}; }

  // A copy that knows the target's internal node in `store` (node IDs are unique, so it
  // stands for the external ID), sparing an ID lookup per edge.
  template <GraphStore S>
  WeightedBudgetTyped prepare(const S& store) const {
    WeightedBudgetTyped prepared(*this);
    auto node = store.resolve_node(params_.target.view());
    if (node) prepared.target_node_ = Target{*node};
    return prepared;
  }

  // Inlined into the search's edge loop, where it runs once per candidate edge.
  template <GraphStore S>
  [[gnu::always_inline]] Result<Transition<State>> transition(const TypedEdgeCtx<S, State>& ctx) const {
    QV_ASSIGN_OR_RETURN(const BudgetEdge* edge, ctx.store.edge(ctx.edge));
    const uint64_t spent = saturating_add(ctx.state.spent, edge->weight);
    if (spent > params_.budget) return Transition<State>::reject();
    QV_ASSIGN_OR_RETURN(const bool reached, is_target(ctx));
    if (reached) return Transition<State>::stop(State{spent});
    return Transition<State>::proceed(State{spent});
  }

 private:
  struct Target {
    std::optional<uint32_t> node;
  };

  template <GraphStore S>
  [[gnu::always_inline]] Result<bool> is_target(const TypedEdgeCtx<S, State>& ctx) const {
    if (target_node_) return target_node_->node == ctx.target;
    QV_ASSIGN_OR_RETURN(const std::optional<GraphId> id, ctx.store.external_node(ctx.target));
    return id && *id == params_.target.view();
  }

  WeightedBudgetParams params_;
  // Set once prepared for a store.
  std::optional<Target> target_node_;
};

}  // namespace quorvin
