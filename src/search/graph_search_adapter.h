#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/result.h"
#include "graph/graph.h"
#include "traversal/edge_ctx.h"
#include "traversal/engine/path_entry.h"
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
  static constexpr size_t kPrefetchAhead = 4;

  GraphSearchAdapter(const Graph& graph, const K& kernel, F state_fn)
      : repo_(graph.repo()), kernel_(kernel), state_fn_(std::move(state_fn)) {}
  // The adapter only borrows its kernel: a temporary would be gone before the search runs.
  GraphSearchAdapter(const Graph& graph, const K&& kernel, F state_fn) = delete;

  std::optional<uint32_t> resolve_start(const OwnedGraphId& id) const { return repo_.internal_node(id.view()); }
  State initial_state() const { return kernel_.initial_state(); }
  size_t node_count() const { return repo_.node_count(); }
  Result<size_t> out_degree(uint32_t node) const { return repo_.outgoing_slice(node).edge_ids.size(); }

  // Inlined into the cursor's walk, so what fn counts stays in registers.
  template <class Fn>
  [[gnu::always_inline]] Status for_each_range(uint32_t node, size_t from, size_t to, Fn&& fn) const {
    const OutgoingSlice slice = repo_.outgoing_slice(node);
    if (from > to || to > slice.edge_ids.size()) return internal_error("edge range within the node's edges");
    const uint32_t* edges = slice.edge_ids.data();
    const uint32_t* targets = slice.targets.data();
    // A few slots ahead, ask for what evaluating and then growing that slot will read:
    // the kernel's payload cells and the target's own CSR slots. Both are random
    // accesses that would otherwise stall the walk one after another. A range resumed
    // part-way had its next slots asked for by the walk that stopped there.
    const size_t ahead_end = from == 0 ? std::min(to, kPrefetchAhead) : from;
    for (size_t i = from; i < ahead_end; ++i) prefetch_slot(node, targets[i], edges[i]);
    for (size_t i = from; i < to; ++i) {
      if (i + kPrefetchAhead < to) prefetch_slot(node, targets[i + kPrefetchAhead], edges[i + kPrefetchAhead]);
      if (!fn(edges[i], targets[i])) break;
    }
    return {};
  }

  Status announce_frontier(std::span<const uint32_t>) const { return {}; }

  [[gnu::always_inline]] Result<Transition<State>> evaluate(const State& state, uint32_t source, uint32_t target,
                                                            uint32_t edge, PayloadCache* cache) const {
    if (cache == nullptr) return internal_error("initialized cache");
    return kernel_.transition(EdgeCtx<State>{repo_, state, *cache, source, target, edge});
  }

  Result<GraphPath<Output>> materialize(const Arena<State>& arena, const PathEntry<State>& leaf,
                                       bool intermediate) const {
    GraphPath<Output> path;
    QV_ASSIGN_OR_RETURN(path.state, state_fn_(leaf.state));
    QV_RETURN_IF_ERROR(std::visit([&](const auto& identity) { return path_ids(identity, arena, leaf, path); },
                                  repo_.identity()));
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
  // The external IDs of the path ending at `leaf`, written start first into lists sized
  // once. The kind of the graph's IDs is chosen once per path, not once per ID.
  template <class Identity>
  Status path_ids(const Identity& identity, const Arena<State>& arena, const PathEntry<State>& leaf,
                  GraphPath<Output>& path) const {
    const size_t depth = leaf.depth;
    path.nodes.assign(depth + 1, GraphId::Int(0));
    path.edges.assign(depth, GraphId::Int(0));
    size_t at = depth;
    for (const PathEntry<State>* entry = &leaf;; entry = &arena[entry->parent], --at) {
      if (entry->node >= repo_.node_count()) return internal_error("path references missing node");
      path.nodes[at] = node_id(identity, entry->node);
      if (entry->is_start()) return {};
      if (entry->edge >= repo_.edge_count()) return internal_error("path references missing edge");
      path.edges[at - 1] = edge_id(identity, entry->edge);
    }
  }

  // `row` is below the node or edge count.
  static GraphId node_id(const DenseIdentity&, uint32_t row) { return GraphId::Int(row); }
  static GraphId edge_id(const DenseIdentity&, uint32_t row) { return GraphId::Int(row); }
  static GraphId node_id(const MappedU64Identity& identity, uint32_t row) {
    return GraphId::Int(identity.nodes.key(row));
  }
  static GraphId edge_id(const MappedU64Identity& identity, uint32_t row) {
    return GraphId::Int(identity.edges.key(row));
  }
  static GraphId node_id(const MappedTextIdentity& identity, uint32_t row) {
    return GraphId::Text(identity.nodes().key(row));
  }
  static GraphId edge_id(const MappedTextIdentity& identity, uint32_t row) {
    return GraphId::Text(identity.edges.key(row));
  }

  void prefetch_slot(uint32_t source, uint32_t target, uint32_t edge) const noexcept {
    if constexpr (requires { kernel_.prefetch(source, target, edge); }) kernel_.prefetch(source, target, edge);
    repo_.outgoing().prefetch_slots(target);
  }

  const Repo& repo_;
  const K& kernel_;
  F state_fn_;
};

}  // namespace quorvin
