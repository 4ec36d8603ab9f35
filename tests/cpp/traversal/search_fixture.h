#pragma once

// Small named graphs, test kernels and helpers that run searches and show their paths as
// text ("a-b-t").

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "search/graph_search_adapter.h"
#include "traversal/edge_ctx.h"
#include "traversal/engine/graph_cursor.h"
#include "traversal/transition.h"

namespace quorvin::testing {

struct NamedEdge {
  std::string src;
  std::string dest;
  uint64_t w = 1;
};

// String node IDs as listed; edge i gets the ID "e{i}" and a UInt64 payload column "w".
std::shared_ptr<Graph> named_graph(const std::vector<std::string>& nodes, const std::vector<NamedEdge>& edges);
// Dense integer IDs 0..n-1 and edges in row order, with "w" cycling through 1..5.
std::shared_ptr<Graph> int_graph(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges);
// A seeded random graph with `n` nodes and `m` edges.
std::shared_ptr<Graph> random_graph(uint32_t n, uint32_t m, uint64_t seed);

std::vector<OwnedGraphId> ids(const std::vector<std::string>& names);
std::vector<OwnedGraphId> int_ids(const std::vector<uint64_t>& values);

// Stops where the edge reaches one of `targets`, continues everywhere else.
struct StopAtKernel {
  using State = uint64_t;  // edges on the path
  std::set<uint32_t> targets;
  State initial_state() const { return 0; }
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    if (targets.count(ctx.target)) return Transition<State>::stop(ctx.state + 1);
    return Transition<State>::proceed(ctx.state + 1);
  }
};

struct ContinueKernel {
  using State = uint64_t;
  State initial_state() const { return 0; }
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    return Transition<State>::proceed(ctx.state + 1);
  }
};

struct StopKernel {
  using State = uint64_t;
  State initial_state() const { return 0; }
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    return Transition<State>::stop(ctx.state + 1);
  }
};

// Sums "w" along the path: rejects edges beyond the budget, stops at targets, and fails
// with "boom" on the edge `fail_edge` when set.
struct BudgetKernel {
  using State = uint64_t;
  uint64_t budget = 0;
  std::set<uint32_t> targets;
  std::optional<uint32_t> fail_edge = std::nullopt;
  State initial_state() const { return 0; }
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    if (fail_edge && ctx.edge == *fail_edge) return make_error("boom");
    QV_ASSIGN_OR_RETURN(std::optional<uint64_t> w, ctx.edge_u64("w"));
    const uint64_t spent = ctx.state + w.value_or(0);
    if (spent > budget) return Transition<State>::reject();
    if (targets.count(ctx.target)) return Transition<State>::stop(spent);
    return Transition<State>::proceed(spent);
  }
};

template <class K>
auto adapter_for(const Graph& graph, const K& kernel) {
  auto copy = [](const typename K::State& s) -> Result<typename K::State> { return s; };
  return GraphSearchAdapter<K, decltype(copy)>(graph, kernel, copy);
}

// "a-b-t" for every path, in order.
template <class S>
std::vector<std::string> path_texts(const std::vector<GraphPath<S>>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::string text;
    for (const GraphId node : path.nodes()) {
      if (!text.empty()) text += '-';
      text += node.is_text() ? std::string(node.text_value()) : std::to_string(node.int_value());
    }
    out.push_back(text);
  }
  return out;
}

// Drains any cursor in batches of `batch`, checking that no batch is empty or too long.
template <class C, class A>
Result<SearchResult<typename A::Output>> drain_in_batches(C& cursor, const A& adapter, size_t batch) {
  SearchResult<typename A::Output> result;
  for (;;) {
    QV_ASSIGN_OR_RETURN(auto paths, cursor.next_batch(adapter, batch));
    if (!paths) break;
    if (paths->empty() || paths->size() > batch) return internal_error("batch size out of range");
    for (auto& path : *paths) result.paths.push_back(std::move(path));
  }
  result.stats = cursor.stats();
  return result;
}

}  // namespace quorvin::testing
