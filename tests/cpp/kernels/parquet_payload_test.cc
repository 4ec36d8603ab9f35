// Payload rows read from Parquet files: selective reads by row group, the lazy store
// and lazy searches with their counters.

#include <gtest/gtest.h>

#include <filesystem>

#include <arrow/api.h>
#include <nlohmann/json.hpp>

#include "graph/parquet_graph.h"
#include "graph/parquet_files.h"
#include "kernels/kernel_fixture.h"
#include "kernels/native/parquet_graph_store.h"
#include "kernels/native/parquet_payload_file.h"
#include "kernels/native/registry.h"
#include "kernels/native/typed_search.h"
#include "kernels/typed_test_kernel.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Builds on ParquetDir's write, which stores a batch as a Parquet file and returns its path; the
// optional last argument sets rows per row group, as the offsets checked below show.
class ParquetPayloadTest : public ParquetDir {
 protected:
  // Levels 3, 2, 0, 9, 0; edges 0->1 (1), 1->2 (2), 0->3 (5), 3->4 (1), 1->4 (7); two
  // rows per row group.
  ParquetPaths write_level_graph() {
    auto nodes = batch({{"id", u64s({0, 1, 2, 3, 4})}, {"lvl", u64s({3, 2, 0, 9, 0})}});
    auto edges = batch({{"id", u64s({0, 1, 2, 3, 4})},
                        {"src_id", u64s({0, 1, 0, 3, 1})},
                        {"dest_id", u64s({1, 2, 3, 4, 4})},
                        {"w", u64s({1, 2, 5, 1, 7})}});
    // Five rows in groups of two give groups {0,1}, {2,3} and {4} in each file.
    return {write("nodes.parquet", nodes, 2), write("edges.parquet", edges, 2)};
  }

  std::shared_ptr<Graph> open_lazy(const ParquetPaths& paths) {
    auto graph = Graph::from_parquet_topology(paths);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(graph) << graph.error().to_string();
    return *graph;
  }
};

RunOptions from(std::vector<OwnedGraphId> starts, Strategy strategy = Strategy::kDfs) {
  RunOptions options;
  options.start_nodes = std::move(starts);
  options.strategy = strategy;
  return options;
}

TEST_F(ParquetPayloadTest, ReadSelectedDecodesOnlyTheGroupsHoldingTheRows) {
  std::vector<std::optional<uint64_t>> values;
  // Sixteen rows, values 100 to 115, four per group, so row r holds 100 + r.
  for (uint64_t i = 0; i < 16; ++i) values.push_back(100 + i);
  const std::string file = write("four.parquet", batch({{"v", u64s(values)}, {"x", u64s(values)}}), 4);
  auto opened = ParquetPayloadFile::open(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->row_group_offsets(), (std::vector<uint64_t>{0, 4, 8, 12, 16}));

  const std::vector<PayloadField> fields{PayloadField::aliased("v", "weight")};
  const std::vector<uint64_t> rows{1, 2, 13};
  // Each result pairs a requested row with its record; "v" is read under the alias "weight" that
  // WeightEdge decodes.
  auto read = read_many<WeightEdge>(*opened, fields, rows);
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].first, 1u);
  EXPECT_EQ((*read)[0].second.weight, 101u);
  EXPECT_EQ((*read)[1].second.weight, 102u);
  EXPECT_EQ((*read)[2].first, 13u);
  EXPECT_EQ((*read)[2].second.weight, 113u);
  const ParquetReadCounters counters = opened->counters();
  // Rows 1 and 2 fall in group 0 and row 13 in group 3, all fetched by one read call.
  EXPECT_EQ(counters.read_calls, 1u);
  EXPECT_EQ(counters.requested_rows, 3u);
  EXPECT_EQ(counters.selected_rows, 8u);  // groups 0 and 3 only
  EXPECT_EQ(counters.row_groups, 2u);

  // No field reads nothing; no row reads nothing either.
  auto columnless = opened->read_selected({}, rows);
  ASSERT_TRUE(columnless);
  EXPECT_EQ((*columnless)->num_rows(), 3);
  EXPECT_TRUE(read_many<WeightEdge>(*opened, fields, {}));
  // Still one call: the columnless read and the read of no rows did not add to the counter.
  EXPECT_EQ(opened->counters().read_calls, 1u);

  // Row 16 equals the row count, one past the last; the valid row 3 does not save the call.
  const std::vector<uint64_t> beyond{3, 16};
  auto out_of_range = opened->read_selected(fields, beyond);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().to_string(), "row 16 is out of range for " + file);
  // The text after the colon is Arrow's own message for the absent column.
  auto missing = opened->read_selected(std::vector{PayloadField::plain("nope")}, rows);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing parquet column \"nope\": Missing the 'nope' column");
}

TEST_F(ParquetPayloadTest, LazySearchesMatchEagerOnesAndCountTheirReads) {
  const ParquetPaths paths = write_level_graph();
  auto lazy = open_lazy(paths);
  auto eager = Graph::from_parquet(paths);
  ASSERT_TRUE(eager);
  LevelKernel kernel;
  kernel.max_level = 5;
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    SCOPED_TRACE(strategy == Strategy::kDfs ? "dfs" : "bfs");
    // The same kernel over the in-memory graph gives the reference paths for each strategy.
    auto in_memory = run_typed_eager((*eager)->repo(), kernel, from({OwnedGraphId::Int(0)}, strategy));
    auto from_files = run_typed_parquet_lazy(lazy->repo(), paths, kernel, from({OwnedGraphId::Int(0)}, strategy));
    ASSERT_TRUE(in_memory && from_files) << from_files.error().to_string();
    EXPECT_EQ(owned_path_texts(from_files->paths), owned_path_texts(in_memory->paths));
    // From 0, node 1 (level 2) continues, node 3 (level 9) is above max_level 5, and nodes 2 and 4
    // (level 0) end the paths.
    EXPECT_EQ(owned_path_texts(from_files->paths), (std::vector<std::string>{"0-1-2", "0-1-4"}));
    const SearchStats& stats = from_files->stats;
    // Evaluated: 0->1, 0->3, 1->2, 1->4; node 3 is rejected on its level, so edge 0->3
    // is never read depth-first.
    if (strategy == Strategy::kDfs) {
      EXPECT_EQ(stats.materialized_node_payloads, 5u);  // 1, 3, 2, 4, and 0 by the first path
      // Three edges: 0->1, 1->2 and 1->4.
      EXPECT_EQ(stats.materialized_edge_payloads, 3u);
      EXPECT_EQ(stats.lazy_payload_read_calls, 8u);  // one row per read
    } else {
      // Two frontiers ({0} and {1}), each read with one call per file.
      EXPECT_EQ(stats.lazy_payload_read_calls, 4u);
      // The frontier read takes every outgoing edge of node 0, so 0->3 is read here though its
      // target is rejected.
      EXPECT_EQ(stats.materialized_edge_payloads, 4u);
    }
    // In both strategies the rows asked for equal the payloads materialized.
    EXPECT_EQ(stats.lazy_payload_requested_rows, stats.materialized_node_payloads + stats.materialized_edge_payloads);
  }
}

TEST_F(ParquetPayloadTest, WeightedBudgetReadsNoNodeRow) {
  const ParquetPaths paths = write_level_graph();
  auto lazy = open_lazy(paths);
  // The weights sum to 8 along 0-1-4 and to 6 along 0-3-4, both under the budget of 9, and two
  // paths are expected.
  auto runner = find_typed_kernel("weighted_budget")->build(
      nlohmann::json{{"weight_col", "w"}, {"budget", 9}, {"target", 4}});
  ASSERT_TRUE(runner);
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    auto result = (*runner)->run_parquet_lazy(lazy->repo(), paths, from({OwnedGraphId::Int(0)}, strategy));
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(owned_path_texts(result->paths).size(), 2u);
    // The kernel is built with only an edge column, so no node row is read.
    EXPECT_EQ(result->stats.materialized_node_payloads, 0u);
    EXPECT_GT(result->stats.materialized_edge_payloads, 0u);
    EXPECT_LE(result->stats.materialized_edge_payloads, 5u);
  }
}

TEST_F(ParquetPayloadTest, LazyFailures) {
  const ParquetPaths paths = write_level_graph();
  auto lazy = open_lazy(paths);

  // A column absent from the file fails at the first edge read, not before.
  LevelKernel missing;
  missing.weight_column = "nope";
  // Node 2 has no outgoing edge, so nothing is read and the search succeeds.
  auto no_edges = run_typed_parquet_lazy(lazy->repo(), paths, missing, from({OwnedGraphId::Int(2)}));
  ASSERT_TRUE(no_edges) << no_edges.error().to_string();
  // From 1, the target's level reads fine and the edge read then fails on the absent column.
  auto first_edge = run_typed_parquet_lazy(lazy->repo(), paths, missing, from({OwnedGraphId::Int(1)}));
  ASSERT_FALSE(first_edge);
  EXPECT_EQ(first_edge.error().to_string(), "missing parquet column \"nope\": Missing the 'nope' column");

  // Files rewritten with other row counts, or gone, since the graph was opened.
  write("edges.parquet", batch({{"w", u64s({1, 2})}}));
  auto rewritten = run_typed_parquet_lazy(lazy->repo(), paths, LevelKernel{}, from({OwnedGraphId::Int(0)}));
  ASSERT_FALSE(rewritten);
  EXPECT_EQ(rewritten.error().to_string(), "native edge payload length 2 does not match graph edge count 5");
  // Removing the nodes file makes the first open fail; only the message's prefix is checked.
  std::filesystem::remove(paths.nodes);
  auto deleted = run_typed_parquet_lazy(lazy->repo(), paths, LevelKernel{}, from({OwnedGraphId::Int(0)}));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().to_string().rfind("failed to open " + paths.nodes + ": ", 0), 0u)
      << deleted.error().to_string();
}

TEST_F(ParquetPayloadTest, LazyStoreRowsAndPrefetch) {
  const ParquetPaths paths = write_level_graph();
  auto lazy = open_lazy(paths);
  LevelKernel kernel;
  using Store = ParquetGraphStore<LevelNode, WeightEdge>;
  auto store = Store::from_owner(lazy->repo(), paths, kernel.node_fields(), kernel.edge_fields());
  ASSERT_TRUE(store) << store.error().to_string();
  EXPECT_EQ(store->node(5).error().to_string(), "node row 5 is out of range");
  EXPECT_EQ(store->edge(9).error().to_string(), "edge row 9 is out of range");
  // Node 0's edges are rows 0 (0->1) and 2 (0->3), node 1's are rows 1 (1->2) and 4 (1->4).
  const uint32_t frontier[] = {0, 1};
  ASSERT_TRUE(store->prefetch_outgoing(frontier));
  SearchStats stats;
  // set_lazy_counters writes the store's running totals into stats, so later calls show the
  // growth.
  store->set_lazy_counters(stats);
  // One read call per file for the whole frontier.
  EXPECT_EQ(stats.lazy_payload_read_calls, 2u);
  EXPECT_EQ(stats.materialized_node_payloads, 5u);  // 0, 1 and targets 3, 2, 4
  EXPECT_EQ(stats.materialized_edge_payloads, 4u);  // every edge but 3->4
  EXPECT_EQ(store->node(3).value()->level, 9u);
  EXPECT_EQ(store->edge(4).value()->weight, 7u);
  ASSERT_TRUE(store->prefetch_outgoing(frontier));  // everything is read already
  store->set_lazy_counters(stats);
  EXPECT_EQ(stats.lazy_payload_read_calls, 2u);
  // Row 3 (3->4) was outside the frontier, so it takes one more call.
  EXPECT_EQ(store->edge(3).value()->weight, 1u);
  store->set_lazy_counters(stats);
  EXPECT_EQ(stats.lazy_payload_read_calls, 3u);
  EXPECT_EQ(stats.materialized_edge_payloads, 5u);
}

}  // namespace
}  // namespace quorvin
