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
      : repo_(graph.repo()),
        kernel_(kernel),
        state_fn_(std::move(state_fn)),
        prefetch_(prefetch_pays(repo_.outgoing().bytes() + kCellBytes * (repo_.node_count() + repo_.edge_count()))) {}
  // The adapter only borrows its kernel: a temporary would be gone before the search runs.
  GraphSearchAdapter(const Graph& graph, const K&& kernel, F state_fn) = delete;

  std::optional<uint32_t> resolve_start(const OwnedGraphId& id) const { return repo_.internal_node(id.view()); }
  State initial_state() const { return kernel_.initial_state(); }
  size_t node_count() const { return repo_.node_count(); }
  Result<size_t> out_degree(uint32_t node) const { return repo_.outgoing_slice(node).edge_ids.size(); }

  using Slots = ArraySlots;
  [[gnu::always_inline]] Result<Slots> slots(uint32_t node) const { return ArraySlots(repo_.outgoing_slice(node)); }

  // Asks for the kernel's payload cells of the slot and the target's own adjacency, on a
  // graph too large to stay in cache.
  [[gnu::always_inline]] void prefetch_slot(uint32_t source, uint32_t edge, uint32_t target) const noexcept {
    if (!prefetch_) return;
    if constexpr (requires { kernel_.prefetch(source, target, edge); }) kernel_.prefetch(source, target, edge);
    repo_.outgoing().prefetch_slots(target);
  }

  Status announce_frontier(std::span<const uint32_t>) const { return {}; }

  [[gnu::always_inline]] Result<Transition<State>> evaluate(const State& state, uint32_t source, uint32_t target,
                                                            uint32_t edge, PayloadCache* cache) const {
    if (cache == nullptr) return internal_error("initialized cache");
    return kernel_.transition(EdgeCtx<State>{repo_, state, *cache, source, target, edge});
  }

  // A kernel that prepares the evaluation of one node's edges at once does so here.
  [[gnu::always_inline]] auto edges_from(const State& state, uint32_t source, PayloadCache*) const
    requires requires(const K& kernel, const State& from) { kernel.edges_from(from, 0u); }
  {
    return kernel_.edges_from(state, source);
  }

  Result<GraphPath<Output>> materialize(const Arena<State>& arena, const PathEntry<State>& leaf,
                                       bool intermediate) const {
    GraphPath<Output> path;
    QV_ASSIGN_OR_RETURN(path.state, state_fn_(leaf.state));
    QV_RETURN_IF_ERROR(path_ids(arena, leaf, path));
    if (!intermediate) return path;
    auto& states = path.intermediate_states.emplace();
    states.reserve(leaf.depth + 1);
    for (const PathEntry<State>* entry = &leaf;; entry = &arena[entry->parent]) {
      QV_ASSIGN_OR_RETURN(Output state, state_fn_(entry->state));
      states.push_back(std::move(state));
      if (entry->is_start()) break;
    }
    std::reverse(states.begin(), states.end());
    return path;
  }

 private:
  // The payload bytes per node and per edge a kernel is taken to read at random when
  // judging whether the graph stays in cache: one 4-byte cell of each.
  static constexpr size_t kCellBytes = 4;

  // The rows of the path ending at `leaf`, start first; they read as the graph's external IDs.
  Status path_ids(const Arena<State>& arena, const PathEntry<State>& leaf, GraphPath<Output>& path) const {
    path.ids = PathIds::rows(repo_.row_ids(), leaf.depth);
    const std::span<uint32_t> nodes = path.ids.node_rows();
    const std::span<uint32_t> edges = path.ids.edge_rows();
    size_t at = leaf.depth;
    for (const PathEntry<State>* entry = &leaf;; entry = &arena[entry->parent], --at) {
      if (entry->node >= repo_.node_count()) return internal_error("path references missing node");
      nodes[at] = entry->node;
      if (entry->is_start()) return {};
      if (entry->edge >= repo_.edge_count()) return internal_error("path references missing edge");
      edges[at - 1] = entry->edge;
    }
  }

  const Repo& repo_;
  const K& kernel_;
  F state_fn_;
  bool prefetch_;
};

}  // namespace quorvin
