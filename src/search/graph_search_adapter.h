#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "graph/graph.h"
#include "traversal/edge_ctx.h"
#include "traversal/engine/path_entry.h"
#include "traversal/engine/search_adapter.h"
#include "traversal/search_result.h"
#include "traversal/transition.h"

namespace quorvin {

// Runs kernel K over the in-memory graph. `state_fn` converts a K state into the output
// state of result paths (or fails). Borrows the graph, the kernel and the function for
// one search or one batch; the cursor owns everything that lasts longer.
template <class K, class F>
class GraphSearchAdapter {
 public:
  using State = typename K::State;
  using Output = typename std::invoke_result_t<const F&, const State&>::value_type;
  static constexpr bool kUsesPayloadCache = true;
  // Every payload is in memory already.
  static constexpr bool kAnnouncesFrontier = false;

  GraphSearchAdapter(const Graph& graph, const K& kernel, F state_fn)
      : repo_(graph.repo()), kernel_(kernel), state_fn_(std::move(state_fn)) {}
  // The adapter only borrows its kernel: a temporary would be gone before the search runs.
  GraphSearchAdapter(const Graph& graph, const K&& kernel, F state_fn) = delete;

  std::optional<uint32_t> resolve_start(const OwnedGraphId& id) const { return repo_.internal_node(id.view()); }
  State initial_state() const { return kernel_.initial_state(); }
  size_t node_count() const { return repo_.node_count(); }
  Result<size_t> out_degree(uint32_t node) const { return repo_.outgoing_slice(node).edge_ids.size(); }

  using Slots = ArraySlots;
  [[gnu::always_inline]] Result<Slots> slots(uint32_t node) const { return ArraySlots(repo_.outgoing_slice(node)); }

  // Asks for the kernel's payload cells of the slot and the target's own adjacency.
  [[gnu::always_inline]] void prefetch_slot(uint32_t source, uint32_t edge, uint32_t target) const noexcept {
    if constexpr (requires { kernel_.prefetch(source, target, edge); }) kernel_.prefetch(source, target, edge);
    repo_.outgoing().prefetch_slots(target);
  }

  Status announce_frontier(std::span<const uint32_t>) const { return {}; }

  [[gnu::always_inline]] Result<Transition<State>> evaluate(const State& state, uint32_t source, uint32_t target,
                                                            uint32_t edge, PayloadCache* cache) const {
    if (cache == nullptr) return internal_error("initialized cache");
    return kernel_.transition(EdgeCtx<State>{repo_, state, *cache, source, target, edge});
  }

  Result<GraphPath<Output>> materialize(const Arena<State>& arena, const PathEntry<State>& leaf,
                                       bool intermediate) const {
    const size_t depth = leaf.depth;
    GraphPath<Output> path;
    path.nodes.reserve(depth + 1);
    path.edges.reserve(depth);
    QV_ASSIGN_OR_RETURN(path.state, state_fn_(leaf.state));
    if (intermediate) path.intermediate_states.emplace().reserve(depth + 1);
    for (const PathEntry<State>* entry = &leaf;; entry = &arena[entry->parent]) {
      std::optional<GraphId> node = repo_.external_node(entry->node);
      if (!node) return internal_error("path references missing node");
      path.nodes.push_back(*node);
      if (!entry->is_start()) {
        std::optional<GraphId> edge = repo_.external_edge(entry->edge);
        if (!edge) return internal_error("path references missing edge");
        path.edges.push_back(*edge);
      }
      if (intermediate) {
        QV_ASSIGN_OR_RETURN(Output state, state_fn_(entry->state));
        path.intermediate_states->push_back(std::move(state));
      }
      if (entry->is_start()) break;
    }
    std::reverse(path.nodes.begin(), path.nodes.end());
    std::reverse(path.edges.begin(), path.edges.end());
    if (intermediate) std::reverse(path.intermediate_states->begin(), path.intermediate_states->end());
    return path;
  }

 private:
  const Repo& repo_;
  const K& kernel_;
  F state_fn_;
};

}  // namespace quorvin
