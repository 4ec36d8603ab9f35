#pragma once

// A typed kernel that reads a node column and an edge column: it counts hops (`b`) and
// sums edge weights (`a`), never enters a node whose level is above `max_level`, and
// stops at nodes of level 0.

#include <cstdint>
#include <optional>
#include <vector>

#include "kernels/native/payload_u64.h"
#include "kernels/native/typed_kernel.h"

namespace quorvin::testing {

struct LevelNode {
  uint64_t level = 0;
  static constexpr std::string_view kAlias = "level";
  using Decoder = U64RecordDecoder<LevelNode>;
};

struct WeightEdge {
  uint64_t weight = 0;
  static constexpr std::string_view kAlias = "weight";
  using Decoder = U64RecordDecoder<WeightEdge>;
};

struct HopState {
  uint64_t hops = 0;
  uint64_t sum = 0;
  template <class Out>
  void encode_fields(Out& out) const {
    out.field("b", hops);
    out.field("a", sum);
  }
};

struct LevelKernel {
  using NodeRecord = LevelNode;
  using EdgeRecord = WeightEdge;
  using State = HopState;

  std::string level_column = "lvl";
  std::string weight_column = "w";
  uint64_t max_level = 100;

  State initial_state() const { return State{}; }
  std::vector<PayloadField> node_fields() const { return {PayloadField::aliased(level_column, "level")}; }
  std::vector<PayloadField> edge_fields() const { return {PayloadField::aliased(weight_column, "weight")}; }

  template <GraphStore S>
  Result<Transition<State>> transition(const TypedEdgeCtx<S, State>& ctx) const {
    QV_ASSIGN_OR_RETURN(const LevelNode* node, ctx.store.node(ctx.target));
    if (node->level > max_level) return Transition<State>::reject();
    QV_ASSIGN_OR_RETURN(const WeightEdge* edge, ctx.store.edge(ctx.edge));
    const State next{ctx.state.hops + 1, ctx.state.sum + edge->weight};
    if (node->level == 0) return Transition<State>::stop(next);
    return Transition<State>::proceed(next);
  }
};

}  // namespace quorvin::testing
