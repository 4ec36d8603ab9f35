/*
 * Runs table-driven checks of Graph's breadth-first and depth-first walks, shortest paths,
 * unknown-ID errors and weakly connected components under all three ID schemes. Each case gives
 * its expected node orders as internal numbers. The helpers map those numbers to the external IDs
 * a scheme assigns, either as owned IDs or as plain integers, so every scheme must produce the
 * same orders once mapped. The internal walks, the ID-based methods and, for integer schemes, the
 * _u64 variants are all compared against those orders. Some tests also check which operations
 * build the incoming CSR and which leave it unbuilt.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "test_util/graph_tables.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using U32s = std::vector<uint32_t>;
using U64s = std::vector<uint64_t>;

// kMappedText is the only scheme with text IDs; is_int below leaves it out of the integer checks.
constexpr IdScheme kAllSchemes[] = {IdScheme::kDense, IdScheme::kMappedU64, IdScheme::kMappedText};

// Builds the tables and the Graph. On failure it records the error without aborting and returns
// null, so the caller's ASSERT_TRUE stops the case.
std::shared_ptr<Graph> graph_of(IdScheme scheme, uint32_t n, const EdgeList& edges) {
  auto tables = graph_tables(scheme, n, edges);
  auto graph = Graph::from_tables(tables.nodes, tables.edges);
  if (!graph) ADD_FAILURE() << graph.error().to_string();
  return graph ? *graph : nullptr;
}

// External IDs of internal nodes, as the general operations return them.
std::vector<OwnedGraphId> ids(IdScheme scheme, const U32s& nodes) {
  std::vector<OwnedGraphId> out;
  for (const uint32_t v : nodes) out.push_back(node_id(scheme, v));
  return out;
}

// Integer form of each node's external ID. Callers use it only where is_int holds.
U64s ints(IdScheme scheme, const U32s& nodes) {
  U64s out;
  for (const uint32_t v : nodes) out.push_back(node_id(scheme, v).int_value());
  return out;
}

// Copies borrowed GraphIds into OwnedGraphIds so that results can be compared with the output of
// ids().
std::vector<OwnedGraphId> owned(const std::vector<GraphId>& list) {
  std::vector<OwnedGraphId> out;
  for (const auto& id : list) out.push_back(id.into_owned());
  return out;
}

bool is_int(IdScheme scheme) { return scheme != IdScheme::kMappedText; }

// max_depth is the hop limit given to both walks. bfs and dfs are the expected visit orders, in
// internal node numbers.
struct WalkCase {
  std::string name;
  uint32_t n;
  EdgeList edges;
  uint32_t start;
  std::optional<size_t> max_depth;
  U32s bfs;
  U32s dfs;
};

TEST(GraphWalkTest, BreadthAndDepthFirstOrders) {
  const EdgeList diamond = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
  // With limit 2, depth-first goes 0->1->2 and reaches 2 at depth 2, where it does not expand it.
  // The shortcut 0->2 then finds 2 already seen, so node 3 never appears. Breadth-first reaches 2
  // at depth 1 and 3 at depth 2.
  const EdgeList chain_with_shortcut = {{0, 1}, {1, 2}, {2, 3}, {0, 2}};
  // Neighbours are taken in edge row order. So in the slot-order case, node 3 comes before node 1
  // from node 0, and depth-first finishes 3's branch (reaching 2) before it visits 1.
  const std::vector<WalkCase> cases = {
      {"diamond", 4, diamond, 0, std::nullopt, {0, 1, 2, 3}, {0, 1, 3, 2}},
      {"diamond, max depth 1", 4, diamond, 0, 1, {0, 1, 2}, {0, 1, 2}},
      {"diamond, max depth 0", 4, diamond, 0, 0, {0}, {0}},
      {"diamond, max depth beyond the graph", 4, diamond, 0, 10, {0, 1, 2, 3}, {0, 1, 3, 2}},
      {"diamond from a sink", 4, diamond, 3, std::nullopt, {3}, {3}},
      {"diamond from the middle", 4, diamond, 2, std::nullopt, {2, 3}, {2, 3}},
      {"two-cycle", 2, {{0, 1}, {1, 0}}, 0, std::nullopt, {0, 1}, {0, 1}},
      {"self-loop", 2, {{0, 0}, {0, 1}}, 0, std::nullopt, {0, 1}, {0, 1}},
      {"depth-first keeps the depth of the first pop", 4, chain_with_shortcut, 0, 2, {0, 1, 2, 3}, {0, 1, 2}},
      {"same without a limit", 4, chain_with_shortcut, 0, std::nullopt, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"slot order, not ID order", 4, {{0, 3}, {0, 1}, {3, 2}, {1, 2}}, 0, std::nullopt, {0, 3, 1, 2},
       {0, 3, 2, 1}},
      {"parallel edges", 3, {{0, 2}, {0, 2}, {0, 1}}, 0, std::nullopt, {0, 2, 1}, {0, 2, 1}},
      {"edges point one way only", 3, {{1, 0}, {2, 1}}, 0, std::nullopt, {0}, {0}},
      {"deep dfs before wide bfs", 6, {{0, 1}, {0, 2}, {1, 3}, {3, 4}, {2, 5}}, 0, std::nullopt,
       {0, 1, 2, 3, 5, 4}, {0, 1, 3, 4, 2, 5}},
      {"a later route does not revisit", 4, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 1}}, 0, std::nullopt,
       {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const auto scheme : kAllSchemes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(scheme_name(scheme) + ": " + c.name);
      auto graph = graph_of(scheme, c.n, c.edges);
      ASSERT_TRUE(graph);
      // The internal walks take node numbers directly. Their results are dereferenced because
      // every start here is in range.
      EXPECT_EQ(*graph->walk_breadth_first(c.start, c.max_depth), c.bfs);
      EXPECT_EQ(*graph->walk_depth_first(c.start, c.max_depth), c.dfs);
      // The ID-based methods get the same start node, given as this scheme's external ID.
      const auto start = node_id(scheme, c.start);
      auto bfs = graph->bfs(start, c.max_depth);
      auto dfs = graph->dfs(start, c.max_depth);
      ASSERT_TRUE(bfs.has_value()) << bfs.error().to_string();
      ASSERT_TRUE(dfs.has_value()) << dfs.error().to_string();
      EXPECT_EQ(owned(*bfs), ids(scheme, c.bfs));
      EXPECT_EQ(owned(*dfs), ids(scheme, c.dfs));
      if (is_int(scheme)) {
        // The outer layer is dereferenced, and the inner optional must hold the mapped integer
        // list.
        EXPECT_EQ(*graph->bfs_u64(start.int_value(), c.max_depth), std::optional<U64s>(ints(scheme, c.bfs)));
        EXPECT_EQ(*graph->dfs_u64(start.int_value(), c.max_depth), std::optional<U64s>(ints(scheme, c.dfs)));
      }
    }
  }
}

// path is nullopt when target cannot be reached from source; otherwise it is the expected node
// sequence, including both ends.
struct PathCase {
  std::string name;
  uint32_t n;
  EdgeList edges;
  uint32_t source;
  uint32_t target;
  std::optional<U32s> path;
};

TEST(GraphShortestPathTest, FewestEdgesFirstFound) {
  // In the first case, 0->2->3 and 0->1->3 both have two edges. The row for 0->2 comes first, so
  // that route wins, and swapping the rows in the next case flips the result.
  const std::vector<PathCase> cases = {
      {"first hop earlier in the edges table wins", 4, {{0, 2}, {0, 1}, {1, 3}, {2, 3}}, 0, 3, U32s{0, 2, 3}},
      {"same routes, rows swapped", 4, {{0, 1}, {0, 2}, {2, 3}, {1, 3}}, 0, 3, U32s{0, 1, 3}},
      {"fewer edges beat an earlier long route", 4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, 0, 3, U32s{0, 3}},
      {"direct edge", 2, {{0, 1}}, 0, 1, U32s{0, 1}},
      {"self without a self-loop", 3, {{0, 1}}, 1, 1, U32s{1}},
      {"self on a cycle", 2, {{0, 1}, {1, 0}}, 0, 0, U32s{0}},
      {"self on an isolated node", 1, {}, 0, 0, U32s{0}},
      {"unreachable", 3, {{0, 1}}, 0, 2, std::nullopt},
      {"against the edge direction", 2, {{0, 1}}, 1, 0, std::nullopt},
      {"around a cycle", 3, {{0, 1}, {1, 2}, {2, 0}}, 1, 0, U32s{1, 2, 0}},
      {"through a self-loop and parallel edges", 3, {{0, 0}, {0, 1}, {0, 1}, {1, 2}}, 0, 2, U32s{0, 1, 2}},
      {"longer chain", 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {2, 5}}, 0, 5, U32s{0, 1, 2, 5}},
  };
  for (const auto scheme : kAllSchemes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(scheme_name(scheme) + ": " + c.name);
      auto graph = graph_of(scheme, c.n, c.edges);
      ASSERT_TRUE(graph);
      const auto source = node_id(scheme, c.source);
      const auto target = node_id(scheme, c.target);
      auto path = graph->shortest_path(source, target);
      ASSERT_TRUE(path.has_value()) << path.error().to_string();
      // The outer result fails only for unknown IDs; the inner optional is empty when no path
      // exists.
      ASSERT_EQ(path->has_value(), c.path.has_value());
      if (c.path) {
        EXPECT_EQ(owned(**path), ids(scheme, *c.path));
      }
      if (!is_int(scheme)) {
        // On text graphs the integer method reports kNotApplicable whatever its arguments are, so
        // 0,0 serves and the rest of the case is skipped.
        auto fast = graph->shortest_path_u64(0, 0);
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(fast->kind, U64PathOutcome::Kind::kNotApplicable);
        continue;
      }
      // For integer schemes the fast method must agree with shortest_path, with kNoPath and an
      // empty list standing in for an absent path.
      auto fast = graph->shortest_path_u64(source.int_value(), target.int_value());
      ASSERT_TRUE(fast.has_value()) << fast.error().to_string();
      if (c.path) {
        EXPECT_EQ(fast->kind, U64PathOutcome::Kind::kPath);
        EXPECT_EQ(fast->path, ints(scheme, *c.path));
      } else {
        EXPECT_EQ(fast->kind, U64PathOutcome::Kind::kNoPath);
        EXPECT_TRUE(fast->path.empty());
      }
    }
  }
}

TEST(GraphShortestPathTest, IntegerFastPathIsNotApplicableForUnknownIds) {
  auto graph = graph_of(IdScheme::kMappedU64, 3, {{0, 1}});
  ASSERT_TRUE(graph);
  const uint64_t known = node_id(IdScheme::kMappedU64, 0).int_value();
  // Each pair has at least one end that the test treats as unknown to the graph. That gives
  // kNotApplicable, not kNoPath or an error.
  for (const auto& [source, target] : std::vector<std::pair<uint64_t, uint64_t>>{{known, 0}, {0, known}, {1, 2}}) {
    auto fast = graph->shortest_path_u64(source, target);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->kind, U64PathOutcome::Kind::kNotApplicable);
  }
  auto dense = graph_of(IdScheme::kDense, 3, {{0, 1}});
  ASSERT_TRUE(dense);
  // The dense graph has IDs 0 to 2, so 3 is past the end whether it is the source or the target.
  EXPECT_EQ(dense->shortest_path_u64(0, 3)->kind, U64PathOutcome::Kind::kNotApplicable);
  EXPECT_EQ(dense->shortest_path_u64(3, 0)->kind, U64PathOutcome::Kind::kNotApplicable);
}

TEST(GraphUnknownIdTest, MessagesNameTheIdInTextForm) {
  auto dense = graph_of(IdScheme::kDense, 3, {{0, 1}});
  auto mapped = graph_of(IdScheme::kMappedU64, 3, {{0, 1}});
  auto text = graph_of(IdScheme::kMappedText, 3, {{0, 1}});
  ASSERT_TRUE(dense && mapped && text);
  struct Case {
    std::string name;
    const Graph* graph;
    OwnedGraphId id;
    std::string expected;
  };
  // Integers print bare and text is quoted, so Int(3) and Text("1") give different messages.
  // Quotes, backslashes, tabs and newlines inside text appear as backslash escapes.
  const std::vector<Case> cases = {
      {"dense, past the end", dense.get(), OwnedGraphId::Int(3), "node id 3 is not present in the graph"},
      {"dense, text of a node number", dense.get(), OwnedGraphId::Text("1"),
       "node id \"1\" is not present in the graph"},
      {"mapped, internal number", mapped.get(), OwnedGraphId::Int(0), "node id 0 is not present in the graph"},
      {"mapped, largest integer", mapped.get(), OwnedGraphId::Int(18446744073709551615ULL),
       "node id 18446744073709551615 is not present in the graph"},
      {"text, integer", text.get(), OwnedGraphId::Int(7), "node id 7 is not present in the graph"},
      {"text, quotes and backslashes", text.get(), OwnedGraphId::Text("n\"1\\"),
       "node id \"n\\\"1\\\\\" is not present in the graph"},
      {"text, control characters", text.get(), OwnedGraphId::Text("a\tb\nc"),
       "node id \"a\\tb\\nc\" is not present in the graph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // bfs, dfs and shortest_path must all give the same message. dfs gets a depth limit to show
    // that the limit does not change the error.
    auto bfs = c.graph->bfs(c.id, std::nullopt);
    ASSERT_FALSE(bfs.has_value());
    EXPECT_EQ(bfs.error().to_string(), c.expected);
    auto dfs = c.graph->dfs(c.id, 2);
    ASSERT_FALSE(dfs.has_value());
    EXPECT_EQ(dfs.error().to_string(), c.expected);
    auto as_source = c.graph->shortest_path(c.id, c.id);
    ASSERT_FALSE(as_source.has_value());
    EXPECT_EQ(as_source.error().to_string(), c.expected);
  }

  // The source is resolved first; a known source leaves the target to be named.
  const auto known = node_id(IdScheme::kMappedText, 0);
  // With a known source, the error names the unknown target.
  auto target_unknown = text->shortest_path(known, OwnedGraphId::Text("zz"));
  ASSERT_FALSE(target_unknown.has_value());
  EXPECT_EQ(target_unknown.error().to_string(), "node id \"zz\" is not present in the graph");
  auto both_unknown = text->shortest_path(OwnedGraphId::Text("s"), OwnedGraphId::Text("t"));
  ASSERT_FALSE(both_unknown.has_value());
  EXPECT_EQ(both_unknown.error().to_string(), "node id \"s\" is not present in the graph");
}

TEST(GraphUnknownIdTest, IntegerFastPathsStepAsideForStringGraphsAndUnknownIds) {
  auto text = graph_of(IdScheme::kMappedText, 3, {{0, 1}});
  auto mapped = graph_of(IdScheme::kMappedU64, 3, {{0, 1}});
  ASSERT_TRUE(text && mapped);
  // Integer walks on a text graph succeed on the outer layer but leave the inner optional empty.
  EXPECT_FALSE(text->bfs_u64(0, std::nullopt)->has_value());
  EXPECT_FALSE(text->dfs_u64(0, std::nullopt)->has_value());
  // Components behave the same way: the outer result succeeds and the inner result is empty.
  auto components = text->weakly_connected_components_u64();
  ASSERT_TRUE(components.has_value());
  EXPECT_FALSE(components->has_value());
  // Materializing internal nodes as integers on a text graph fails outright, with the message
  // below.
  auto as_ints = text->materialize_nodes_u64({0});
  ASSERT_FALSE(as_ints.has_value());
  EXPECT_EQ(as_ints.error().to_string(), "internal node must map to u64 id");

  // The test treats integers 0 and 1 as absent from this mapping, so both walks step aside with an
  // empty inner result, with or without a limit.
  EXPECT_FALSE(mapped->bfs_u64(0, std::nullopt)->has_value());
  EXPECT_FALSE(mapped->dfs_u64(1, 3)->has_value());
}

// components lists each component's members in the order the traversal adds them, and the
// components themselves are in order of their lowest member.
struct ComponentCase {
  std::string name;
  uint32_t n;
  EdgeList edges;
  std::vector<U32s> components;
};

TEST(GraphComponentsTest, OrderedByLowestMemberThenDiscovery) {
  // In "outgoing before incoming", node 0 first adds its out-neighbour 3, then its in-neighbours 1
  // and 2 by increasing source, giving 0,3,1,2. In "breadth-first", 0 adds 1, 2 and 4 before node
  // 1 adds 3.
  const std::vector<ComponentCase> cases = {
      {"example", 5, {{2, 0}, {3, 4}}, {{0, 2}, {1}, {3, 4}}},
      {"only incoming edges", 3, {{1, 0}, {2, 0}}, {{0, 1, 2}}},
      {"outgoing before incoming", 4, {{2, 0}, {0, 3}, {1, 0}}, {{0, 3, 1, 2}}},
      {"incoming sources by increasing node", 4, {{3, 0}, {1, 0}, {2, 0}}, {{0, 1, 2, 3}}},
      {"breadth-first, not depth-first", 5, {{0, 1}, {0, 2}, {1, 3}, {4, 0}}, {{0, 1, 2, 4, 3}}},
      {"isolated nodes and self-loops", 3, {{1, 1}}, {{0}, {1}, {2}}},
      {"chain reached backwards", 4, {{3, 2}, {2, 1}, {1, 0}}, {{0, 1, 2, 3}}},
      {"no nodes", 0, {}, {}},
  };
  for (const auto scheme : kAllSchemes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(scheme_name(scheme) + ": " + c.name);
      auto graph = graph_of(scheme, c.n, c.edges);
      ASSERT_TRUE(graph);
      // Computing components needs edges in both directions, so the incoming CSR goes from unbuilt
      // before the call to built after it.
      EXPECT_FALSE(graph->repo().incoming_built());
      auto components = graph->weakly_connected_components();
      ASSERT_TRUE(components.has_value()) << components.error().to_string();
      EXPECT_TRUE(graph->repo().incoming_built());
      // The component count is asserted first, so that indexing below stays in range.
      ASSERT_EQ(components->size(), c.components.size());
      for (size_t i = 0; i < c.components.size(); ++i) {
        EXPECT_EQ(owned((*components)[i]), ids(scheme, c.components[i])) << "component " << i;
      }
      if (!is_int(scheme)) continue;
      // The integer variant must give the same components in the same order, with every ID as a
      // u64.
      auto fast = graph->weakly_connected_components_u64();
      ASSERT_TRUE(fast.has_value()) << fast.error().to_string();
      ASSERT_TRUE(fast->has_value());
      std::vector<U64s> expected;
      for (const auto& comp : c.components) expected.push_back(ints(scheme, comp));
      EXPECT_EQ(**fast, expected);
    }
  }
}

TEST(GraphWalkTest, WalksDoNotBuildTheIncomingCsr) {
  auto graph = graph_of(IdScheme::kMappedU64, 3, {{0, 1}, {1, 2}});
  ASSERT_TRUE(graph);
  const auto start = node_id(IdScheme::kMappedU64, 0);
  ASSERT_TRUE(graph->bfs(start, std::nullopt).has_value());
  ASSERT_TRUE(graph->dfs(start, std::nullopt).has_value());
  ASSERT_TRUE(graph->shortest_path(start, node_id(IdScheme::kMappedU64, 2)).has_value());
  // bfs, dfs and shortest_path follow outgoing edges only, and none of them triggers the incoming
  // build.
  EXPECT_FALSE(graph->repo().incoming_built());
}

}  // namespace
}  // namespace quorvin
