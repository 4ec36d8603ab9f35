/*
 * Builds the first level of a breadth-first search: each start node resolves through the adapter
 * into a start entry with the adapter's initial state, goes into an arena, and has its arena index
 * queued. The statistics record the start count.
 */
#pragma once

#include <deque>
#include <optional>

#include "common/result.h"
#include "graph/graph_id.h"
#include "traversal/engine/path_entry.h"
#include "traversal/engine/search_adapter.h"
#include "traversal/run_options.h"
#include "traversal/search_stats.h"

namespace quorvin {

template <class A>
Result<PathEntry<typename A::State>> make_start_entry(const A& adapter, const OwnedGraphId& id) {
  std::optional<uint32_t> node = adapter.resolve_start(id);
  // A node the adapter cannot resolve becomes an error that names its id.
  if (!node) return make_error("unknown start node {}", id.view());
  return start_entry(*node, adapter.initial_state());
}

template <class S>
struct InitialArena {
  Arena<S> arena;
  std::deque<size_t> queue;
  SearchStats stats;
};

// A breadth-first search's first level: one start entry per start node, in order. One
// unknown start node fails the whole call.
template <class A>
Result<InitialArena<typename A::State>> initial_arena(const A& adapter, const RunConfig& config) {
  InitialArena<typename A::State> out;
  const size_t n = config.start_nodes.size();
  for (const OwnedGraphId& id : config.start_nodes) {
    QV_ASSIGN_OR_RETURN(auto entry, make_start_entry(adapter, id));
    out.arena.push_back(std::move(entry));
    // The index of the entry just appended, so queue order matches start order.
    out.queue.push_back(out.arena.size() - 1);
  }
  // Reached only when every start node resolved, so both counts equal the list's length.
  out.stats.start_nodes = n;
  out.stats.path_entries = n;
  return out;
}

}  // namespace quorvin
