/*
 * Tests opening a graph from a node Parquet file and an edge Parquet file, either eagerly, where
 * the columns that are not identity columns become payload, or as topology only, where each
 * payload keeps its row count but has no columns. Most tests write their files into the per-test
 * directory from ParquetDir and open them once in each mode through `open`. They then check the
 * resulting Repo: node order, edge endpoints read back through `edge_ends`, and payload column
 * names and row counts. The last test runs an expression search over an edge `cost` column to show
 * what a topology graph sees before and after set_payloads.
 */
#include <gtest/gtest.h>

#include <arrow/api.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/format.h"
#include "graph/graph.h"
#include "graph/parquet_fields.h"
#include "graph/parquet_files.h"
#include "kernels/expression/dsl_kernel.h"
#include "kernels/expression/expression_search.h"
#include "test_util/arrow_batches.h"
#include "traversal/search_result.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// The two ways of opening the same files; most tests loop over both and expect the same topology
// from each.
enum class Mode { kEager, kTopology };

std::string mode_name(Mode mode) { return mode == Mode::kEager ? "eager" : "topology"; }

Result<std::shared_ptr<Graph>> open(Mode mode, const ParquetPaths& paths) {
  return mode == Mode::kEager ? Graph::from_parquet(paths) : Graph::from_parquet_topology(paths);
}

std::vector<std::string> column_names(const arrow::RecordBatch& batch) {
  std::vector<std::string> names;
  for (const auto& field : batch.schema()->fields()) names.push_back(field->name());
  return names;
}

// (source, destination) external IDs of every edge, by edge row.
std::vector<std::pair<uint64_t, uint64_t>> edge_ends(const Repo& repo) {
  // Sized by edge count and indexed by edge row, so the result lines up with the rows of the edges
  // file however the outgoing slices are grouped; a row that no slice lists would stay (0, 0).
  std::vector<std::pair<uint64_t, uint64_t>> ends(repo.edge_count());
  for (uint32_t v = 0; v < repo.node_count(); ++v) {
    const auto slice = repo.outgoing_slice(v);
    for (size_t k = 0; k < slice.edge_ids.size(); ++k) {
      // Both external IDs are dereferenced without a check, so only graphs whose node IDs are
      // integers may be passed here.
      ends[slice.edge_ids[k]] = {*repo.external_node_u64(v), *repo.external_node_u64(slice.targets[k])};
    }
  }
  return ends;
}

class ParquetGraphTest : public ParquetDir {};

TEST_F(ParquetGraphTest, EdgeEndsArePickedByNameWhateverTheColumnOrder) {
  // Every candidate column holds other endpoints, so the edges show which one was used.
  const ArrayPtr src_id = u64s({10, 20}), src = u64s({30, 30}), dest_id = u64s({20, 30}), dest = u64s({10, 10});
  const ArrayPtr id = u64s({0, 1}), w = f64s({1, 2}), x = strs({"p", "q"});
  using Ends = std::vector<std::pair<uint64_t, uint64_t>>;
  // One edges-file layout; the nodes file 10, 20, 30 is shared by every case.
  struct Case {
    std::string name;
    std::vector<Col> edges;
    std::string error;  // empty when the graph opens
    Ends ends;
    // Columns expected in the eager edge payload; a topology payload always has none. In the first
    // case the unused `src` column is dropped too, not kept as payload.
    std::vector<std::string> eager_payload;
  };
  // Traced from the columns above: "src_id beside src" takes src_id {10, 20} with dest {10, 10},
  // giving (10,10) and (20,10), while "dest_id beside dest" takes src {30, 30} with dest_id {20,
  // 30}. So an `_id` column wins over the plain name wherever it sits, and `source`/`target` are
  // not accepted.
  const std::vector<Case> cases = {
      {"src_id beside src", {{"id", id}, {"src_id", src_id}, {"src", src}, {"dest", dest}}, "",
       {{10, 10}, {20, 10}}, {}},
      {"dest_id, src_id, id", {{"dest_id", dest_id}, {"src_id", src_id}, {"w", w}, {"id", id}}, "",
       {{10, 20}, {20, 30}}, {"w"}},
      {"dest_id beside dest", {{"x", x}, {"src", src}, {"dest", dest}, {"id", id}, {"dest_id", dest_id}}, "",
       {{30, 20}, {30, 30}}, {"x"}},
      {"all four", {{"dest", dest}, {"src", src}, {"src_id", src_id}, {"w", w}, {"dest_id", dest_id}, {"id", id}},
       "", {{10, 20}, {20, 30}}, {"w"}},
      {"source and target", {{"id", id}, {"source", src}, {"target", dest}},
       "edges parquet must contain 'src_id' or 'src'", {}, {}},
      {"no destination", {{"id", id}, {"src_id", src_id}, {"dest_ids", dest}},
       "edges parquet must contain 'dest_id' or 'dest'", {}, {}},
  };
  // Only the nodes file is shared; each case rewrites edges.parquet at the same path, so the edges
  // member here is left empty.
  const ParquetPaths base{write("nodes.parquet", batch({{"id", u64s({10, 20, 30})}})), ""};
  for (const Case& c : cases) {
    const ParquetPaths paths{base.nodes, write("edges.parquet", batch(c.edges))};
    for (const Mode mode : {Mode::kEager, Mode::kTopology}) {
      SCOPED_TRACE(c.name + ", " + mode_name(mode));
      auto graph = open(mode, paths);
      // A failing layout must fail with the same message in both modes.
      if (!c.error.empty()) {
        ASSERT_FALSE(graph);
        EXPECT_EQ(graph.error().to_string(), c.error);
        continue;
      }
      ASSERT_TRUE(graph) << graph.error().to_string();
      const Repo& repo = (*graph)->repo();
      EXPECT_EQ(edge_ends(repo), c.ends);
      const auto expected_payload = mode == Mode::kEager ? c.eager_payload : std::vector<std::string>{};
      EXPECT_EQ(column_names(*repo.edge_payload()), expected_payload);
      // Even with no payload columns, the row count must still match the edge count.
      EXPECT_EQ(repo.edge_payload()->num_rows(), 2);
    }
  }
}

TEST_F(ParquetGraphTest, NodesOverSeveralRowGroupsKeepFileOrder) {
  // IDs run downwards and are written in row groups of three (3, 3, 3, 1), so internal order can
  // only match by following file rows across groups, not by sorting IDs.
  const ArrayPtr ids = u64s({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  const ArrayPtr weights = f64s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const ParquetPaths paths{
      write("nodes.parquet", batch({{"id", ids}, {"weight", weights}}), 3),
      write("edges.parquet", batch({{"id", u64s({0})}, {"src", u64s({9})}, {"dest", u64s({0})}})),
  };
  for (const Mode mode : {Mode::kEager, Mode::kTopology}) {
    SCOPED_TRACE(mode_name(mode));
    auto graph = open(mode, paths);
    ASSERT_TRUE(graph) << graph.error().to_string();
    const Repo& repo = (*graph)->repo();
    ASSERT_EQ(repo.node_count(), 10u);
    // Internal node v is file row v, whose ID is 9 - v; for example v = 0 gives ID 9.
    for (uint32_t v = 0; v < 10; ++v) EXPECT_EQ(repo.external_node_u64(v), 9 - v);
    const arrow::RecordBatch& payload = *repo.node_payload();
    EXPECT_EQ(payload.num_rows(), 10);
    if (mode == Mode::kEager) {
      ASSERT_EQ(column_names(payload), std::vector<std::string>{"weight"});
      EXPECT_TRUE(payload.column(0)->Equals(*weights));
    } else {
      EXPECT_EQ(payload.num_columns(), 0);
    }
  }
}

TEST_F(ParquetGraphTest, TopologyLeavesWidePayloadsOnDisk) {
  // Fifty payload columns are added beside the identity columns of each file; only the eager mode
  // may load them.
  std::vector<Col> nodes = {{"id", strs({"a", "b", "c"})}};
  std::vector<Col> edges = {{"id", strs({"e", "f"})}, {"src", strs({"a", "b"})}, {"dest", strs({"b", "c"})}};
  for (int k = 0; k < 50; ++k) {
    nodes.push_back({format_message("n{}", k), f64s({1, 2, 3})});
    edges.push_back({format_message("e{}", k), strs({"x", null})});
  }
  const ParquetPaths paths{write("nodes.parquet", batch(nodes)), write("edges.parquet", batch(edges))};
  for (const Mode mode : {Mode::kEager, Mode::kTopology}) {
    SCOPED_TRACE(mode_name(mode));
    auto graph = open(mode, paths);
    ASSERT_TRUE(graph) << graph.error().to_string();
    const Repo& repo = (*graph)->repo();
    EXPECT_EQ(repo.node_payload()->num_rows(), 3);
    EXPECT_EQ(repo.edge_payload()->num_rows(), 2);
    // Eager keeps all 50 added columns (the identity columns are not payload), while topology
    // keeps none.
    const int width = mode == Mode::kEager ? 50 : 0;
    EXPECT_EQ(repo.node_payload()->num_columns(), width);
    EXPECT_EQ(repo.edge_payload()->num_columns(), width);
  }
}

// Two node columns named "w" with different types must both survive in file order; the edges file
// has no rows at all.
TEST_F(ParquetGraphTest, EagerPayloadKeepsColumnsThatShareAName) {
  const ArrayPtr first = f64s({1, 2}), second = strs({"p", "q"});
  const ParquetPaths paths{
      write("nodes.parquet", batch({{"id", u64s({0, 1})}, {"w", first}, {"w", second}})),
      write("edges.parquet", batch({{"id", u64s({})}, {"src", u64s({})}, {"dest", u64s({})}})),
  };
  auto graph = Graph::from_parquet(paths);
  ASSERT_TRUE(graph) << graph.error().to_string();
  const arrow::RecordBatch& payload = *(*graph)->repo().node_payload();
  ASSERT_EQ(column_names(payload), (std::vector<std::string>{"w", "w"}));
  EXPECT_TRUE(payload.column(0)->Equals(*first));
  EXPECT_TRUE(payload.column(1)->Equals(*second));
}

// With no rows, the graph still opens, and its identity kind comes from the type of the `id`
// column.
TEST_F(ParquetGraphTest, FilesWithoutRowsGiveAnEmptyGraph) {
  const ParquetPaths paths{
      write("nodes.parquet", batch({{"id", strs({})}, {"w", f64s({})}})),
      write("edges.parquet", batch({{"id", strs({})}, {"src_id", strs({})}, {"dest_id", strs({})}})),
  };
  for (const Mode mode : {Mode::kEager, Mode::kTopology}) {
    SCOPED_TRACE(mode_name(mode));
    auto graph = open(mode, paths);
    ASSERT_TRUE(graph) << graph.error().to_string();
    EXPECT_EQ((*graph)->repo().node_count(), 0u);
    EXPECT_EQ((*graph)->repo().edge_count(), 0u);
    // String ID columns give text identity even when no value was ever read.
    EXPECT_EQ((*graph)->repo().id_kind(), IdKind::kText);
  }
}

// Edge IDs of the one-edge paths from node 0 whose edge `cost` is above 3.
Result<std::vector<uint64_t>> costly_edges_from_zero(const Graph& graph) {
  // Visit condition: edge.cost > 3, in the JSON form that from_polars_json parses.
  const std::string visit =
      R"({"BinaryExpr":{"left":{"Column":"edge.cost"},"op":"Gt","right":{"Literal":{"Dyn":{"Int":3}}}}})";
  const std::string stop = R"({"Literal":{"Scalar":{"Boolean":true}}})";
  // Any error from building the kernel or from running the search is returned; this is how the
  // topology graph without payload shows up as a failure below.
  QV_ASSIGN_OR_RETURN(auto kernel, dsl::DslKernel::from_polars_json(visit, {}, stop, {}));
  TraversalConfigBuilder config{std::move(kernel), {}};
  // The search starts only from the node whose ID is the integer 0.
  const std::vector<OwnedGraphId> start = {OwnedGraphId::Int(0)};
  QV_ASSIGN_OR_RETURN(auto result, search_expression(graph, std::move(config).with_start_nodes(start)));
  std::vector<uint64_t> edges;
  // Each path's last edge is taken as an integer, so this helper fits only graphs with integer
  // edge IDs.
  for (const auto& path : result.paths) edges.push_back(path.edges().back().int_value());
  return edges;
}

// Edges: 0 is 0->1 with cost 5, 1 is 1->2 with cost 9, and 2 is 0->2 with cost 1. From node 0 only
// edges 0 and 2 start, and only edge 0 costs more than 3.
TEST_F(ParquetGraphTest, SearchesSeeThePayloadsFromTheFileOrFromSetPayloads) {
  const ParquetPaths paths{
      write("nodes.parquet", batch({{"id", u64s({0, 1, 2})}})),
      write("edges.parquet", batch({{"id", u64s({0, 1, 2})}, {"src", u64s({0, 1, 0})}, {"dest", u64s({1, 2, 2})},
                                    {"cost", i64s({5, 9, 1})}})),
  };
  auto eager = Graph::from_parquet(paths);
  ASSERT_TRUE(eager) << eager.error().to_string();
  EXPECT_EQ(costly_edges_from_zero(**eager), std::vector<uint64_t>{0});

  auto lazy = Graph::from_parquet_topology(paths);
  ASSERT_TRUE(lazy) << lazy.error().to_string();
  EXPECT_FALSE(costly_edges_from_zero(**lazy)) << "no payload column is in memory";
  // Entirely different columns; an `id` column is ignored.
  const auto status = (*lazy)->set_payloads(batch({{"label", strs({"a", "b", "c"})}}),
                                            batch({{"id", strs({"x", "y", "z"})}, {"cost", i64s({1, 9, 4})}}));
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(costly_edges_from_zero(**lazy), std::vector<uint64_t>{2});
}

}  // namespace
}  // namespace quorvin
