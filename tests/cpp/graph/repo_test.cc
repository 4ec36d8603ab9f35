/*
 * Tests Repo::from_tables, which turns an Arrow nodes batch (an id column) and an edges batch (id,
 * src, dest) into a graph store. The store holds an identity scheme, a CSR outgoing adjacency,
 * payload tables, and lookups between external IDs and internal row indices. Small helpers build
 * the batches, call from_tables and turn a failed build into a test failure, read one node's CSR
 * targets, and name the identity variant. The tests cover how the identity kind is chosen, lookups
 * under each kind, string layouts, sliced arrays, null string views, payload stripping and
 * sharing, set_payloads, and Graph::from_tables passing Repo errors through.
 */
#include <gtest/gtest.h>

#include <arrow/api.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/repo.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Each fixture holds only the topology columns, so payloads built from these helpers come out with
// zero columns but keep their row counts.
BatchPtr nodes(ArrayPtr id) { return batch({{"id", std::move(id)}}); }
BatchPtr edges(ArrayPtr id, ArrayPtr src, ArrayPtr dest) {
  return batch({{"id", std::move(id)}, {"src", std::move(src)}, {"dest", std::move(dest)}});
}

// On failure this records the error text as a nonfatal failure and returns nullptr instead of
// aborting. Every caller therefore follows with ASSERT_TRUE to stop the test there.
std::unique_ptr<Repo> build(BatchPtr n, BatchPtr e) {
  auto repo = Repo::from_tables(std::move(n), std::move(e));
  if (!repo) ADD_FAILURE() << repo.error().to_string();
  return repo ? std::move(*repo) : nullptr;
}

// Targets of node v in CSR order.
std::vector<uint32_t> targets(const Repo& repo, uint32_t v) {
  // outgoing_slice gives v's span of the CSR target array. Copying the span into a vector lets
  // EXPECT_EQ compare it and print it. Parallel edges 0->1 twice come back as {1, 1}.
  const auto slice = repo.outgoing_slice(v);
  return {slice.targets.begin(), slice.targets.end()};
}

std::string identity_name(const Repo& repo) {
  // identity() is a variant, and its index maps alternatives 0, 1 and 2 to these names. Reordering
  // the variant's alternatives would change every identity assertion below. The trailing return
  // covers any other index.
  switch (repo.identity().index()) {
    case 0: return "Dense";
    case 1: return "MappedU64";
    case 2: return "MappedText";
  }
  return "?";
}

// Dense is expected only in the cases where node IDs are 0..n-1 and edge IDs are 0..m-1, both in
// row order. A start at 1, edge IDs 5 and 6, or either table permuted each give MappedU64. String
// IDs give MappedText even when they spell digits, and even when the tables are empty. Empty
// integer tables and a graph with no edges count as Dense.
TEST(RepoTest, IdentityFollowsTheIds) {
  struct Case {
    std::string name;
    BatchPtr nodes;
    BatchPtr edges;
    std::string identity;
  };
  const std::vector<Case> cases = {
      {"row-numbered nodes and edges", nodes(u64s({0, 1, 2})), edges(u64s({0, 1}), u64s({0, 1}), u64s({1, 2})),
       "Dense"},
      {"nodes from 1", nodes(u64s({1, 2, 3})), edges(u64s({0, 1}), u64s({1, 2}), u64s({2, 3})), "MappedU64"},
      {"edge ids 5 and 6", nodes(u64s({0, 1, 2})), edges(u64s({5, 6}), u64s({0, 1}), u64s({1, 2})), "MappedU64"},
      {"nodes permuted", nodes(u64s({1, 0, 2})), edges(u64s({0}), u64s({0}), u64s({1})), "MappedU64"},
      {"edges permuted", nodes(u64s({0, 1})), edges(u64s({1, 0}), u64s({0, 1}), u64s({1, 0})), "MappedU64"},
      {"no edges", nodes(u64s({0, 1, 2})), edges(u64s({}), u64s({}), u64s({})), "Dense"},
      {"empty integer graph", nodes(u64s({})), edges(u64s({}), u64s({}), u64s({})), "Dense"},
      {"empty string graph", nodes(strs({})), edges(strs({}), strs({}), strs({})), "MappedText"},
      {"string digits", nodes(strs({"0", "1"})), edges(strs({"0"}), strs({"0"}), strs({"1"})), "MappedText"},
  };
  // For every identity, the counts must equal the input row counts, and id_kind must be text
  // exactly for the MappedText cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = build(c.nodes, c.edges);
    ASSERT_TRUE(repo);
    EXPECT_EQ(identity_name(*repo), c.identity);
    EXPECT_EQ(repo->node_count(), static_cast<size_t>(c.nodes->num_rows()));
    EXPECT_EQ(repo->edge_count(), static_cast<size_t>(c.edges->num_rows()));
    EXPECT_EQ(repo->id_kind(), c.identity == "MappedText" ? IdKind::kText : IdKind::kInt);
  }
}

// An empty graph still has one CSR offset, 0, so offsets has node_count + 1 entries. Every lookup
// misses, and the payloads are non-null tables with zero rows.
TEST(RepoTest, EmptyGraphIsValid) {
  auto repo = build(nodes(u64s({})), edges(u64s({}), u64s({}), u64s({})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->node_count(), 0u);
  EXPECT_EQ(repo->edge_count(), 0u);
  EXPECT_EQ(repo->outgoing().offsets, std::vector<uint32_t>{0});
  EXPECT_TRUE(repo->degrees().empty());
  EXPECT_FALSE(repo->internal_node(GraphId::Int(0)).has_value());
  EXPECT_FALSE(repo->external_node(0).has_value());
  EXPECT_FALSE(repo->external_edge(0).has_value());
  EXPECT_EQ(repo->node_payload()->num_rows(), 0);
  EXPECT_EQ(repo->edge_payload()->num_rows(), 0);
}

// Under Dense, an external integer equals its internal index, so lookups only check the range.
// With three nodes, ID 2 maps to 2 and ID 3 misses. A Text ID never matches integer nodes, even
// when the text is "1". internal_node_u64 is the integer-only form of internal_node and gives the
// same results.
TEST(RepoTest, DenseLookups) {
  auto repo = build(nodes(u64s({0, 1, 2})), edges(u64s({0, 1}), u64s({0, 1}), u64s({1, 2})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->internal_node(GraphId::Int(2)), std::optional<uint32_t>(2));
  EXPECT_FALSE(repo->internal_node(GraphId::Int(3)).has_value());
  EXPECT_FALSE(repo->internal_node(GraphId::Text("1")).has_value());
  EXPECT_EQ(repo->internal_node_u64(0), std::optional<uint32_t>(0));
  EXPECT_FALSE(repo->internal_node_u64(3).has_value());
  EXPECT_EQ(repo->external_node(2), std::optional<GraphId>(GraphId::Int(2)));
  EXPECT_FALSE(repo->external_node(3).has_value());
  EXPECT_EQ(repo->external_edge(1), std::optional<GraphId>(GraphId::Int(1)));
  EXPECT_FALSE(repo->external_edge(2).has_value());
}

// Nodes [big, 7, 1000] get internal indices 0, 1 and 2 by row. Edge 42 runs 7->1000, which is
// 1->2. Edge 0 runs big->7, which is 0->1. Those mappings give the expected targets. External edge
// IDs come back by edge row: 42 at row 0 and 0 at row 1.
TEST(RepoTest, MappedU64Lookups) {
  // This is the largest uint64_t value, used here as an ordinary node ID.
  const uint64_t big = 18446744073709551615ULL;
  auto repo = build(nodes(u64s({big, 7, 1000})), edges(u64s({42, 0}), u64s({7, big}), u64s({1000, 7})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(identity_name(*repo), "MappedU64");
  EXPECT_EQ(repo->internal_node(GraphId::Int(big)), std::optional<uint32_t>(0));
  EXPECT_EQ(repo->internal_node(GraphId::Int(7)), std::optional<uint32_t>(1));
  EXPECT_EQ(repo->internal_node_u64(1000), std::optional<uint32_t>(2));
  // Internal IDs are not external IDs.
  EXPECT_FALSE(repo->internal_node(GraphId::Int(0)).has_value());
  // Internal index 2 exists, but no node has external ID 2, so the lookup misses.
  EXPECT_FALSE(repo->internal_node(GraphId::Int(2)).has_value());
  EXPECT_FALSE(repo->internal_node(GraphId::Text("7")).has_value());
  EXPECT_EQ(repo->external_node(0), std::optional<GraphId>(GraphId::Int(big)));
  EXPECT_EQ(repo->external_node(2), std::optional<GraphId>(GraphId::Int(1000)));
  EXPECT_FALSE(repo->external_node(3).has_value());
  EXPECT_EQ(repo->external_edge(0), std::optional<GraphId>(GraphId::Int(42)));
  EXPECT_EQ(repo->external_edge(1), std::optional<GraphId>(GraphId::Int(0)));
  EXPECT_FALSE(repo->external_edge(2).has_value());
  EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{1});
  EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{2});
}

// Edge 5 runs 2->0 and edge 6 runs 0->1, and they sit at edge rows 0 and 1. So external_edge(0) is
// 5, node 2's targets are {0}, and node 0's targets are {1}.
TEST(RepoTest, RowNumberedNodesWithOtherEdgeIds) {
  // Node IDs equal rows but edge IDs do not: node lookups are still exact.
  auto repo = build(nodes(u64s({0, 1, 2})), edges(u64s({5, 6}), u64s({2, 0}), u64s({0, 1})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(identity_name(*repo), "MappedU64");
  EXPECT_EQ(repo->internal_node(GraphId::Int(2)), std::optional<uint32_t>(2));
  EXPECT_FALSE(repo->internal_node(GraphId::Int(3)).has_value());
  EXPECT_EQ(repo->external_node(1), std::optional<GraphId>(GraphId::Int(1)));
  EXPECT_EQ(repo->external_edge(0), std::optional<GraphId>(GraphId::Int(5)));
  EXPECT_EQ(repo->external_edge(1), std::optional<GraphId>(GraphId::Int(6)));
  EXPECT_EQ(targets(*repo, 2), std::vector<uint32_t>{0});
  EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{1});
}

// Text node IDs get internal indices by row, 0 to 3. Edge x runs from row 1 to row 0, and edge y
// runs from row 2 to row 3. Int IDs and internal_node_u64 never match text nodes, even for a node
// spelled "7". A prefix such as "a" does not match "a\"b", so matching is on the whole string.
TEST(RepoTest, MappedTextLookups) {
  auto repo = build(nodes(strs({"7", "a\"b", "", "caf\xc3\xa9"})),
                    edges(strs({"x", "y"}), strs({"a\"b", ""}), strs({"7", "caf\xc3\xa9"})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(identity_name(*repo), "MappedText");
  EXPECT_EQ(repo->internal_node(GraphId::Text("7")), std::optional<uint32_t>(0));
  EXPECT_EQ(repo->internal_node(GraphId::Text("")), std::optional<uint32_t>(2));
  EXPECT_EQ(repo->internal_node(GraphId::Text("caf\xc3\xa9")), std::optional<uint32_t>(3));
  EXPECT_FALSE(repo->internal_node(GraphId::Int(7)).has_value());
  EXPECT_FALSE(repo->internal_node(GraphId::Int(0)).has_value());
  EXPECT_FALSE(repo->internal_node_u64(7).has_value());
  EXPECT_FALSE(repo->internal_node(GraphId::Text("a")).has_value());
  EXPECT_EQ(repo->external_node(1), std::optional<GraphId>(GraphId::Text("a\"b")));
  EXPECT_FALSE(repo->external_node(4).has_value());
  EXPECT_EQ(repo->external_edge(1), std::optional<GraphId>(GraphId::Text("y")));
  EXPECT_FALSE(repo->external_edge(2).has_value());
  EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{0});
  EXPECT_EQ(targets(*repo, 2), std::vector<uint32_t>{3});
}

// All nine node/edge layout pairs are run. Within the edges batch, id, src and dest get three
// different layouts, because other and third rotate edge_layout by one and two modulo 3. So no
// table is read with a single layout.
TEST(RepoTest, StringLayoutsMixFreely) {
  const std::vector<StrLayout> layouts = {StrLayout::kUtf8, StrLayout::kLargeUtf8, StrLayout::kUtf8View};
  for (const auto node_layout : layouts) {
    for (const auto edge_layout : layouts) {
      // node_layout * 10 + edge_layout encodes the pair as two digits in the failure trace.
      SCOPED_TRACE(static_cast<int>(node_layout) * 10 + static_cast<int>(edge_layout));
      // Each edges column gets a different layout; long strings keep Utf8View out of its inline form.
      const std::string long_a = "a node id longer than twelve bytes";
      const auto other = static_cast<StrLayout>((static_cast<int>(edge_layout) + 1) % 3);
      const auto third = static_cast<StrLayout>((static_cast<int>(edge_layout) + 2) % 3);
      // The type columns are extra payload columns that also vary in layout. Nodes are long_a at
      // 0, b at 1 and c at 2. Edge e0 runs 0->2 and edge e1 runs 1->0, which gives the targets
      // checked below.
      auto repo = build(batch({{"id", strs({long_a, "b", "c"}, node_layout)},
                               {"type", strs({"t", "t", "u"}, edge_layout)}}),
                        batch({{"id", strs({"e0", "e1 is a long edge id"}, edge_layout)},
                               {"src", strs({long_a, "b"}, other)},
                               {"dest", strs({"c", long_a}, third)},
                               {"type", strs({"x", "y"}, other)}}));
      ASSERT_TRUE(repo);
      EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{2});
      EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{0});
      EXPECT_EQ(repo->external_node(0), std::optional<GraphId>(GraphId::Text(long_a)));
      EXPECT_EQ(repo->external_edge(1), std::optional<GraphId>(GraphId::Text("e1 is a long edge id")));
      EXPECT_EQ(repo->internal_node(GraphId::Text(long_a)), std::optional<uint32_t>(0));
    }
  }
}

// Both 0->1 edges stay in node 0's targets, and the self-loop 1->1 is node 1's only target.
// edge_count is 3, so nothing is deduplicated or dropped.
TEST(RepoTest, ParallelEdgesAndSelfLoopsAreKept) {
  auto repo = build(nodes(u64s({0, 1})), edges(u64s({0, 1, 2}), u64s({0, 0, 1}), u64s({1, 1, 1})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->edge_count(), 3u);
  EXPECT_EQ(targets(*repo, 0), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{1});
}

// Offsets that Arrow keeps on sliced arrays must be honoured by every column reader:
// values, string offsets, view structs and validity bits.
TEST(RepoTest, SlicedBatchesAreReadAtTheirOffset) {
  // Row 0 of every column is junk (null or an ID that would clash) and is sliced away.
  auto full_nodes = batch({{"id", u64s({null, 0, 1, 2})}, {"w", f64s({9.0, 0.5, 1.5, 2.5})}});
  // Row 0 of the edges has ID 0, which would duplicate the next row, and a null src.
  auto full_edges = batch({{"id", u64s({0, 0, 1})}, {"src", u64s({null, 0, 1})}, {"dest", u64s({2, 1, 2})}});
  // After Slice(1), the nodes are IDs 0, 1, 2 with w values 0.5, 1.5, 2.5. The edges are ID 0
  // running 0->1 and ID 1 running 1->2, so the result is Dense.
  auto repo = build(full_nodes->Slice(1), full_edges->Slice(1));
  ASSERT_TRUE(repo);
  EXPECT_EQ(identity_name(*repo), "Dense");
  EXPECT_EQ(repo->node_count(), 3u);
  EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{1});
  EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{2});
  // The payload keeps the slice's offset, so Value(0) must be 0.5, the first kept row, and not 9.0
  // from the discarded row.
  auto w = std::static_pointer_cast<arrow::DoubleArray>(repo->node_payload()->GetColumnByName("w"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Value(0), 0.5);

  // A slice from the middle: the mapped path with a node index.
  auto mapped = build(batch({{"id", u64s({5, 10, 20, 30, 40})}})->Slice(1, 3),
                      batch({{"id", u64s({7, 8, 9})}, {"src", u64s({5, 30, 20})}, {"dest", u64s({5, 10, 30})}})
                          ->Slice(1));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(identity_name(*mapped), "MappedU64");
  // Slice(1, 3) keeps node IDs 10, 20, 30 at indices 0 to 2, so 5 and 40 fall outside. The edges
  // after Slice(1) are 8, running 30->10 (2->0), and 9, running 20->30 (1->2).
  EXPECT_FALSE(mapped->internal_node(GraphId::Int(5)).has_value());
  EXPECT_FALSE(mapped->internal_node(GraphId::Int(40)).has_value());
  EXPECT_EQ(mapped->internal_node(GraphId::Int(30)), std::optional<uint32_t>(2));
  EXPECT_EQ(mapped->external_edge(0), std::optional<GraphId>(GraphId::Int(8)));
  EXPECT_EQ(targets(*mapped, 2), std::vector<uint32_t>{0});
  EXPECT_EQ(targets(*mapped, 1), std::vector<uint32_t>{2});
}

// In each layout, Slice(1) drops row 0: a null node ID, an edge ID e0 that would duplicate, a null
// src, and dest "zz", which matches no node. The kept nodes are a, b and the long ID at 0, 1, 2.
// Edge e0 runs 0->1 and e1 runs 2->0. The long ID exceeds the 12 bytes a Utf8View stores inline,
// so it is read through a data buffer.
TEST(RepoTest, SlicedStringColumnsInEveryLayout) {
  for (const auto layout : {StrLayout::kUtf8, StrLayout::kLargeUtf8, StrLayout::kUtf8View}) {
    SCOPED_TRACE(static_cast<int>(layout));
    auto full_nodes = batch({{"id", strs({null, "a", "b", "a long id that is not inlined"}, layout)}});
    auto full_edges = batch({{"id", strs({"e0", "e0", "e1"}, layout)},
                             {"src", strs({null, "a", "a long id that is not inlined"}, layout)},
                             {"dest", strs({"zz", "b", "a"}, layout)}});
    auto repo = build(full_nodes->Slice(1), full_edges->Slice(1));
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->external_node(0), std::optional<GraphId>(GraphId::Text("a")));
    EXPECT_EQ(repo->external_node(2), std::optional<GraphId>(GraphId::Text("a long id that is not inlined")));
    EXPECT_EQ(repo->external_edge(0), std::optional<GraphId>(GraphId::Text("e0")));
    EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{1});
    EXPECT_EQ(targets(*repo, 2), std::vector<uint32_t>{0});

    // A null that survives the slice is reported at its row within the slice.
    auto with_null = batch({{"id", strs({"x", "a", null}, layout)}})->Slice(1);
    // from_tables is called directly, not through build, because failure is the expected result
    // here.
    auto failed = Repo::from_tables(with_null, batch({{"id", strs({}, layout)},
                                                      {"src", strs({}, layout)},
                                                      {"dest", strs({}, layout)}}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(), "nodes row 1 has null id");
  }
}

// The error text of from_tables, built first in a child process so that a crash fails
// this test alone instead of ending the whole test run.
std::string error_text_in_child_first(const BatchPtr& n, const BatchPtr& e) {
  // The threadsafe style re-executes the test binary for the child rather than forking the current
  // process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  // A failed EXPECT_EXIT adds a test part, so a changed count after it means the child did not
  // exit cleanly.
  const int parts_before = result->total_part_count();
  // The child exits with code 0 whenever from_tables returns, whatever its result. A crash or
  // signal fails the expectation with the streamed message.
  EXPECT_EXIT(
      {
        (void)Repo::from_tables(n, e);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "")
      << "from_tables crashed";
  // Only after the child returned normally is from_tables run in this process to produce its error
  // text.
  if (result->total_part_count() != parts_before) return "<crashed>";
  auto repo = Repo::from_tables(n, e);
  // "<built>" marks an unexpected success, which then fails the comparison with the expected error
  // text.
  return repo ? "<built>" : repo.error().to_string();
}

// Each case must fail with the row of its first null. The rows follow the same check order as the
// validation tests: node IDs first, then for each edge row its id, src and dest. The "null dest"
// case reports row 0 because dest is the only null there.
TEST(RepoTest, NullStringViewSlotsAreNeverRead) {
  // Every null below carries a view into a buffer that does not exist; Arrow's full
  // validation accepts that, since only valid slots need sound views.
  struct Case {
    std::string name;
    BatchPtr nodes;
    BatchPtr edges;
    std::string expected;
  };
  // Nodes a and b let the edge rows with no null resolve, so the null is the only error in each
  // case.
  const auto good_nodes = batch({{"id", strs({"a", "b"})}});
  const std::vector<Case> cases = {
      {"null node id", batch({{"id", view_strs_with_junk_nulls({"a", "b", null})}}),
       edges(strs({}), strs({}), strs({})), "nodes row 2 has null id"},
      {"null edge id", good_nodes, edges(view_strs_with_junk_nulls({"e0", null}), strs({"a", "a"}), strs({"b", "b"})),
       "edges row 1 has null id"},
      {"null src", good_nodes, edges(strs({"e0", "e1"}), view_strs_with_junk_nulls({"a", null}), strs({"b", "b"})),
       "edges row 1 has null src"},
      {"null dest", good_nodes, edges(strs({"e0", "e1"}), strs({"a", "a"}), view_strs_with_junk_nulls({null, "b"})),
       "edges row 0 has null dest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text_in_child_first(c.nodes, c.edges), c.expected);
  }
}

// After slicing, id is [0, 1], src is [0, 1], dest is [1, 0] at offset 0, and the nodes are [0, 1,
// 2]. Each column must use its own offset to give Dense with edges 0->1 and 1->0.
TEST(RepoTest, ColumnsWithDifferentOffsetsInOneBatch) {
  // Arrays sliced by different amounts, put side by side in one batch.
  auto id = u64s({100, 100, 0, 1})->Slice(2);
  auto src = u64s({9, 0, 1})->Slice(1);
  auto dest = u64s({1, 0})->Slice(0);
  auto repo = build(nodes(u64s({7, 7, 7, 0, 1, 2})->Slice(3)), edges(id, src, dest));
  ASSERT_TRUE(repo);
  EXPECT_EQ(identity_name(*repo), "Dense");
  EXPECT_EQ(targets(*repo, 0), std::vector<uint32_t>{1});
  EXPECT_EQ(targets(*repo, 1), std::vector<uint32_t>{0});

  // The src slice is [0, 1] and the dest slice is [1, null], so the null is at edges row 1 in
  // dest, not at row 2 of the parent array.
  auto failed = Repo::from_tables(nodes(u64s({0, 1})),
                                  edges(u64s({0, 1}), u64s({null, 0, 1})->Slice(1), u64s({null, 1, null})->Slice(1)));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "edges row 1 has null dest");

  // Offsets past the first byte of the validity bitmap.
  std::vector<std::optional<uint64_t>> long_src(11, 0);
  // Slice(9) of these eleven values is [0, null]. The null's validity bit, at index 10, lies in
  // the second bitmap byte, so it is found only by adding the offset in bits.
  long_src[10] = null;
  failed = Repo::from_tables(nodes(u64s({0, 1})), edges(u64s({0, 1}), u64s(long_src)->Slice(9), u64s({1, 0})));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "edges row 1 has null src");
  std::vector<std::optional<std::string>> long_ids(20, "junk");
  long_ids[17] = null;
  long_ids[18] = "a";
  long_ids[19] = "b";
  // The nodes slice is [a, b], src after Slice(19) is [b], and dest after Slice(18, 1) is [a]. All
  // three start in the third validity byte, and each uses a different string layout. So edge e
  // runs node 1 -> node 0.
  auto text = build(batch({{"id", strs(long_ids, StrLayout::kUtf8View)->Slice(18)}}),
                    batch({{"id", strs({"e"})}, {"src", strs(long_ids, StrLayout::kLargeUtf8)->Slice(19)},
                           {"dest", strs(long_ids)->Slice(18, 1)}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(targets(*text, 1), std::vector<uint32_t>{0});
}

// node_payload keeps the input columns in their order minus id, leaving w and type. edge_payload
// drops id, src and dest, leaving cost, type and tag. So type stays a payload column in both
// tables. Schema metadata on the input must not appear on the payload.
TEST(RepoTest, PayloadTablesDropTopologyColumnsAndShareTheRest) {
  auto node_table = batch({{"w", f64s({1.0, 2.0})}, {"id", strs({"a", "b"})}, {"type", strs({"t", "u"})}});
  auto edge_table = batch({{"cost", i64s({5})},
                           {"id", strs({"e"})},
                           {"src", strs({"a"})},
                           {"type", strs({"r"}, StrLayout::kUtf8View)},
                           {"dest", strs({"b"})},
                           {"tag", strs({"x"}, StrLayout::kLargeUtf8)}});
  // Metadata is added only to the nodes schema. The check on it accepts either no metadata or an
  // empty metadata map.
  auto repo = build(with_schema_metadata(node_table, "origin", "test"), edge_table);
  ASSERT_TRUE(repo);
  const auto& np = *repo->node_payload();
  const auto& ep = *repo->edge_payload();
  ASSERT_EQ(np.schema()->num_fields(), 2);
  EXPECT_EQ(np.schema()->field(0)->name(), "w");
  EXPECT_EQ(np.schema()->field(1)->name(), "type");
  EXPECT_EQ(np.num_rows(), 2);
  EXPECT_FALSE(np.schema()->metadata() != nullptr && np.schema()->metadata()->size() > 0);
  ASSERT_EQ(ep.schema()->num_fields(), 3);
  EXPECT_EQ(ep.schema()->field(0)->name(), "cost");
  EXPECT_EQ(ep.schema()->field(1)->name(), "type");
  EXPECT_EQ(ep.schema()->field(2)->name(), "tag");
  EXPECT_EQ(ep.num_rows(), 1);
  // Column data is shared with the input, not copied.
  EXPECT_EQ(np.column_data(0)->buffers[1]->data(), node_table->column_data(0)->buffers[1]->data());
  EXPECT_EQ(np.column_data(1)->buffers[2]->data(), node_table->column_data(2)->buffers[2]->data());
  EXPECT_EQ(ep.column_data(0)->buffers[1]->data(), edge_table->column_data(0)->buffers[1]->data());
  EXPECT_EQ(ep.column_data(2)->buffers[2]->data(), edge_table->column_data(5)->buffers[2]->data());
}

// Tables with only topology columns still give payloads whose row counts equal the node and edge
// counts (3 and 2), with zero columns.
TEST(RepoTest, TopologyOnlyTablesGiveZeroColumnPayloadsWithRows) {
  auto repo = build(nodes(u64s({4, 5, 6})), edges(u64s({0, 1}), u64s({4, 5}), u64s({5, 6})));
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->node_payload()->num_columns(), 0);
  EXPECT_EQ(repo->node_payload()->num_rows(), 3);
  EXPECT_EQ(repo->edge_payload()->num_columns(), 0);
  EXPECT_EQ(repo->edge_payload()->num_rows(), 2);
}

// Builds a Dense graph of three nodes with payload column w, and edges 0->1 and 1->2 with payload
// column c. It keeps the original payload pointers so tests can check that a failed set_payloads
// left them in place.
class SetPayloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = build(batch({{"id", u64s({0, 1, 2})}, {"w", f64s({1, 2, 3})}}),
                  batch({{"id", u64s({0, 1})}, {"src", u64s({0, 1})}, {"dest", u64s({1, 2})}, {"c", i64s({7, 8})}}));
    ASSERT_TRUE(repo_);
    old_nodes_ = repo_->node_payload();
    old_edges_ = repo_->edge_payload();
  }

  // This compares shared pointers, so it checks that the payloads are the same objects, not merely
  // equal content.
  void expect_unchanged() {
    EXPECT_EQ(repo_->node_payload(), old_nodes_);
    EXPECT_EQ(repo_->edge_payload(), old_edges_);
  }

  std::unique_ptr<Repo> repo_;
  BatchPtr old_nodes_;
  BatchPtr old_edges_;
};

// Row counts must equal the topology's 3 nodes and 2 edges. Nodes are checked first, so when both
// counts are wrong only the node error is reported. After each failure the payloads are still the
// original objects.
TEST_F(SetPayloadsTest, RowCountMismatchLeavesOldPayloads) {
  struct Case {
    std::string name;
    BatchPtr nodes;
    BatchPtr edges;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nodes n+1", empty_batch(4), empty_batch(2), "projected nodes table has 4 rows but topology expects 3"},
      {"nodes 0", batch({{"w", f64s({})}}), empty_batch(2), "projected nodes table has 0 rows but topology expects 3"},
      {"both wrong: nodes first", empty_batch(2), empty_batch(5),
       "projected nodes table has 2 rows but topology expects 3"},
      {"edges m-1", empty_batch(3), batch({{"c", i64s({1})}}),
       "projected edges table has 1 rows but topology expects 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = repo_->set_payloads(c.nodes, c.edges);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().to_string(), c.expected);
    expect_unchanged();
  }
}

TEST_F(SetPayloadsTest, ReplacesBothTablesAndStripsIdColumns) {
  (void)repo_->degrees();
  ASSERT_TRUE(repo_->incoming_built());
  // IDs here disagree with the topology on purpose: they are neither read nor compared.
  auto new_nodes = batch({{"name", strs({"a", "b", "c"})}, {"id", strs({"x", "y", "z"})}});
  // Columns named id, src and dest are removed wherever they sit, whatever their type or values.
  // That leaves len, whose values buffer is the input's own.
  auto new_edges = batch({{"dest", u64s({9, 9})}, {"len", f64s({0.5, 1.5})}, {"src", i64s({-1, -2})},
                          {"id", u64s({3, 3})}});
  ASSERT_TRUE(repo_->set_payloads(new_nodes, new_edges).has_value());
  const auto& np = *repo_->node_payload();
  const auto& ep = *repo_->edge_payload();
  ASSERT_EQ(np.num_columns(), 1);
  EXPECT_EQ(np.schema()->field(0)->name(), "name");
  ASSERT_EQ(ep.num_columns(), 1);
  EXPECT_EQ(ep.schema()->field(0)->name(), "len");
  EXPECT_EQ(ep.column_data(0)->buffers[1]->data(), new_edges->column_data(1)->buffers[1]->data());
  // Topology and the lazily built parts are untouched.
  EXPECT_TRUE(repo_->incoming_built());
  EXPECT_EQ(repo_->internal_node(GraphId::Int(2)), std::optional<uint32_t>(2));
  EXPECT_EQ(targets(*repo_, 0), std::vector<uint32_t>{1});

  // Tables with nothing but topology columns become zero-column payloads.
  ASSERT_TRUE(repo_->set_payloads(batch({{"id", u64s({0, 1, 2})}}),
                                  batch({{"id", u64s({0, 1})}, {"src", u64s({0, 0})}, {"dest", u64s({0, 0})}}))
                  .has_value());
  EXPECT_EQ(repo_->node_payload()->num_columns(), 0);
  EXPECT_EQ(repo_->node_payload()->num_rows(), 3);
  EXPECT_EQ(repo_->edge_payload()->num_columns(), 0);
  EXPECT_EQ(repo_->edge_payload()->num_rows(), 2);
}

TEST(GraphFromTablesTest, PassesRepoErrorsThrough) {
  // An Int64 node ID fails Repo validation, and Graph::from_tables must return that same error
  // text. On success the Graph exposes the built Repo through repo().
  auto bad = Graph::from_tables(nodes(i64s({0})), edges(u64s({}), u64s({}), u64s({})));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(),
            "validation failed for nodes table: 'id' must be UInt64 or string (actual type: Int64)");
  auto good = Graph::from_tables(nodes(u64s({0})), edges(u64s({}), u64s({}), u64s({})));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ((*good)->repo().node_count(), 1u);
}

}  // namespace
}  // namespace quorvin
