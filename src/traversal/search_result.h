#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/graph_id.h"
#include "graph/path_ids.h"
#include "traversal/search_stats.h"
#include "value/state_value.h"
#include "value/value.h"

namespace quorvin {

// One result path. Its IDs borrow the graph (PathIds), so a path must not outlive the
// graph it came from.
template <class S>
struct GraphPath {
  PathIds ids;
  S state;
  // When asked for: one state per node, the initial state first, the last equal to `state`.
  std::optional<std::vector<S>> intermediate_states;

  IdList nodes() const { return ids.nodes(); }  // start node first; one more than edges
  IdList edges() const { return ids.edges(); }
};

template <class S>
struct SearchResult {
  std::vector<GraphPath<S>> paths;  // in emission order
  SearchStats stats;

  // The same result with every state (final and intermediate) converted by `f`, path by
  // path; the first failure drops everything and is returned.
  template <class F>
  auto try_map_state(F&& f) && -> Result<SearchResult<typename std::invoke_result_t<F&, S&&>::value_type>> {
    using T = typename std::invoke_result_t<F&, S&&>::value_type;
    SearchResult<T> out;
    out.stats = stats;
    out.paths.reserve(paths.size());
    for (GraphPath<S>& path : paths) {
      GraphPath<T> mapped{std::move(path.ids), {}, std::nullopt};
      QV_ASSIGN_OR_RETURN(mapped.state, f(std::move(path.state)));
      if (path.intermediate_states) {
        mapped.intermediate_states.emplace();
        mapped.intermediate_states->reserve(path.intermediate_states->size());
        for (S& state : *path.intermediate_states) {
          QV_ASSIGN_OR_RETURN(T converted, f(std::move(state)));
          mapped.intermediate_states->push_back(std::move(converted));
        }
      }
      out.paths.push_back(std::move(mapped));
    }
    return out;
  }
};

// A result path that owns its IDs, for results that outlive the graph's ID strings.
struct OwnedGraphPath {
  std::vector<OwnedGraphId> nodes;
  std::vector<OwnedGraphId> edges;
  StateFields state;
  std::optional<std::vector<StateFields>> intermediate_states;
};

struct OwnedSearchResult {
  std::vector<OwnedGraphPath> paths;
  SearchStats stats;
};

// Copies the IDs of a path out of the graph's storage.
inline OwnedGraphPath to_owned(GraphPath<StateFields> path) {
  OwnedGraphPath owned;
  owned.nodes.reserve(path.nodes().size());
  path.nodes().for_each([&](GraphId id) { owned.nodes.push_back(id.into_owned()); });
  owned.edges.reserve(path.edges().size());
  path.edges().for_each([&](GraphId id) { owned.edges.push_back(id.into_owned()); });
  owned.state = std::move(path.state);
  owned.intermediate_states = std::move(path.intermediate_states);
  return owned;
}

}  // namespace quorvin
