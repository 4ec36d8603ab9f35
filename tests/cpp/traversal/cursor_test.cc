// The serial cursor: path order, counters, limits, revisits, batches and failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_fixture.h"
#include "traversal/engine/cursor.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using Strings = std::vector<std::string>;

// Builds an adapter for the kernel, creates a cursor and drains it in batches of the given size; a
// creation error returns early, so option errors and search errors reach the test through the same
// Result.
template <class K>
Result<SearchResult<typename K::State>> run(const Graph& graph, const K& kernel, RunOptions options,
                                            size_t batch = 1024) {
  auto adapter = adapter_for(graph, kernel);
  QV_ASSIGN_OR_RETURN(auto cursor, Cursor<decltype(adapter)>::create(std::move(options)));
  return drain_in_batches(cursor, adapter, batch);
}

// parallel is set to false so each run here is serial, whatever the RunOptions default is.
RunOptions options(std::vector<OwnedGraphId> starts, Strategy strategy = Strategy::kDfs) {
  RunOptions o;
  o.start_nodes = std::move(starts);
  o.strategy = strategy;
  o.parallel = false;
  return o;
}

// Paths must come out in the given order; DFS finishes a-b-t before a-t because a's edges are
// taken in input order, and BFS emits the shorter a-t first.
TEST(CursorTest, OrdersPathsDepthFirstAndBreadthFirst) {
  struct Case {
    std::string name;
    std::vector<NamedEdge> edges;
    size_t max_visits;
    Strategy strategy;
    Strings paths;
    size_t skipped;
  };
  const std::vector<NamedEdge> diamond = {{"a", "b"}, {"a", "t"}, {"b", "t"}};
  const std::vector<NamedEdge> cycle = {{"a", "b"}, {"b", "a"}, {"b", "t"}};
  // With one visit per node, the cycle edge b->a is skipped once. With two, a-b-a-b-t also
  // appears, and only the edge that would bring in a third a is skipped, so the count stays 1.
  const std::vector<Case> cases = {
      {"dfs", diamond, 1, Strategy::kDfs, {"a-b-t", "a-t"}, 0},
      {"bfs", diamond, 1, Strategy::kBfs, {"a-t", "a-b-t"}, 0},
      {"cycle simple dfs", cycle, 1, Strategy::kDfs, {"a-b-t"}, 1},
      {"cycle simple bfs", cycle, 1, Strategy::kBfs, {"a-b-t"}, 1},
      {"cycle twice dfs", cycle, 2, Strategy::kDfs, {"a-b-a-b-t", "a-b-t"}, 1},
      {"cycle twice bfs", cycle, 2, Strategy::kBfs, {"a-b-t", "a-b-a-b-t"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = named_graph({"a", "b", "t"}, c.edges);
    RunOptions o = options(ids({"a"}), c.strategy);
    o.max_visits_per_node = c.max_visits;
    auto result = run(*graph, StopAtKernel{{2}}, o);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(path_texts(result->paths), c.paths);
    EXPECT_EQ(result->stats.skipped_revisits, c.skipped);
  }
}

TEST(CursorTest, CountsWhatTheSearchDid) {
  struct Case {
    std::string name;
    Strategy strategy;
    Strings paths;
    SearchStats stats;
  };
  // a fans out to b, c, d; b continues to d.
  auto graph = named_graph({"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"b", "d"}});
  // Every child of a stops at once: 4 entries (a plus three children), 3 evaluated and accepted
  // edges, 3 stopped paths. b->d is never evaluated because b's path has already ended.
  SearchStats stop_all{.start_nodes = 1, .path_entries = 4, .evaluated_edges = 3, .accepted_edges = 3,
                       .stopped_paths = 3, .max_depth = 1};
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    auto result = run(*graph, StopKernel{}, options(ids({"a"}), strategy));
    ASSERT_TRUE(result);
    EXPECT_EQ(path_texts(result->paths), (Strings{"a-b", "a-c", "a-d"}));
    EXPECT_EQ(result->stats, stop_all);

    auto none = run(*graph, ContinueKernel{}, options(ids({"a"}), strategy));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->paths.empty());
    // Nothing stops, so all 4 edges are followed: 5 entries (a, b, c, d, and d again via b), depth
    // 2 through a-b-d, and no paths emitted.
    EXPECT_EQ(none->stats, (SearchStats{.start_nodes = 1, .path_entries = 5, .evaluated_edges = 4,
                                        .accepted_edges = 4, .max_depth = 2}));

    // Children at the depth limit are never expanded, but each still counts as accepted,
    // whether it ends its path or not, and raises max_depth.
    RunOptions one_deep = options(ids({"a"}), strategy);
    one_deep.max_depth = 1;
    // Only a-d stops; a-b and a-c reach the limit without stopping, so they are not paths, yet
    // they still count as entries and accepted edges, and b->d is never evaluated.
    auto leaves = run(*graph, StopAtKernel{{3}}, one_deep);
    ASSERT_TRUE(leaves);
    EXPECT_EQ(path_texts(leaves->paths), Strings{"a-d"});
    EXPECT_EQ(leaves->stats, (SearchStats{.start_nodes = 1, .path_entries = 4, .evaluated_edges = 3,
                                          .accepted_edges = 3, .stopped_paths = 1, .max_depth = 1}));
    // A limit of 2 equals the deepest path in this graph, so the counts must match the unlimited
    // run.
    one_deep.max_depth = 2;
    auto deeper = run(*graph, ContinueKernel{}, one_deep);
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->stats, none->stats);
  }
  // A stopping path in a chain accepts both of its edges and enters each of its three nodes once.
  auto chain = named_graph({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}});
  auto result = run(*chain, StopAtKernel{{2}}, options(ids({"a"}), Strategy::kBfs));
  ASSERT_TRUE(result);
  EXPECT_EQ(path_texts(result->paths), Strings{"a-b-c"});
  EXPECT_EQ(result->stats.accepted_edges, 2u);
  EXPECT_EQ(result->stats.path_entries, 3u);
}

TEST(CursorTest, LimitsAndEmptyStarts) {
  auto graph = named_graph({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"a", "c"}});
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    RunOptions zero_paths = options(ids({"x"}), strategy);  // x is unknown and never resolved
    // max_paths 0 ends the search before anything is counted, so every stat stays at its zero
    // default.
    zero_paths.max_paths = 0;
    auto result = run(*graph, StopKernel{}, zero_paths);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->paths.empty());
    EXPECT_EQ(result->stats, SearchStats{});

    // An empty start list is not an error and does no work.
    result = run(*graph, StopKernel{}, options({}, strategy));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stats, SearchStats{});

    RunOptions zero_depth = options(ids({"a", "b"}), strategy);
    zero_depth.max_depth = 0;
    // At depth 0 each start is entered and counted, but no edge is evaluated, so two starts give
    // two path entries and no paths.
    result = run(*graph, StopKernel{}, zero_depth);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->paths.empty());
    EXPECT_EQ(result->stats, (SearchStats{.start_nodes = 2, .path_entries = 2}));

    RunOptions one_deep = options(ids({"a"}), strategy);
    one_deep.max_depth = 1;
    result = run(*graph, ContinueKernel{}, one_deep);
    ASSERT_TRUE(result);
    // Only a's two edges are evaluated at depth 1; b->c lies beyond the limit.
    EXPECT_EQ(result->stats.evaluated_edges, 2u);
    EXPECT_EQ(result->stats.max_depth, 1u);
  }
}

// For every batch size, the cut result must equal the first five paths of the uncut run, so
// max_paths keeps a prefix of the full order, and stopped_paths counts only those five.
TEST(CursorTest, MaxPathsCutsTheResult) {
  auto graph = random_graph(60, 600, 7);
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    RunOptions all = options(int_ids({0, 1, 2}), strategy);
    all.max_depth = 3;
    auto full = run(*graph, StopAtKernel{{5, 6, 7, 8, 9}}, all);
    ASSERT_TRUE(full);
    // At least 100 full paths makes sure the cut at five removes paths.
    ASSERT_GE(full->paths.size(), 100u);
    const Strings all_paths = path_texts(full->paths);
    for (size_t batch : {1, 3, 1024}) {
      SCOPED_TRACE(batch);
      RunOptions five = all;
      five.max_paths = 5;
      auto cut = run(*graph, StopAtKernel{{5, 6, 7, 8, 9}}, five, batch);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->stats.stopped_paths, 5u);
      EXPECT_EQ(path_texts(cut->paths), Strings(all_paths.begin(), all_paths.begin() + 5));
    }
  }
}

TEST(CursorTest, BatchBoundariesNeverChangeTheOrder) {
  auto graph = random_graph(200, 1500, 11);
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    for (size_t visits : {1, 2}) {
      // The repeated start 3 makes duplicate starts part of the order that batching must
      // reproduce.
      RunOptions o = options(int_ids({0, 3, 3, 9}), strategy);
      o.max_depth = 4;
      o.max_visits_per_node = visits;
      const BudgetKernel kernel{.budget = 9, .targets = {1, 2, 4, 8, 16, 32, 64, 128}};
      // The very large batch size serves as the reference; each smaller size must give the same
      // paths in the same order and the same stats.
      auto whole = run(*graph, kernel, o, 1 << 20);
      ASSERT_TRUE(whole);
      ASSERT_GT(whole->paths.size(), 50u);
      for (size_t batch : {1, 3, 1024}) {
        SCOPED_TRACE(::testing::Message() << "strategy " << static_cast<int>(strategy) << " visits " << visits
                                          << " batch " << batch);
        auto batched = run(*graph, kernel, o, batch);
        ASSERT_TRUE(batched);
        EXPECT_EQ(path_texts(batched->paths), path_texts(whole->paths));
        EXPECT_EQ(batched->stats, whole->stats);
      }
    }
  }
}

TEST(CursorTest, UnknownStartNodes) {
  // a has three paths; x is not a node.
  auto graph = named_graph({"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"b", "a"}});
  const StopKernel kernel;
  auto adapter = adapter_for(*graph, kernel);
  auto dfs = Cursor<decltype(adapter)>::create(options(ids({"a", "x", "b"})));
  ASSERT_TRUE(dfs);
  // Starts are resolved one after another: a's three paths come out over two batches before x is
  // reached, and only the third call fails.
  auto first = dfs->next_batch(adapter, 2);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(path_texts(**first), (Strings{"a-b", "a-c"}));
  auto second = dfs->next_batch(adapter, 2);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(path_texts(**second), Strings{"a-d"});
  auto third = dfs->next_batch(adapter, 2);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().to_string(), "unknown start node \"x\"");
  // After the error the cursor is finished: the next call succeeds with no batch, and start b is
  // never searched.
  auto after = dfs->next_batch(adapter, 2);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);

  // BFS fails on the same unknown start, and through run the error replaces the whole result.
  auto bfs = run(*graph, StopKernel{}, options(ids({"a", "x"}), Strategy::kBfs));
  ASSERT_FALSE(bfs);
  EXPECT_EQ(bfs.error().to_string(), "unknown start node \"x\"");
  // Integer IDs are printed without quotes, unlike text IDs.
  auto int_graph_run = run(*random_graph(4, 4, 1), StopKernel{}, options(int_ids({77})));
  ASSERT_FALSE(int_graph_run);
  EXPECT_EQ(int_graph_run.error().to_string(), "unknown start node 77");
}

TEST(CursorTest, RevisitRule) {
  // A self-loop on the start node: skipped for simple paths, evaluated once when a node
  // may occur twice.
  auto loop = named_graph({"a"}, {{"a", "a"}});
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    RunOptions o = options(ids({"a"}), strategy);
    // With one visit per node the self-loop is skipped before the kernel sees it, so
    // evaluated_edges stays 0.
    auto simple = run(*loop, StopKernel{}, o);
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->stats.skipped_revisits, 1u);
    EXPECT_EQ(simple->stats.evaluated_edges, 0u);
    // Allowing two visits lets a-a through, and StopKernel ends it as the only path.
    o.max_visits_per_node = 2;
    auto twice = run(*loop, StopKernel{}, o);
    ASSERT_TRUE(twice);
    EXPECT_EQ(path_texts(twice->paths), Strings{"a-a"});
  }

  // Nodes x and y together set both filter bits of t although t is not on the path x-y:
  // the chain walk must still let x-y-t through.
  const uint32_t t = 300;
  // x is 556; the loop takes the smallest y, other than t and x, whose bit_b equals t's, so the
  // pair matches t's filter bits without t being on the path.
  uint32_t x = t + 256, y = 0;
  while (PathFilter::bit_b(y) != PathFilter::bit_b(t) || y == t || y == x) ++y;
  std::vector<std::pair<uint32_t, uint32_t>> edges = {{x, y}, {y, t}};
  auto graph = int_graph(1000, edges);
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    auto result = run(*graph, StopAtKernel{{t}}, options(int_ids({x}), strategy));
    ASSERT_TRUE(result);
    // Exactly one path and no skipped revisit show that the filter match was checked against the
    // real path and let through.
    EXPECT_EQ(result->paths.size(), 1u);
    EXPECT_EQ(result->stats.skipped_revisits, 0u);
  }
}

TEST(CursorTest, KernelErrorsEndTheSearchAndClose) {
  auto graph = named_graph({"a", "b", "c"}, {{"a", "b"}, {"a", "c"}, {"b", "c"}});
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    // fail_edge 2 is b->c. DFS reaches it before a-c, so its first batch already fails; BFS first
    // finishes level 1 and returns a-c.
    const BudgetKernel kernel{.budget = 100, .targets = {2}, .fail_edge = 2};
    auto adapter = adapter_for(*graph, kernel);
    auto cursor = Cursor<decltype(adapter)>::create(options(ids({"a"}), strategy));
    ASSERT_TRUE(cursor);
    auto batch = cursor->next_batch(adapter, 1);
    if (strategy == Strategy::kBfs) {
      ASSERT_TRUE(batch && *batch);  // a-c is found at level 1, before the failing edge b-c
      batch = cursor->next_batch(adapter, 1);
    }
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().to_string(), "boom");
    // The error leaves the cursor exhausted but keeps the stats gathered up to the failure; a
    // second close must change nothing.
    EXPECT_TRUE(cursor->exhausted());
    const SearchStats kept = cursor->stats();
    EXPECT_GT(kept.evaluated_edges, 0u);
    auto after = cursor->next_batch(adapter, 1);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
    cursor->close();
    cursor->close();
    EXPECT_EQ(cursor->stats(), kept);
  }

  // A missing payload column fails through the binding error, unchanged.
  struct MissingColumn {
    using State = uint64_t;
    // Reads an edge column the graph lacks; QV_ASSIGN_OR_RETURN passes that error straight out,
    // and it must reach the caller with its message unchanged.
    State initial_state() const { return 0; }
    Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
      QV_ASSIGN_OR_RETURN(auto v, ctx.edge_u64("nope"));
      return Transition<State>::stop(v.value_or(0));
    }
  };
  auto missing = run(*graph, MissingColumn{}, options(ids({"a"})));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "column \"nope\" is missing");
}

TEST(CursorTest, OptionErrors) {
  auto graph = named_graph({"a", "b"}, {{"a", "b"}});
  RunOptions o = options(ids({"a"}));
  // Options are checked in create, so this fails before any search starts.
  o.max_visits_per_node = 0;
  const StopKernel kernel;
  auto adapter = adapter_for(*graph, kernel);
  auto bad = Cursor<decltype(adapter)>::create(o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "max_visits_per_node must be at least 1");

  auto cursor = Cursor<decltype(adapter)>::create(options(ids({"a"})));
  ASSERT_TRUE(cursor);
  // Batch size is checked on each call, not in create; the failing call also closes the cursor.
  auto zero = cursor->next_batch(adapter, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().to_string(), "batch_size must be at least 1");
  auto after = cursor->next_batch(adapter, 5);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);  // closed by the failed call
}

TEST(CursorTest, IntermediateStatesRunFromTheStart) {
  // The third value of each named edge feeds BudgetKernel's state, which adds them up;
  // intermediate_states lists the state at each node, 0 at a, 4 at b and 9 at c, one entry more
  // than edges.
  auto graph = named_graph({"a", "b", "c"}, {{"a", "b", 4}, {"b", "c", 5}});
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    RunOptions o = options(ids({"a"}), strategy);
    o.intermediate_states = true;
    auto result = run(*graph, BudgetKernel{.budget = 100, .targets = {2}}, o);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->paths.size(), 1u);
    EXPECT_EQ(result->paths[0].intermediate_states, (std::vector<uint64_t>{0, 4, 9}));
    EXPECT_EQ(result->paths[0].state, 9u);
    ASSERT_EQ(result->paths[0].edges().size(), 2u);
    // The expected ID shows that named-graph edges are called e0, e1, ... in edge order.
    EXPECT_EQ(result->paths[0].edges()[1].text_value(), "e1");
    auto one_edge = run(*graph, StopKernel{}, o);
    ASSERT_TRUE(one_edge);
    // StopKernel's state is 1 after its one edge, so the one-edge path records {0, 1}.
    EXPECT_EQ(one_edge->paths[0].intermediate_states, (std::vector<uint64_t>{0, 1}));
  }
  auto plain = run(*graph, StopKernel{}, options(ids({"a"})));
  ASSERT_TRUE(plain);
  // Without the option the field is left empty, not filled with an empty vector.
  EXPECT_FALSE(plain->paths[0].intermediate_states.has_value());
}

// search_serial runs serially even with parallel set, so it must match a serial cursor run path
// for path and report no parallel_edges.
TEST(CursorTest, SearchSerialIgnoresTheParallelFlag) {
  auto graph = random_graph(100, 800, 5);
  RunOptions o = options(int_ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  o.parallel = true;
  o.max_depth = 3;
  const StopAtKernel kernel{{10, 20, 30}};
  auto adapter = adapter_for(*graph, kernel);
  auto serial = search_serial(adapter, o);
  ASSERT_TRUE(serial);
  o.parallel = false;
  auto reference = run(*graph, kernel, o);
  ASSERT_TRUE(reference);
  EXPECT_EQ(path_texts(serial->paths), path_texts(reference->paths));
  EXPECT_EQ(serial->stats.parallel_edges, 0u);
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

using namespace quorvin::testing;

// The in-memory adapter, but announcing frontiers the way a lazily reading store needs.
template <class Inner>
struct AnnouncingAdapter : Inner {
  // kAnnouncesFrontier makes the cursor call announce_frontier; each call is recorded in a mutable
  // vector because the method is const.
  static constexpr bool kAnnouncesFrontier = true;
  using Inner::Inner;
  mutable std::vector<std::vector<uint32_t>> announced;
  Status announce_frontier(std::span<const uint32_t> nodes) const {
    announced.emplace_back(nodes.begin(), nodes.end());
    return {};
  }
};

TEST(CursorTest, BreadthFirstAnnouncesEachLevel) {
  // a -> b, a -> c, b -> d, c -> d: levels [a], [b, c], [d, d].
  auto graph = named_graph({"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}});
  const ContinueKernel kernel;
  // copy hands back the state it receives and fills the adapter's second template parameter.
  auto copy = [](const uint64_t& s) -> Result<uint64_t> { return s; };
  using Base = GraphSearchAdapter<ContinueKernel, decltype(copy)>;
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    AnnouncingAdapter<Base> adapter(*graph, kernel, copy);
    RunOptions o;
    o.start_nodes = ids({"a"});
    o.strategy = Strategy::kBfs;
    o.parallel = parallel;
    auto cursor = GraphCursor<AnnouncingAdapter<Base>>::create(o);
    ASSERT_TRUE(cursor);
    auto result = drain_in_batches(*cursor, adapter, 16);
    ASSERT_TRUE(result);
    // Each BFS level is announced as node rows before it is expanded, duplicates included: d
    // appears twice because two paths reach it, and serial and parallel runs must announce the
    // same levels.
    EXPECT_EQ(adapter.announced, (std::vector<std::vector<uint32_t>>{{0}, {1, 2}, {3, 3}}));
  }
}

}  // namespace
}  // namespace quorvin
