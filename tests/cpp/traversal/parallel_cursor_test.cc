// The parallel cursors: which execution the options choose, how work is shared and cut,
// and that results never depend on the pool size or the batch size.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "search_fixture.h"
#include "test_util/stderr_capture.h"
#include "traversal/engine/graph_cursor.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using Strings = std::vector<std::string>;

ThreadPool& pool_of(size_t threads) {
  static std::map<size_t, std::unique_ptr<ThreadPool>> pools;
  auto& pool = pools[threads];
  if (!pool) pool = std::make_unique<ThreadPool>(threads);
  return *pool;
}

RunOptions options(std::vector<OwnedGraphId> starts, Strategy strategy, bool parallel = true) {
  RunOptions o;
  o.start_nodes = std::move(starts);
  o.strategy = strategy;
  o.parallel = parallel;
  return o;
}

std::vector<uint64_t> range_ids(uint64_t count) {
  std::vector<uint64_t> out(count);
  for (uint64_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

template <class K>
struct Run {
  Result<SearchResult<uint64_t>> result;
  std::vector<size_t> batch_sizes;
};

template <class K>
Run<K> run(const Graph& graph, const K& kernel, RunOptions o, size_t batch) {
  auto adapter = adapter_for(graph, kernel);
  auto cursor = GraphCursor<decltype(adapter)>::create(std::move(o));
  if (!cursor) return {std::unexpected(cursor.error()), {}};
  Run<K> out{SearchResult<uint64_t>{}, {}};
  for (;;) {
    auto paths = cursor->next_batch(adapter, batch);
    if (!paths) {
      out.result = std::unexpected(paths.error());
      return out;
    }
    if (!*paths) break;
    out.batch_sizes.push_back((*paths)->size());
    for (auto& path : **paths) out.result->paths.push_back(std::move(path));
  }
  out.result->stats = cursor->stats();
  return out;
}

TEST(ParallelCursorTest, OptionsChooseTheExecution) {
  ScopedThreadPool scoped(pool_of(8));
  auto graph = random_graph(20, 40, 1);
  const StopKernel kernel;
  auto adapter = adapter_for(*graph, kernel);
  using C = GraphCursor<decltype(adapter)>;
  struct Case {
    std::string name;
    size_t starts;
    Strategy strategy;
    bool parallel;
    std::optional<size_t> max_paths;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"fewer starts than threads", 4, Strategy::kDfs, true, std::nullopt, "serial"},
      {"one start per thread", 8, Strategy::kDfs, true, std::nullopt, "dfs"},
      {"small path limit", 8, Strategy::kDfs, true, 10, "serial"},
      {"large path limit", 8, Strategy::kDfs, true, 100, "dfs"},
      {"breadth-first", 1, Strategy::kBfs, true, std::nullopt, "bfs"},
      {"not parallel", 8, Strategy::kDfs, false, std::nullopt, "serial"},
      {"not parallel bfs", 8, Strategy::kBfs, false, std::nullopt, "serial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o = options(int_ids(range_ids(c.starts)), c.strategy, c.parallel);
    o.max_paths = c.max_paths;
    auto cursor = C::create(o);
    ASSERT_TRUE(cursor);
    const std::string kind = cursor->is_serial() ? "serial" : cursor->is_parallel_dfs() ? "dfs" : "bfs";
    EXPECT_EQ(kind, c.expected);
  }
  RunOptions bad = options(int_ids({0}), Strategy::kBfs);
  bad.max_visits_per_node = 0;
  auto refused = C::create(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "max_visits_per_node must be at least 1");
}

TEST(ParallelCursorTest, ParallelDfsSharesBatchesAmongWorkers) {
  ScopedThreadPool scoped(pool_of(8));
  // Eight start nodes 0..7, each with many paths to explore.
  auto graph = random_graph(64, 640, 3);
  const StopKernel kernel;
  auto first = run(*graph, kernel, options(int_ids(range_ids(8)), Strategy::kDfs), 3);
  ASSERT_TRUE(first.result);
  ASSERT_FALSE(first.batch_sizes.empty());
  EXPECT_EQ(first.batch_sizes[0], 3u);
  // Workers 0, 1 and 2 (start nodes 0, 1, 2) got one path each; the others none.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first.result->paths[i].nodes()[0].int_value(), i);
  EXPECT_EQ(first.result->stats.parallel_edges, first.result->stats.evaluated_edges);

  RunOptions limited = options(int_ids(range_ids(8)), Strategy::kDfs);
  limited.max_paths = 100;
  limited.max_depth = 3;
  const StopAtKernel deeper{{10, 20, 30, 40}};
  auto cut = run(*graph, deeper, limited, 1024);
  ASSERT_TRUE(cut.result);
  EXPECT_EQ(cut.result->paths.size(), 100u);
  EXPECT_EQ(cut.result->stats.stopped_paths, 100u);
}

TEST(ParallelCursorTest, ParallelEdgesOnlyCountPoolWork) {
  ScopedThreadPool scoped(pool_of(2));
  auto graph = random_graph(50, 200, 9);
  const StopAtKernel kernel{{1, 2, 3}};
  RunOptions small = options(int_ids({0, 1}), Strategy::kBfs);
  small.max_depth = 3;
  auto bfs = run(*graph, kernel, small, 1024);
  ASSERT_TRUE(bfs.result);
  EXPECT_GT(bfs.result->stats.evaluated_edges, 0u);
  EXPECT_EQ(bfs.result->stats.parallel_edges, 0u);  // no frontier is wide enough for the pool
  small.parallel = false;
  auto serial = run(*graph, kernel, small, 1024);
  ASSERT_TRUE(serial.result);
  EXPECT_EQ(serial.result->stats, bfs.result->stats);
}

TEST(ParallelCursorTest, ParallelBfsHandsOutPendingPathsBeforeTheNextPass) {
  ScopedThreadPool scoped(pool_of(2));
  // 600 start nodes (a queue wide enough for a parallel pass) all lead to u; starts 0, 1
  // and 2 also reach t directly, and u reaches t.
  const uint32_t u = 600, t = 601;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t s = 0; s < 600; ++s) {
    edges.emplace_back(s, u);
    if (s < 3) edges.emplace_back(s, t);
  }
  edges.emplace_back(u, t);
  auto graph = int_graph(602, edges);
  const StopAtKernel kernel{{t}};
  const RunOptions o = options(int_ids(range_ids(600)), Strategy::kBfs);
  auto parallel = run(*graph, kernel, o, 2);
  RunOptions serial_options = o;
  serial_options.parallel = false;
  auto serial = run(*graph, kernel, serial_options, 2);
  ASSERT_TRUE(parallel.result && serial.result);
  ASSERT_GE(parallel.batch_sizes.size(), 2u);
  EXPECT_EQ(parallel.batch_sizes[0], 2u);
  EXPECT_EQ(parallel.batch_sizes[1], 1u);  // the pass's third path, before any new pass
  EXPECT_EQ(serial.batch_sizes[1], 2u);
  EXPECT_EQ(path_texts(parallel.result->paths), path_texts(serial.result->paths));
  EXPECT_EQ(parallel.result->paths.size(), 603u);
  EXPECT_GT(parallel.result->stats.parallel_edges, 0u);
}

// The determinism guarantee on seeded random graphs wide enough for parallel passes.
TEST(ParallelCursorTest, ResultsDoNotDependOnPoolOrBatchSize) {
  auto graph = random_graph(1000, 8000, 21);
  const BudgetKernel kernel{.budget = 8, .targets = {7, 14, 21, 28, 35, 42, 49, 56, 63, 70}};
  for (Strategy strategy : {Strategy::kBfs, Strategy::kDfs}) {
    RunOptions o = options(int_ids(range_ids(520)), strategy, false);
    o.max_depth = 4;
    auto serial = run(*graph, kernel, o, 1024);
    ASSERT_TRUE(serial.result);
    const Strings expected = path_texts(serial.result->paths);
    ASSERT_GT(expected.size(), 1000u);
    Strings expected_set = expected;
    std::sort(expected_set.begin(), expected_set.end());
    o.parallel = true;
    for (size_t threads : {1, 2, 4, 8}) {
      ScopedThreadPool scoped(pool_of(threads));
      for (size_t batch : {1, 3, 1024}) {
        SCOPED_TRACE(::testing::Message() << (strategy == Strategy::kBfs ? "bfs" : "dfs") << " threads "
                                          << threads << " batch " << batch);
        auto parallel = run(*graph, kernel, o, batch);
        ASSERT_TRUE(parallel.result) << parallel.result.error().to_string();
        const SearchStats& stats = parallel.result->stats;
        EXPECT_EQ(stats.stopped_paths, serial.result->stats.stopped_paths);
        EXPECT_EQ(stats.accepted_edges, serial.result->stats.accepted_edges);
        EXPECT_EQ(stats.evaluated_edges, serial.result->stats.evaluated_edges);
        EXPECT_GT(stats.parallel_edges, 0u);
        Strings got = path_texts(parallel.result->paths);
        if (strategy == Strategy::kBfs) {
          EXPECT_EQ(got, expected);
        } else {
          std::sort(got.begin(), got.end());
          EXPECT_EQ(got, expected_set);
        }
      }
    }
  }
}

// Starts 0..599 lead one edge each to m = 600 + s; the first 300 m reach 30 leaves each,
// the others one leaf each; every tenth of the first kind of leaf, and every leaf of the
// second kind, reaches t. A breadth-first pass over the m then ends with the queued
// leaves offering fewer slots than a pass takes while the leaves of the next pass are
// still pending: the pass after them must wait for those.
std::shared_ptr<Graph> level_tail_graph(uint32_t& t) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  uint32_t next = 1200;
  std::vector<std::pair<uint32_t, uint32_t>> to_target;
  for (uint32_t s = 0; s < 600; ++s) edges.emplace_back(s, 600 + s);
  for (uint32_t s = 0; s < 600; ++s) {
    const uint32_t leaves = s < 300 ? 30 : 1;
    for (uint32_t k = 0; k < leaves; ++k, ++next) {
      edges.emplace_back(600 + s, next);
      if (s >= 300 || k % 10 == 0) to_target.emplace_back(next, 0);
    }
  }
  t = next;
  for (auto& [leaf, target] : to_target) edges.emplace_back(leaf, t);
  return int_graph(t + 1, edges);
}

// One search's paths and batch sizes, whatever its kernel.
using AnyRun = Run<int>;

// A pass evaluated while the previous pass is accepted is the pass the search would
// have planned after it. A path limit that never binds turns that overlap off, and
// nothing may change: paths, batch boundaries (a batch never mixes two passes) and
// counters.
TEST(ParallelCursorTest, PassesPlannedAheadMatchPassesPlannedInTurn) {
  uint32_t t = 0;
  auto tail = level_tail_graph(t);
  auto random = random_graph(1000, 8000, 21);
  const StopAtKernel at_t{{t}};
  const BudgetKernel budget{.budget = 8, .targets = {7, 14, 21, 28, 35, 42, 49, 56, 63, 70}};
  struct Case {
    const char* name;
    std::function<AnyRun(RunOptions, size_t)> search;
    size_t starts;
  };
  const auto untyped = [](auto searched) { return AnyRun{std::move(searched.result), std::move(searched.batch_sizes)}; };
  const Case cases[] = {
      {"level tail", [&](RunOptions o, size_t batch) { return untyped(run(*tail, at_t, std::move(o), batch)); }, 600},
      {"random",
       [&](RunOptions o, size_t batch) {
         o.max_depth = 4;
         return untyped(run(*random, budget, std::move(o), batch));
       },
       520},
      // Few queued entries but many children at the depth limit, which are counted and
      // left out of the queue without a path limit, and queued under one: the queue's
      // length, and with it which passes run on the pool, must come out the same.
      {"random, shallow",
       [&](RunOptions o, size_t batch) {
         o.max_depth = 2;
         return untyped(run(*random, budget, std::move(o), batch));
       },
       150},
      {"random, three levels",
       [&](RunOptions o, size_t batch) {
         o.max_depth = 3;
         return untyped(run(*random, budget, std::move(o), batch));
       },
       24},
  };
  for (const Case& c : cases) {
    for (size_t threads : {2, 3}) {
      ScopedThreadPool scoped(pool_of(threads));
      for (size_t batch : {7, 1024}) {
        SCOPED_TRACE(::testing::Message() << c.name << " threads " << threads << " batch " << batch);
        RunOptions o = options(int_ids(range_ids(c.starts)), Strategy::kBfs);
        auto ahead = c.search(o, batch);
        o.max_paths = 1'000'000'000;
        auto in_turn = c.search(o, batch);
        ASSERT_TRUE(ahead.result && in_turn.result);
        EXPECT_GT(ahead.result->paths.size(), 20u);
        EXPECT_GT(ahead.result->stats.parallel_edges, 0u);
        EXPECT_EQ(ahead.batch_sizes, in_turn.batch_sizes);
        EXPECT_EQ(path_texts(ahead.result->paths), path_texts(in_turn.result->paths));
        EXPECT_EQ(ahead.result->stats, in_turn.result->stats);
      }
    }
  }
}

TEST(ParallelCursorTest, PathLimitsCutTheSerialOrder) {
  ScopedThreadPool scoped(pool_of(4));
  auto graph = random_graph(1000, 8000, 5);
  const StopAtKernel kernel{{3, 5, 7, 11, 13}};
  RunOptions o = options(int_ids(range_ids(600)), Strategy::kBfs, false);
  o.max_depth = 2;
  auto serial = run(*graph, kernel, o, 1024);
  ASSERT_TRUE(serial.result);
  const Strings all = path_texts(serial.result->paths);
  ASSERT_GT(all.size(), 100u);
  o.parallel = true;
  o.max_paths = 77;
  auto cut = run(*graph, kernel, o, 10);
  ASSERT_TRUE(cut.result);
  EXPECT_EQ(path_texts(cut.result->paths), Strings(all.begin(), all.begin() + 77));
  EXPECT_EQ(cut.result->stats.stopped_paths, 77u);
}

TEST(ParallelCursorTest, FailuresEndTheSearchAndClose) {
  auto graph = random_graph(1000, 8000, 13);
  for (Strategy strategy : {Strategy::kBfs, Strategy::kDfs}) {
    for (size_t threads : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(strategy) << " threads " << threads);
      ScopedThreadPool scoped(pool_of(threads));
      const BudgetKernel kernel{.budget = 100, .targets = {}, .fail_edge = 7777};
      auto adapter = adapter_for(*graph, kernel);
      RunOptions o = options(int_ids(range_ids(600)), strategy);
      o.max_depth = 3;
      auto cursor = GraphCursor<decltype(adapter)>::create(o);
      ASSERT_TRUE(cursor);
      Result<std::optional<std::vector<GraphPath<uint64_t>>>> batch;
      do {
        batch = cursor->next_batch(adapter, 64);
      } while (batch && *batch);
      ASSERT_FALSE(batch);
      EXPECT_EQ(batch.error().to_string(), "boom");
      auto after = cursor->next_batch(adapter, 64);
      ASSERT_TRUE(after);
      EXPECT_FALSE(*after);
      auto zero = cursor->next_batch(adapter, 0);
      ASSERT_FALSE(zero);
      EXPECT_EQ(zero.error().to_string(), "batch_size must be at least 1");
    }
  }
}

// Every execution reports progress while it runs and one final line when it closes,
// however often it is closed; without the flag it writes nothing.
TEST(ParallelCursorTest, ProgressLinesOnStandardError) {
  ScopedThreadPool scoped(pool_of(2));
  auto graph = random_graph(300, 3000, 17);
  const StopAtKernel kernel{{1, 2, 3}};
  auto adapter = adapter_for(*graph, kernel);
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    for (bool parallel : {false, true}) {
      for (bool progress : {false, true}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(strategy) << parallel << progress);
        RunOptions o = options(int_ids(range_ids(8)), strategy, parallel);
        o.max_depth = 2;
        o.progress = progress;
        SearchStats stats;
        const std::string out = mask_seconds(capture_plain([&] {
          auto cursor = GraphCursor<decltype(adapter)>::create(o);
          ASSERT_TRUE(cursor);
          auto result = drain_in_batches(*cursor, adapter, 1024);
          ASSERT_TRUE(result);
          stats = result->stats;
          cursor->close();
        }));
        if (!progress) {
          EXPECT_EQ(out, "");
          continue;
        }
        const std::string done = "quorvin search done: #.#s  edges " + std::to_string(stats.evaluated_edges) +
                                 "  accepted " + std::to_string(stats.accepted_edges) + "  paths " +
                                 std::to_string(stats.stopped_paths) + "\n";
        EXPECT_EQ(out.rfind("quorvin search: #.#s  edges ", 0), 0u) << out;
        ASSERT_GE(out.size(), done.size());
        EXPECT_EQ(out.substr(out.size() - done.size()), done);
        EXPECT_EQ(out.find("done"), out.rfind("done"));
      }
    }
  }
}

}  // namespace
}  // namespace quorvin
