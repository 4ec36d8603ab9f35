// What kernels see: integer reads of payload cells, the payload cache, and result records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "search_fixture.h"
#include "test_util/arrow_batches.h"
#include "traversal/edge_ctx.h"
#include "traversal/search_result.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Table-driven check of as_u64: null reads as success with no value, integers and f64 values with
// an exact u64 form convert, and every other value fails with the exact message given.
TEST(KernelContractTest, AsU64) {
  struct Case {
    Value value;
    std::optional<uint64_t> expected;
    std::string error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {Value::null(), std::nullopt, ""},
      {Value::i64(7), 7, ""},
      {Value::i64(0), 0, ""},
      {Value::u64(~uint64_t{0}), ~uint64_t{0}, ""},
      {Value::f64(3.0), 3, ""},
      {Value::f64(18446744073709549568.0), 18446744073709549568ull, ""},
      {Value::i64(-1), std::nullopt, "cannot read negative value -1 as u64"},
      {Value::f64(3.5), std::nullopt, "cannot read f64 3.5 as u64 without loss"},
      {Value::f64(-1.0), std::nullopt, "cannot read f64 -1 as u64 without loss"},
      {Value::f64(inf), std::nullopt, "cannot read f64 inf as u64 without loss"},
      {Value::f64(-inf), std::nullopt, "cannot read f64 -inf as u64 without loss"},
      {Value::f64(std::nan("")), std::nullopt, "cannot read f64 NaN as u64 without loss"},
      {Value::f64(18446744073709551616.0), std::nullopt,
       "cannot read f64 18446744073709551616 as u64 without loss"},
      {Value::boolean(true), std::nullopt, "expected an integer value, got Bool(true)"},
      {Value::str("7"), std::nullopt, "expected an integer value, got Str(\"7\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.debug_string());
    auto result = as_u64(c.value);
    // An empty error string marks a case that must succeed.
    if (c.error.empty()) {
      // On an unexpected failure, the streamed message shows the error text.
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_EQ(*result, c.expected);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
}

// Two rounds show that a found column is bound once and reused, since the cache stays at one edge
// column. A missing column fails in both rounds and is never stored, so it is looked up again on
// each call.
TEST(KernelContractTest, EdgeU64BindsOnceAndRetriesFailures) {
  auto graph = named_graph({"a", "b"}, {{"a", "b", 42}});
  PayloadCache cache;
  const uint64_t state = 0;
  EdgeCtx<uint64_t> ctx{graph->repo(), state, cache, 0, 1, 0};
  for (int round = 0; round < 2; ++round) {
    auto w = ctx.edge_u64("w");
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, 42u);
    EXPECT_EQ(cache.edge_columns().size(), 1u);
    auto missing = ctx.edge_u64("gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "column \"gone\" is missing");
    EXPECT_EQ(cache.edge_columns().size(), 1u);
  }
  // Edge reads never touch the node column cache.
  EXPECT_EQ(cache.node_columns().size(), 0u);

  // A second graph whose only edge has a null w cell, which must read as success with an empty
  // optional rather than an error.
  auto nulls = Graph::from_tables(batch({{"id", u64s({0, 1})}}),
                                  batch({{"id", u64s({0})}, {"src", u64s({0})}, {"dest", u64s({1})},
                                         {"w", i64s({null})}}));
  ASSERT_TRUE(nulls);
  // A separate cache keeps the first graph's bound column out of this read.
  PayloadCache fresh;
  EdgeCtx<uint64_t> null_ctx{(*nulls)->repo(), state, fresh, 0, 1, 0};
  auto absent = null_ctx.edge_u64("w");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

// try_map_state maps each path's state and its intermediate states in order, and returns the first
// error instead of a partial result.
TEST(KernelContractTest, TryMapStateStopsAtTheFirstFailure) {
  SearchResult<int> result;
  for (int i = 0; i < 4; ++i) {
    // Path i has state i and one intermediate state i.
    result.paths.push_back(GraphPath<int>{PathIds::values({GraphId::Int(0)}, 0), i, std::vector<int>{i}});
  }
  result.stats.stopped_paths = 4;
  // The map works on a copy, so the original stats stay for the comparison below.
  auto doubled = SearchResult<int>(result).try_map_state([](int s) -> Result<std::string> {
    return std::to_string(2 * s);
  });
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->paths[3].state, "6");
  EXPECT_EQ(doubled->paths[3].intermediate_states, std::vector<std::string>{"6"});
  // Counters pass through the state mapping unchanged.
  EXPECT_EQ(doubled->stats, result.stats);

  int calls = 0;
  auto failed = SearchResult<int>(result).try_map_state([&](int s) -> Result<std::string> {
    ++calls;
    if (s == 2) return make_error("state {} refused", s);
    return std::to_string(s);
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "state 2 refused");
  EXPECT_EQ(calls, 5);  // paths 0 and 1 (state and one intermediate each), then the third path's state
}

// merge adds the counters but keeps the larger max_depth. Here that gives start nodes 1+2=3, edges
// 5+1=6, depth max(4,3)=4, and row groups 2+1=3.
TEST(KernelContractTest, StatsMergeSumsAndTakesTheDeepest) {
  SearchStats a{.start_nodes = 1, .evaluated_edges = 5, .max_depth = 4, .lazy_payload_row_groups = 2};
  const SearchStats b{.start_nodes = 2, .evaluated_edges = 1, .max_depth = 3, .lazy_payload_row_groups = 1};
  a.merge(b);
  EXPECT_EQ(a, (SearchStats{.start_nodes = 3, .evaluated_edges = 6, .max_depth = 4, .lazy_payload_row_groups = 3}));
}

}  // namespace
}  // namespace quorvin
