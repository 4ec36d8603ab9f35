/*
 * Builds test graphs from Arrow record batches. named_graph turns string node names and NamedEdge
 * rows into a node table with an "id" column and an edge table with "id", "src", "dest" and "w"
 * columns. int_graph builds the same tables with UInt64 columns. random_graph draws edge endpoints
 * from a seeded generator and passes them to int_graph. All three go through build, which turns a
 * failed Graph::from_tables result into an exception. ids and int_ids wrap names or numbers as
 * OwnedGraphId values.
 */
#include "search_fixture.h"

#include <map>
#include <random>

#include <arrow/array.h>

#include "test_util/arrow_batches.h"

namespace quorvin::testing {

namespace {

// Throws std::runtime_error with the error's text when the tables are rejected, so callers only
// ever get a built graph.
std::shared_ptr<Graph> build(BatchPtr nodes, BatchPtr edges) {
  auto graph = Graph::from_tables(std::move(nodes), std::move(edges));
  if (!graph) throw std::runtime_error(graph.error().to_string());
  return *graph;
}

}  // namespace

std::shared_ptr<Graph> named_graph(const std::vector<std::string>& nodes, const std::vector<NamedEdge>& edges) {
  std::vector<std::optional<std::string>> node_ids(nodes.begin(), nodes.end());
  std::vector<std::optional<std::string>> edge_ids, srcs, dests;
  std::vector<std::optional<uint64_t>> weights;
  for (size_t i = 0; i < edges.size(); ++i) {
    // Edge IDs follow row order, so the third edge becomes "e2".
    edge_ids.push_back(std::string("e").append(std::to_string(i)));
    srcs.push_back(edges[i].src);
    dests.push_back(edges[i].dest);
    weights.push_back(edges[i].w);
  }
  return build(batch({{"id", strs(node_ids)}}),
               batch({{"id", strs(edge_ids)}, {"src", strs(srcs)}, {"dest", strs(dests)}, {"w", u64s(weights)}}));
}

std::shared_ptr<Graph> int_graph(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& edges) {
  std::vector<std::optional<uint64_t>> node_ids, edge_ids, srcs, dests, weights;
  for (uint32_t i = 0; i < n; ++i) node_ids.push_back(i);
  for (size_t j = 0; j < edges.size(); ++j) {
    edge_ids.push_back(j);
    srcs.push_back(edges[j].first);
    dests.push_back(edges[j].second);
    // Weights cycle 1,2,3,4,5,1,… by edge index, so edge 6 gets weight 2.
    weights.push_back(1 + j % 5);
  }
  return build(batch({{"id", u64s(node_ids)}}),
               batch({{"id", u64s(edge_ids)}, {"src", u64s(srcs)}, {"dest", u64s(dests)}, {"w", u64s(weights)}}));
}

std::shared_ptr<Graph> random_graph(uint32_t n, uint32_t m, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Each endpoint is drawn uniformly from 0..n-1 on its own, so self-loops and repeated pairs can
  // occur.
  std::uniform_int_distribution<uint32_t> pick(0, n - 1);
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t j = 0; j < m; ++j) edges.emplace_back(pick(rng), pick(rng));
  return int_graph(n, edges);
}

std::vector<OwnedGraphId> ids(const std::vector<std::string>& names) {
  std::vector<OwnedGraphId> out;
  for (const std::string& name : names) out.push_back(OwnedGraphId::Text(name));
  return out;
}

std::vector<OwnedGraphId> int_ids(const std::vector<uint64_t>& values) {
  std::vector<OwnedGraphId> out;
  for (uint64_t v : values) out.push_back(OwnedGraphId::Int(v));
  return out;
}

}  // namespace quorvin::testing
