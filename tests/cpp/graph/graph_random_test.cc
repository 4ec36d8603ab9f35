// Many small random graphs, each checked against plain reference implementations that
// work on adjacency lists built straight from the edge list.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "graph/graph.h"
#include "test_util/graph_tables.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using U32s = std::vector<uint32_t>;

// Brute-force model of the graph. It builds outgoing lists in edge row order, and it builds
// incoming lists by scanning sources upward, which leaves each list sorted with no explicit sort.
struct Reference {
  uint32_t n;
  std::vector<U32s> out;  // targets per node, in edge row order
  std::vector<U32s> in;   // sources per node, by increasing source

  Reference(uint32_t nodes, const EdgeList& edges) : n(nodes), out(nodes), in(nodes) {
    for (const auto& [s, d] : edges) out[s].push_back(d);
    // Sources are visited in increasing order, which keeps each in[d] sorted; parallel edges add
    // repeated entries.
    for (uint32_t s = 0; s < n; ++s) {
      for (const uint32_t d : out[s]) in[d].push_back(s);
    }
  }

  // Level by level; a node joins the next level the first time it is seen.
  U32s bfs(uint32_t start, std::optional<size_t> max_depth) const {
    std::vector<bool> seen(n, false);
    U32s order{start}, level{start};
    seen[start] = true;
    // At most max_depth levels are added. Limit 0 returns only the start, and limit 2 adds the
    // nodes one and two hops away.
    for (size_t depth = 0; !level.empty() && (!max_depth || depth < *max_depth); ++depth) {
      U32s next;
      for (const uint32_t u : level) {
        for (const uint32_t v : out[u]) {
          if (!seen[v]) {
            seen[v] = true;
            next.push_back(v);
          }
        }
      }
      // Each new level is appended to the order in the sequence it was discovered, scanning the
      // current level's nodes and their out lists in row order.
      order.insert(order.end(), next.begin(), next.end());
      level = std::move(next);
    }
    return order;
  }

  // Recursive pre-order; a node is expanded only when first reached above the limit.
  U32s dfs(uint32_t start, std::optional<size_t> max_depth) const {
    std::vector<bool> seen(n, false);
    U32s order;
    // std::function lets the lambda call itself. The recursion depth stays below n, which is under
    // 300 in these tests.
    std::function<void(uint32_t, size_t)> visit = [&](uint32_t u, size_t depth) {
      seen[u] = true;
      order.push_back(u);
      // A node at the limit is recorded but not expanded. Because it is already marked seen, a
      // shorter route found later does not expand it either.
      if (max_depth && depth >= *max_depth) return;
      for (const uint32_t v : out[u]) {
        if (!seen[v]) visit(v, depth + 1);
      }
    };
    visit(start, 0);
    return order;
  }

  // Parent of each node = the node that first discovered it in breadth-first order.
  std::optional<U32s> shortest_path(uint32_t source, uint32_t target) const {
    std::vector<std::optional<uint32_t>> parent(n);
    std::vector<bool> seen(n, false);
    U32s queue{source};
    seen[source] = true;
    // The queue vector is also the visit list; head advances through it without popping.
    for (size_t head = 0; head < queue.size(); ++head) {
      for (const uint32_t v : out[queue[head]]) {
        if (!seen[v]) {
          seen[v] = true;
          parent[v] = queue[head];
          queue.push_back(v);
        }
      }
    }
    if (!seen[target]) return std::nullopt;
    U32s path{target};
    // Follows parents back from target. When source equals target the loop does not run, and the
    // path is just that one node.
    for (uint32_t v = target; v != source; v = *parent[v]) path.push_back(*parent[v]);
    std::reverse(path.begin(), path.end());
    return path;
  }

  std::vector<U32s> components() const {
    // Membership from union-find, independent of any traversal order.
    U32s root(n);
    std::iota(root.begin(), root.end(), 0u);
    // find compresses paths as it returns, pointing each node it passes through straight at the
    // final root.
    std::function<uint32_t(uint32_t)> find = [&](uint32_t v) { return root[v] == v ? v : root[v] = find(root[v]); };
    for (uint32_t s = 0; s < n; ++s) {
      // Each edge joins the roots of its two ends, regardless of direction.
      for (const uint32_t d : out[s]) root[find(s)] = find(d);
    }
    std::vector<bool> seen(n, false);
    std::vector<U32s> result;
    // Each component starts at the lowest unseen node, which gives the lowest-member order the
    // graph is expected to follow.
    for (uint32_t s = 0; s < n; ++s) {
      if (seen[s]) continue;
      U32s comp{s};
      seen[s] = true;
      for (size_t head = 0; head < comp.size(); ++head) {
        const uint32_t u = comp[head];
        // The traversal is breadth-first through comp, taking each node's outgoing list before its
        // incoming list.
        for (const auto* list : {&out[u], &in[u]}) {
          for (const uint32_t v : *list) {
            if (!seen[v]) {
              seen[v] = true;
              comp.push_back(v);
            }
          }
        }
      }
      U32s members;
      for (uint32_t v = 0; v < n; ++v) {
        if (find(v) == find(s)) members.push_back(v);
      }
      U32s sorted = comp;
      std::sort(sorted.begin(), sorted.end());
      // A mismatch here means the reference traversal is itself wrong, not the graph under test.
      EXPECT_EQ(sorted, members) << "reference traversal disagrees with union-find";
      result.push_back(std::move(comp));
    }
    return result;
  }
};

std::vector<OwnedGraphId> ids(IdScheme scheme, const U32s& nodes) {
  std::vector<OwnedGraphId> out;
  for (const uint32_t v : nodes) out.push_back(node_id(scheme, v));
  return out;
}

std::vector<uint64_t> ints(IdScheme scheme, const U32s& nodes) {
  std::vector<uint64_t> out;
  for (const uint32_t v : nodes) out.push_back(node_id(scheme, v).int_value());
  return out;
}

std::vector<OwnedGraphId> owned(const std::vector<GraphId>& list) {
  std::vector<OwnedGraphId> out;
  for (const auto& id : list) out.push_back(id.into_owned());
  return out;
}

void check_topology(const Repo& repo, const Reference& ref, const EdgeList& edges) {
  std::vector<U32s> edge_rows(ref.n);
  // For each source, edge_rows collects edge indices in row order; the slice's edge_ids must match
  // them exactly.
  for (uint32_t j = 0; j < edges.size(); ++j) edge_rows[edges[j].first].push_back(j);
  for (uint32_t v = 0; v < ref.n; ++v) {
    const auto slice = repo.outgoing_slice(v);
    EXPECT_EQ(U32s(slice.targets.begin(), slice.targets.end()), ref.out[v]) << "node " << v;
    EXPECT_EQ(U32s(slice.edge_ids.begin(), slice.edge_ids.end()), edge_rows[v]) << "node " << v;
    const auto sources = repo.incoming().sources_of(v);
    EXPECT_EQ(U32s(sources.begin(), sources.end()), ref.in[v]) << "node " << v;
    // The degree lists must equal the model's list lengths, and each total must be out plus in.
    EXPECT_EQ(repo.out_degrees()[v], ref.out[v].size());
    EXPECT_EQ(repo.in_degrees()[v], ref.in[v].size());
    EXPECT_EQ(repo.degrees()[v], ref.out[v].size() + ref.in[v].size());
  }
}

// Walks from each of `starts` and shortest paths from each of them to every node.
void check_graph(IdScheme scheme, const Graph& graph, const Reference& ref, const U32s& starts) {
  // Only text IDs rule out the integer methods.
  const bool ints_apply = scheme != IdScheme::kMappedText;
  for (const uint32_t s : starts) {
    const auto start = node_id(scheme, s);
    // The limits are none, 0, 1, 2 and 3, which cover the unbounded walk and each small cutoff.
    for (const std::optional<size_t> limit : {std::optional<size_t>(), std::optional<size_t>(0),
                                              std::optional<size_t>(1), std::optional<size_t>(2),
                                              std::optional<size_t>(3)}) {
      // A limit of -1 in the trace means no limit.
      SCOPED_TRACE(::testing::Message() << "start " << s << " limit " << (limit ? int(*limit) : -1));
      const U32s want_bfs = ref.bfs(s, limit);
      const U32s want_dfs = ref.dfs(s, limit);
      EXPECT_EQ(*graph.walk_breadth_first(s, limit), want_bfs);
      EXPECT_EQ(*graph.walk_depth_first(s, limit), want_dfs);
      auto bfs = graph.bfs(start, limit);
      auto dfs = graph.dfs(start, limit);
      ASSERT_TRUE(bfs.has_value() && dfs.has_value());
      EXPECT_EQ(owned(*bfs), ids(scheme, want_bfs));
      EXPECT_EQ(owned(*dfs), ids(scheme, want_dfs));
      if (ints_apply) {
        EXPECT_EQ(*graph.bfs_u64(start.int_value(), limit), std::optional(ints(scheme, want_bfs)));
        EXPECT_EQ(*graph.dfs_u64(start.int_value(), limit), std::optional(ints(scheme, want_dfs)));
      } else {
        // On a text graph any integer start must step aside, so 0 serves.
        EXPECT_FALSE(graph.bfs_u64(0, limit)->has_value());
      }
    }
    for (uint32_t t = 0; t < ref.n; ++t) {
      SCOPED_TRACE(::testing::Message() << "path " << s << " -> " << t);
      const auto want = ref.shortest_path(s, t);
      auto got = graph.shortest_path(start, node_id(scheme, t));
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(got->has_value(), want.has_value());
      if (want) {
        EXPECT_EQ(owned(**got), ids(scheme, *want));
      }
      if (!ints_apply) continue;
      // Every target is tried, so both kPath and kNoPath outcomes get checked against the model.
      auto fast = graph.shortest_path_u64(start.int_value(), node_id(scheme, t).int_value());
      ASSERT_TRUE(fast.has_value());
      EXPECT_EQ(fast->kind, want ? U64PathOutcome::Kind::kPath : U64PathOutcome::Kind::kNoPath);
      if (want) {
        EXPECT_EQ(fast->path, ints(scheme, *want));
      }
    }
  }
  const auto want_components = ref.components();
  auto components = graph.weakly_connected_components();
  ASSERT_TRUE(components.has_value());
  ASSERT_EQ(components->size(), want_components.size());
  for (size_t i = 0; i < want_components.size(); ++i) {
    EXPECT_EQ(owned((*components)[i]), ids(scheme, want_components[i]));
  }
  auto fast = graph.weakly_connected_components_u64();
  ASSERT_TRUE(fast.has_value());
  // The integer components are present exactly when the scheme uses integer IDs.
  ASSERT_EQ(fast->has_value(), ints_apply);
  if (ints_apply) {
    std::vector<std::vector<uint64_t>> want;
    for (const auto& c : want_components) want.push_back(ints(scheme, c));
    EXPECT_EQ(**fast, want);
  }
}

// Builds the graph under each ID scheme and checks it against the reference, stopping at
// the first scheme that fails: one broken graph tells the story.
void check_every_scheme(int round, uint32_t n, const EdgeList& edges, const Reference& ref, const U32s& starts) {
  for (const auto scheme : {IdScheme::kDense, IdScheme::kMappedU64, IdScheme::kMappedText}) {
    SCOPED_TRACE(::testing::Message() << "round " << round << " " << scheme_name(scheme) << " n=" << n
                                      << " m=" << edges.size());
    const auto tables = graph_tables(scheme, n, edges);
    auto graph = Graph::from_tables(tables.nodes, tables.edges);
    ASSERT_TRUE(graph.has_value()) << graph.error().to_string();
    check_topology((*graph)->repo(), ref, edges);
    check_graph(scheme, **graph, ref, starts);
    // An ASSERT failure inside a helper returns only from that helper. This HasFailure check is
    // what actually ends the loop.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(GraphRandomTest, MatchesReferenceOnSmallGraphs) {
  // A fixed seed makes every round reproducible, and the round number in the trace identifies the
  // failing graph.
  std::mt19937 rng(20241212);
  for (int round = 0; round < 300; ++round) {
    // n runs from 1 to 10. m runs from 0 to 3n, so for example n = 4 allows up to 12 edges.
    const uint32_t n = 1 + rng() % 10;
    // Sparse and dense graphs alike, with self-loops and parallel edges left in.
    const uint32_t m = rng() % (3 * n + 1);
    EdgeList edges;
    for (uint32_t j = 0; j < m; ++j) edges.emplace_back(rng() % n, rng() % n);
    const Reference ref(n, edges);
    U32s every_node(n);
    std::iota(every_node.begin(), every_node.end(), 0u);
    check_every_scheme(round, n, edges, ref, every_node);
    // Stop at the first failing round so one fault does not repeat across hundreds of graphs.
    if (::testing::Test::HasFailure()) return;
  }
}

// Larger graphs, whose rows span many ID-lookup batches: a few starts each.
TEST(GraphRandomTest, MatchesReferenceOnLargerGraphs) {
  std::mt19937 rng(99);
  for (int round = 0; round < 12; ++round) {
    // n runs from 50 to 299, and m stays below 4n.
    const uint32_t n = 50 + rng() % 250;
    const uint32_t m = rng() % (4 * n);
    EdgeList edges;
    for (uint32_t j = 0; j < m; ++j) {
      // Mostly local edges, so that walks have depth as well as breadth.
      const uint32_t s = rng() % n;
      // One edge in four can go to any node. The rest go 1 to 5 nodes ahead, wrapping modulo n;
      // for example, s = n-2 with a step of 3 lands on node 1.
      const uint32_t d = rng() % 4 == 0 ? rng() % n : (s + 1 + rng() % 5) % n;
      edges.emplace_back(s, d);
    }
    const Reference ref(n, edges);
    // The starts are the first and last nodes plus three random ones. A repeated start just checks
    // the same walks again.
    U32s starts = {0, n - 1};
    for (int i = 0; i < 3; ++i) starts.push_back(rng() % n);
    check_every_scheme(round, n, edges, ref, starts);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorvin
