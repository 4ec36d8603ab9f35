#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/result.h"
#include "graph/graph_id.h"
#include "graph/repo.h"
#include "traversal/engine/path_entry.h"
#include "traversal/payload_cache.h"
#include "traversal/search_result.h"
#include "traversal/transition.h"

namespace quorvin {

// A node's outgoing slots read in place from the graph's adjacency arrays: two pointers
// and a count, small enough to live in a depth-first frame so that resuming a node's
// edges never looks its adjacency up again.
struct ArraySlots {
  const uint32_t* edges = nullptr;
  const uint32_t* targets = nullptr;
  size_t count = 0;

  ArraySlots() = default;
  explicit ArraySlots(const OutgoingSlice& slice)
      : edges(slice.edge_ids.data()), targets(slice.targets.data()), count(slice.edge_ids.size()) {}
  size_t size() const noexcept { return count; }
  uint32_t edge(size_t i) const noexcept { return edges[i]; }
  uint32_t target(size_t i) const noexcept { return targets[i]; }
};

template <class S>
concept SlotRange = std::default_initializable<S> && std::copyable<S> && requires(const S& slots, size_t i) {
  { slots.size() } -> std::same_as<size_t>;
  { slots.edge(i) } -> std::same_as<uint32_t>;
  { slots.target(i) } -> std::same_as<uint32_t>;
};

// What the cursors need from one kernel bound to one graph representation. Cursors are
// templates over their adapter, so a kernel's transition inlines into the edge loop;
// dynamic dispatch stays at the edges of the engine.
//
// `slots(node)` gives the node's outgoing slots in adjacency order (`Slots`);
// `prefetch_slot(source, edge, target)` asks for what evaluating that slot of `source`
// and then growing its target will read, a few slots before the walk gets there.
template <class A>
concept SearchAdapter = requires(const A& adapter, const typename A::State& state,
                                 const Arena<typename A::State>& arena, const PathEntry<typename A::State>& leaf,
                                 const OwnedGraphId& id,
                                 std::span<const uint32_t> frontier, PayloadCache* cache, uint32_t node) {
  typename A::State;
  typename A::Output;
  requires SlotRange<typename A::Slots>;
  { A::kUsesPayloadCache } -> std::convertible_to<bool>;
  // Whether announce_frontier does anything; when not, cursors skip collecting frontiers.
  { A::kAnnouncesFrontier } -> std::convertible_to<bool>;
  { adapter.resolve_start(id) } -> std::same_as<std::optional<uint32_t>>;
  { adapter.initial_state() } -> std::same_as<typename A::State>;
  { adapter.node_count() } -> std::same_as<size_t>;
  { adapter.out_degree(node) } -> std::same_as<Result<size_t>>;
  { adapter.slots(node) } -> std::same_as<Result<typename A::Slots>>;
  { adapter.prefetch_slot(node, node, node) } -> std::same_as<void>;
  { adapter.announce_frontier(frontier) } -> std::same_as<Status>;
  { adapter.evaluate(state, node, node, node, cache) } -> std::same_as<Result<Transition<typename A::State>>>;
  // The path ending at `leaf`, whose ancestors are in the arena; the leaf itself need not be.
  { adapter.materialize(arena, leaf, true) } -> std::same_as<Result<GraphPath<typename A::Output>>>;
};

// Slots ahead of the walk whose reads are asked for early: random accesses (the kernel's
// payload cells, the target's own adjacency) that would otherwise stall the walk one
// after another.
inline constexpr size_t kPrefetchAhead = 4;

// The first slots of a walk over [from, to): a range resumed part-way had its next slots
// asked for by the walk that stopped there.
template <class A>
[[gnu::always_inline]] inline void prefetch_walk_start(const A& adapter, uint32_t source,
                                                       const typename A::Slots& slots, size_t from, size_t to) {
  const size_t ahead_end = from == 0 ? std::min(to, kPrefetchAhead) : from;
  for (size_t i = from; i < ahead_end; ++i) adapter.prefetch_slot(source, slots.edge(i), slots.target(i));
}

// The slot kPrefetchAhead after slot i, when the walk will get there.
template <class A>
[[gnu::always_inline]] inline void prefetch_ahead(const A& adapter, uint32_t source, const typename A::Slots& slots,
                                                  size_t i, size_t to) {
  const size_t ahead = i + kPrefetchAhead;
  if (ahead < to) adapter.prefetch_slot(source, slots.edge(ahead), slots.target(ahead));
}

// One candidate edge's answer as the edge scan reads it: whether evaluating it failed,
// else whether the kernel rejected the edge or stops there; then the transition or the
// error, taken once. This one wraps a kernel's Result<Transition>; an evaluator may
// answer with any type of the same shape, as one that can reject an edge without
// building a transition does.
template <class S>
class EdgeAnswer {
 public:
  // The answer of adapter.evaluate(args...), built where it lands.
  template <class A, class... Args>
  [[gnu::always_inline]] explicit EdgeAnswer(const A& adapter, Args&&... args)
      : result_(adapter.evaluate(std::forward<Args>(args)...)) {}

  bool failed() const noexcept { return !result_; }
  // These two only when not failed.
  bool rejected() const noexcept { return result_->rejected(); }
  bool stops() const noexcept { return result_->stops(); }
  Transition<S>&& take() && { return std::move(*result_); }
  Error take_error() && { return std::move(result_).error(); }

 private:
  Result<Transition<S>> result_;
};

// Evaluates the edges out of one node by the adapter's `evaluate`, edge by edge.
template <class A>
struct EdgeByEdge {
  const A& adapter;
  const typename A::State& state;
  uint32_t source;
  PayloadCache* cache;

  [[gnu::always_inline]] EdgeAnswer<typename A::State> operator()(uint32_t target, uint32_t edge) const {
    return EdgeAnswer<typename A::State>(adapter, state, source, target, edge, cache);
  }
};

// What evaluates the edges out of one node, called with (target, edge) for each and
// answering as EdgeAnswer does: the adapter's `edges_from(state, source, cache)` where it
// offers one, for a kernel that sets up once per node what its evaluation needs;
// otherwise EdgeByEdge.
template <class A>
[[gnu::always_inline]] inline auto edge_evaluator(const A& adapter, const typename A::State& state, uint32_t source,
                                                  PayloadCache* cache) {
  if constexpr (requires { adapter.edges_from(state, source, cache); }) {
    return adapter.edges_from(state, source, cache);
  } else {
    return EdgeByEdge<A>{adapter, state, source, cache};
  }
}

}  // namespace quorvin
