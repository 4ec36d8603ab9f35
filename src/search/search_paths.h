#pragma once

#include "graph/graph.h"
#include "search/graph_search_adapter.h"
#include "traversal/engine/graph_cursor.h"
#include "traversal/run_options.h"

namespace quorvin {

// A whole search of a compiled kernel over the in-memory graph; the result keeps the
// kernel's own state type.
template <class K>
Result<SearchResult<typename K::State>> search_paths_with(const Graph& graph, const K& kernel, RunOptions options) {
  auto copy_state = [](const typename K::State& state) -> Result<typename K::State> { return state; };
  GraphSearchAdapter adapter(graph, kernel, copy_state);
  return search(adapter, std::move(options));
}

}  // namespace quorvin
