#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/graph_id.h"
#include "graph/repo.h"
#include "kernels/native/state_encoder.h"
#include "kernels/native/typed_kernel.h"
#include "traversal/engine/path_entry.h"
#include "traversal/engine/search_adapter.h"
#include "traversal/payload_cache.h"
#include "traversal/search_result.h"
#include "traversal/transition.h"

namespace quorvin {

// The path ending at `leaf` (whose ancestors are in the arena) with external IDs and
// encoded states. Every path node's record is asked for, so a lazily reading store has
// materialised each one. IDs borrow the store's graph.
template <GraphStore Store, class State>
Result<GraphPath<StateFields>> materialize_path(const Store& store, const Arena<State>& arena,
                                                const PathEntry<State>& leaf, bool intermediate) {
  GraphPath<StateFields> path;
  const size_t depth = leaf.depth;
  // Node IDs, then edge IDs, each start first.
  std::vector<GraphId> ids(2 * depth + 1, GraphId::Int(0));
  QV_ASSIGN_OR_RETURN(path.state, encode_state(leaf.state));
  if (intermediate) path.intermediate_states.emplace().reserve(depth + 1);
  size_t at = depth;
  for (const PathEntry<State>* entry = &leaf;; entry = &arena[entry->parent], --at) {
    QV_RETURN_IF_ERROR(store.node(entry->node));
    QV_ASSIGN_OR_RETURN(std::optional<GraphId> node, store.external_node(entry->node));
    if (!node) return internal_error("path references missing node");
    ids[at] = *node;
    if (!entry->is_start()) {
      QV_RETURN_IF_ERROR(store.edge(entry->edge));
      QV_ASSIGN_OR_RETURN(std::optional<GraphId> edge, store.external_edge(entry->edge));
      if (!edge) return internal_error("path references missing edge");
      ids[depth + at] = *edge;
    }
    if (intermediate) {
      QV_ASSIGN_OR_RETURN(StateFields state, encode_state(entry->state));
      path.intermediate_states->push_back(std::move(state));
    }
    if (entry->is_start()) break;
  }
  path.ids = PathIds::values(std::move(ids), depth);
  if (intermediate) std::reverse(path.intermediate_states->begin(), path.intermediate_states->end());
  return path;
}

// The same path owning its IDs.
template <GraphStore Store, class State>
Result<OwnedGraphPath> materialize_owned(const Store& store, const Arena<State>& arena, const PathEntry<State>& leaf,
                                         bool intermediate) {
  QV_ASSIGN_OR_RETURN(GraphPath<StateFields> path, materialize_path(store, arena, leaf, intermediate));
  return to_owned(std::move(path));
}

// A kernel may adapt itself to one store before a search (for example to resolve an
// external ID once instead of comparing IDs per edge): `K prepare(const Store&) const`.
template <class K, class Store>
K prepared_for(const K& kernel, const Store& store) {
  if constexpr (requires { { kernel.prepare(store) } -> std::same_as<K>; }) {
    return kernel.prepare(store);
  } else {
    return kernel;
  }
}

// Runs typed kernel K over graph store Store. Holds the kernel as prepared for the
// store; borrows the store for one search or one batch. The store is the payload cache,
// so the cursor keeps none.
template <TypedKernel K, GraphStore Store>
  requires std::same_as<typename K::NodeRecord, typename Store::NodeRecord> &&
           std::same_as<typename K::EdgeRecord, typename Store::EdgeRecord>
class NativeSearchAdapter {
 public:
  using State = typename K::State;
  using Output = StateFields;
  static constexpr bool kUsesPayloadCache = false;
  static constexpr bool kAnnouncesFrontier = Store::kPrefetchesOutgoing;

  NativeSearchAdapter(const Store& store, const K& kernel) : store_(store), kernel_(prepared_for(kernel, store)) {}
  NativeSearchAdapter(const Store&& store, const K& kernel) = delete;

  // Neither store fails to look a node up; a failing one would find nothing.
  std::optional<uint32_t> resolve_start(const OwnedGraphId& id) const {
    auto node = store_.resolve_node(id.view());
    return node ? *node : std::nullopt;
  }
  State initial_state() const { return kernel_.initial_state(); }
  size_t node_count() const { return store_.dense_node_count().value_or(0); }
  Result<size_t> out_degree(uint32_t node) const {
    QV_ASSIGN_OR_RETURN(const Slots found, slots(node));
    return found.size();
  }

  // A node's slots in whichever form the store offers.
  struct CellSlots {
    std::span<const OutgoingEdge> cell;
    size_t size() const noexcept { return cell.size(); }
    uint32_t edge(size_t i) const noexcept { return cell[i].edge; }
    uint32_t target(size_t i) const noexcept { return cell[i].target; }
  };
  // A store whose topology is the graph's adjacency offers `outgoing_slots`: the slots of
  // `outgoing` as two arrays, read in place rather than copied into a cell per node.
  static constexpr bool kReadsArrays = requires(const Store& store) {
    { store.outgoing_slots(0u) } -> std::same_as<Result<OutgoingSlice>>;
  };
  using Slots = std::conditional_t<kReadsArrays, ArraySlots, CellSlots>;

  [[gnu::always_inline]] Result<Slots> slots(uint32_t node) const {
    if constexpr (kReadsArrays) {
      QV_ASSIGN_OR_RETURN(OutgoingSlice slice, store_.outgoing_slots(node));
      return ArraySlots(slice);
    } else {
      QV_ASSIGN_OR_RETURN(std::span<const OutgoingEdge> cell, store_.outgoing(node));
      return CellSlots{cell};
    }
  }

  // A store that holds its records in memory is asked for what the kernel and the cursor
  // will read at a slot a few slots ahead of the walk.
  [[gnu::always_inline]] void prefetch_slot(uint32_t, uint32_t edge, uint32_t target) const noexcept {
    if constexpr (requires { store_.prefetch_slot(edge, target); }) store_.prefetch_slot(edge, target);
  }

  Status announce_frontier(std::span<const uint32_t> nodes) const { return store_.prefetch_outgoing(nodes); }

  [[gnu::always_inline]] Result<Transition<State>> evaluate(const State& state, uint32_t source, uint32_t target,
                                                            uint32_t edge, PayloadCache*) const {
    return kernel_.transition(TypedEdgeCtx<Store, State>{store_, state, source, target, edge});
  }

  Result<GraphPath<StateFields>> materialize(const Arena<State>& arena, const PathEntry<State>& leaf,
                                             bool intermediate) const {
    return materialize_path(store_, arena, leaf, intermediate);
  }

 private:
  const Store& store_;
  K kernel_;
};

}  // namespace quorvin
