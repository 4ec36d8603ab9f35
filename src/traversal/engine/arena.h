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
    out.queue.push_back(out.arena.size() - 1);
  }
  out.stats.start_nodes = n;
  out.stats.path_entries = n;
  return out;
}

// Evaluates one candidate edge from the path ending at `parent`: the revisit check, then
// the kernel. Only reads the arena, so a parallel pass runs many of these at once; the
// statistics and the cache are the caller's own.
template <class A>
Result<std::optional<EdgeEval<typename A::State>>> eval_arena_edge(const A& adapter,
                                                                  const Arena<typename A::State>& arena,
                                                                  size_t parent, uint32_t edge, uint32_t target,
                                                                  const RunConfig& config, SearchStats& stats,
                                                                  PayloadCache* cache) {
  const auto& from = arena[parent];
  if (visits_exhausted(arena, parent, target, config.max_visits_per_node)) {
    ++stats.skipped_revisits;
    return std::nullopt;
  }
  ++stats.evaluated_edges;
  QV_ASSIGN_OR_RETURN(auto transition, adapter.evaluate(from.state, from.node, target, edge, cache));
  if (transition.rejected()) {
    ++stats.rejected_edges;
    return std::nullopt;
  }
  return EdgeEval<typename A::State>{std::move(transition.state), edge, target, transition.stops()};
}

}  // namespace quorvin
