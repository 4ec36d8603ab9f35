#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/result.h"
#include "graph/graph_id.h"
#include "traversal/engine/path_entry.h"
#include "traversal/payload_cache.h"
#include "traversal/search_result.h"
#include "traversal/transition.h"

namespace quorvin {

// What the cursors need from one kernel bound to one graph representation. Cursors are
// templates over their adapter, so a kernel's transition inlines into the edge loop;
// dynamic dispatch stays at the edges of the engine.
//
// `for_each_range(node, from, to, fn)` calls fn(edge, target) for the node's outgoing
// slots [from, to) in adjacency order while fn returns true.
template <class A>
concept SearchAdapter = requires(const A& adapter, const typename A::State& state,
                                 const Arena<typename A::State>& arena, const PathEntry<typename A::State>& leaf,
                                 const OwnedGraphId& id,
                                 std::span<const uint32_t> frontier, PayloadCache* cache, uint32_t node,
                                 bool (*fn)(uint32_t, uint32_t)) {
  typename A::State;
  typename A::Output;
  { A::kUsesPayloadCache } -> std::convertible_to<bool>;
  // Whether announce_frontier does anything; when not, cursors skip collecting frontiers.
  { A::kAnnouncesFrontier } -> std::convertible_to<bool>;
  { adapter.resolve_start(id) } -> std::same_as<std::optional<uint32_t>>;
  { adapter.initial_state() } -> std::same_as<typename A::State>;
  { adapter.node_count() } -> std::same_as<size_t>;
  { adapter.out_degree(node) } -> std::same_as<Result<size_t>>;
  { adapter.for_each_range(node, size_t{0}, size_t{0}, fn) } -> std::same_as<Status>;
  { adapter.announce_frontier(frontier) } -> std::same_as<Status>;
  { adapter.evaluate(state, node, node, node, cache) } -> std::same_as<Result<Transition<typename A::State>>>;
  // The path ending at `leaf`, whose ancestors are in the arena; the leaf itself need not be.
  { adapter.materialize(arena, leaf, true) } -> std::same_as<Result<GraphPath<typename A::Output>>>;
};

}  // namespace quorvin
