// The weighted-budget kernel in both forms: parameters, budget edge cases, the null
// weight difference, saturation and weight column errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernels/kernel_fixture.h"
#include "kernels/native/registry.h"
#include "kernels/weighted_budget/params.h"
#include "kernels/weighted_budget/weighted_budget.h"
#include "test_util/arrow_batches.h"
#include "search/search_paths.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using json = nlohmann::json;

// The largest u64, used both as a weight and as a budget so that the saturation cases reach the
// top of the range.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// "0-1-2:5" per path: nodes, then the final `spent`.
std::vector<std::string> texts(const std::vector<std::string>& paths, const std::vector<uint64_t>& spent) {
  std::vector<std::string> out;
  // Pairs each path text with the spent value at the same index, so `spent` must be at least as
  // long as `paths`; both callers build the two from the same result in the same order.
  for (size_t i = 0; i < paths.size(); ++i) out.push_back(paths[i] + ":" + std::to_string(spent[i]));
  return out;
}

// Reads the `spent` value out of each path state in path order, expecting every state to carry
// that one field and nothing else.
std::vector<uint64_t> spent_of(const std::vector<StateFields>& states) {
  std::vector<uint64_t> out;
  for (const StateFields& state : states) {
    EXPECT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].first, "spent");
    out.push_back(state[0].second.u64_value());
  }
  return out;
}

// Only the start nodes are set; every other run option keeps its default.
RunOptions options_from(std::vector<OwnedGraphId> starts) {
  RunOptions options;
  options.start_nodes = std::move(starts);
  return options;
}

// Builds the kernel through the legacy registry, runs it over the in-memory graph and renders each
// path as "nodes:spent", so its output compares directly with run_typed.
Result<std::vector<std::string>> run_legacy(const Graph& graph, const json& params, RunOptions options) {
  QV_ASSIGN_OR_RETURN(auto runner, try_build_kernel("weighted_budget", params));
  // A build that succeeds with an empty runner becomes an error, so the test fails instead of
  // dereferencing it.
  if (!runner) return internal_error("weighted_budget registered as a legacy kernel");
  QV_ASSIGN_OR_RETURN(auto result, runner->run(graph, std::move(options)));
  std::vector<OwnedGraphPath> owned;
  std::vector<StateFields> states;
  for (auto& path : result.paths) {
    // The state is copied out first because the next line moves the path away.
    states.push_back(path.state);
    owned.push_back(to_owned(std::move(path)));
  }
  return texts(owned_path_texts(owned), spent_of(states));
}

// Runs the typed entry eagerly over the graph's repo and renders the same "nodes:spent" text as
// run_legacy.
Result<std::vector<std::string>> run_typed(const Graph& graph, const json& params, RunOptions options) {
  const TypedKernelEntry* entry = find_typed_kernel("weighted_budget");
  // A missing typed entry becomes an error instead of a null dereference.
  if (entry == nullptr) return internal_error("weighted_budget registered as a typed kernel");
  QV_ASSIGN_OR_RETURN(auto runner, entry->build(params));
  QV_ASSIGN_OR_RETURN(OwnedSearchResult result, runner->run_eager(graph.repo(), std::move(options)));
  std::vector<StateFields> states;
  for (const auto& path : result.paths) states.push_back(path.state);
  return texts(owned_path_texts(result.paths), spent_of(states));
}

TEST(WeightedBudgetTest, ParameterMessages) {
  const std::string weight = "weighted_budget: missing string param 'weight_col'";
  const std::string budget = "weighted_budget: missing u64 param 'budget'";
  const std::string number = "weighted_budget: 'target' number must be a u64";
  const std::string target = "weighted_budget: 'target' must be a u64 or string node id";
  // The cases show the order of the checks: weight_col first, so a non-object or a params set
  // lacking it reports weight_col whatever else is wrong, then budget (10.0, -1 and "10" are all
  // rejected), then target. Numeric targets that are not u64 (-7, 7.0, 7.5) get their own message,
  // while a missing, boolean, array or null target gets the general one.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(nullptr), weight},
      {json::array({1}), weight},
      {json{{"budget", 1}, {"target", 1}}, weight},
      {json{{"weight_col", 3}, {"budget", 1}, {"target", 1}}, weight},
      {json{{"weight_col", "w"}, {"target", 1}}, budget},
      {json{{"weight_col", "w"}, {"budget", 10.0}, {"target", 1}}, budget},
      {json{{"weight_col", "w"}, {"budget", -1}, {"target", 1}}, budget},
      {json{{"weight_col", "w"}, {"budget", "10"}, {"target", 1}}, budget},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", -7}}, number},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", 7.0}}, number},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", 7.5}}, number},
      {json{{"weight_col", "w"}, {"budget", 1}}, target},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", true}}, target},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", json::array({7})}}, target},
      {json{{"weight_col", "w"}, {"budget", 1}, {"target", nullptr}}, target},
  };
  for (const auto& [params, message] : cases) {
    SCOPED_TRACE(params.dump());
    auto legacy = try_build_kernel("weighted_budget", params);
    ASSERT_FALSE(legacy);
    EXPECT_EQ(legacy.error().to_string(), message);
    // Both forms must reject the same input with the identical message.
    auto typed = find_typed_kernel("weighted_budget")->build(params);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().to_string(), message);
  }
  // The parser accepts the largest budget and a text target containing a quote, and it ignores the
  // extra key "x".
  auto parsed = weighted_budget_params(json{{"weight_col", "w"}, {"budget", kMax}, {"target", "n\"1"}, {"x", 1}});
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(parsed->budget, kMax);
  EXPECT_EQ(parsed->target, OwnedGraphId::Text("n\"1"));
}

// The chain 0 -> 1 -> 2 -> 3 with the weights of each case, searched from 0.
TEST(WeightedBudgetTest, BothFormsOverTheEdgeCases) {
  // `weights` holds one entry per edge in chain order; `legacy` and `typed` are the expected path
  // texts of each form.
  struct Case {
    const char* name;
    std::vector<std::optional<uint64_t>> weights;
    uint64_t budget;
    json target;
    std::vector<std::string> legacy;
    std::vector<std::string> typed;
  };
  // Worked sums: 1+2+3 = 6 passes a budget of 6 but not one of 5, so the budget is inclusive. With
  // target 1 the path ends at 0-1 after spending 1. A text target never matches integer IDs. A
  // null weight drops the path in the legacy form, while the typed form counts it as zero (1+0+2 =
  // 3). The sum kMax+1 saturates at kMax instead of wrapping to 0: it fails a budget of kMax-1 and
  // passes a budget of kMax.
  const std::vector<Case> cases = {
      {"zero budget, zero weights", {0, 0, 0}, 0, 3, {"0-1-2-3:0"}, {"0-1-2-3:0"}},
      {"zero budget, one positive weight", {0, 1, 0}, 0, 3, {}, {}},
      {"total equals budget", {1, 2, 3}, 6, 3, {"0-1-2-3:6"}, {"0-1-2-3:6"}},
      {"one unit over budget", {1, 2, 3}, 5, 3, {}, {}},
      {"stops at the first target", {1, 1, 1}, 9, 1, {"0-1:1"}, {"0-1:1"}},
      {"string target on integer IDs", {1, 1, 1}, 9, "3", {}, {}},
      {"null weight", {1, null, 2}, 9, 3, {}, {"0-1-2-3:3"}},
      {"saturating sum", {kMax, 1, 0}, kMax - 1, 3, {}, {}},
      {"saturating sum at the largest budget", {kMax, 1, 0}, kMax, 3, {"0-1-2-3:" + std::to_string(kMax)},
       {"0-1-2-3:" + std::to_string(kMax)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A dense four-node chain whose weight column holds the case's weights, one per edge.
    auto graph = weighted_graph(IdScheme::kDense, 4, {{0, 1}, {1, 2}, {2, 3}}, u64s(c.weights));
    const json params{{"weight_col", "w"}, {"budget", c.budget}, {"target", c.target}};
    // Both forms search from node 0 with the same params.
    auto legacy = run_legacy(*graph, params, options_from({OwnedGraphId::Int(0)}));
    ASSERT_TRUE(legacy) << legacy.error().to_string();
    EXPECT_EQ(*legacy, c.legacy);
    auto typed = run_typed(*graph, params, options_from({OwnedGraphId::Int(0)}));
    ASSERT_TRUE(typed) << typed.error().to_string();
    EXPECT_EQ(*typed, c.typed);
  }
}

// Edge weights: 0->1 is 1, 1->2 is 1, 0->2 is 5 and 2->3 is 1, with the budget set to 9.
TEST(WeightedBudgetTest, StringGraphsMatchTargetsByText) {
  auto graph = weighted_graph(IdScheme::kMappedText, 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, u64s({1, 1, 5, 1}));
  const RunOptions options = options_from({node_id(IdScheme::kMappedText, 0)});
  for (const json& target : {json(node_id(IdScheme::kMappedText, 2).text_value()), json(2)}) {
    SCOPED_TRACE(target.dump());
    const json params{{"weight_col", "w"}, {"budget", 9}, {"target", target}};
    const auto n = [](uint32_t i) { return node_id(IdScheme::kMappedText, i).text_value(); };
    // The text of node 2 matches two paths, 0-1-2 with 1+1 = 2 and 0-2 with 5. The integer 2
    // matches nothing on a text-ID graph.
    const std::vector<std::string> expected =
        target.is_string() ? std::vector<std::string>{n(0) + "-" + n(1) + "-" + n(2) + ":2", n(0) + "-" + n(2) + ":5"}
                           : std::vector<std::string>{};
    // Both forms must return the same list in the same order.
    for (auto result : {run_legacy(*graph, params, options), run_typed(*graph, params, options)}) {
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_EQ(*result, expected);
    }
  }
}

// Weight columns of other types: the legacy form reads them as values, the typed form
// takes integers only.
TEST(WeightedBudgetTest, WeightColumnErrors) {
  struct Case {
    const char* name;
    ArrayPtr weights;
    const char* column;
    // An empty `legacy` means the legacy form succeeds on this column.
    std::string legacy;
    std::string typed;
  };
  // The forms disagree on type handling. Both reject a negative Int32 with the same message. The
  // legacy form reads integral Float64 values as u64 but rejects 1.5, while the typed form refuses
  // every Float64 or Utf8 column outright. A missing column gets a different message from each
  // form.
  const std::vector<Case> cases = {
      {"missing column", u64s({1, 1}), "nope", "column \"nope\" is missing",
       "missing payload column \"nope\": Missing the 'nope' column"},
      {"negative Int32", i32s({1, -1}), "w", "cannot read negative value -1 as u64",
       "cannot read negative value -1 as u64"},
      {"fractional Float64", f64s({1.0, 1.5}), "w", "cannot read f64 1.5 as u64 without loss",
       "\"weight\" must be an integer column, got Float64"},
      {"integral Float64", f64s({1.0, 2.0}), "w", "", "\"weight\" must be an integer column, got Float64"},
      {"strings", strs({"1", "2"}), "w", "expected an integer value, got Str(\"1\")",
       "\"weight\" must be an integer column, got Utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = weighted_graph(IdScheme::kDense, 3, {{0, 1}, {1, 2}}, c.weights);
    const json params{{"weight_col", c.column}, {"budget", 9}, {"target", 2}};
    auto legacy = run_legacy(*graph, params, options_from({OwnedGraphId::Int(0)}));
    // With weights 1.0 and 2.0 the legacy path spends 1+2 = 3.
    if (c.legacy.empty()) {
      ASSERT_TRUE(legacy) << legacy.error().to_string();
      EXPECT_EQ(*legacy, std::vector<std::string>{"0-1-2:3"});
    } else {
      ASSERT_FALSE(legacy);
      EXPECT_EQ(legacy.error().to_string(), c.legacy);
    }
    auto typed = run_typed(*graph, params, options_from({OwnedGraphId::Int(0)}));
    // The typed form fails in every case, including the integral Float64 one.
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().to_string(), c.typed);
  }
}

// The legacy form bound once per search answers exactly as the per-edge lookup through
// the edge context, serially and in parallel; the typed form (always serial) agrees
// where no weight is null.
TEST(WeightedBudgetTest, FormsAgreeOnARandomGraph) {
  // A fixed seed makes the random graph identical on every run.
  std::mt19937_64 rng(11);
  EdgeList edges;
  std::vector<std::optional<uint64_t>> weights;
  // 3000 edges among 300 nodes, which may include duplicates and self-loops. Every weight is 1 to
  // 4 and never null, which is what lets the typed form agree.
  for (int j = 0; j < 3000; ++j) {
    edges.emplace_back(rng() % 300, rng() % 300);
    weights.push_back(1 + rng() % 4);
  }
  auto graph = weighted_graph(IdScheme::kMappedU64, 300, edges, u64s(weights));
  // The target is given as node 5's integer value, which matches on a mapped-u64 graph.
  const json params{{"weight_col", "w"}, {"budget", 7}, {"target", node_id(IdScheme::kMappedU64, 5).int_value()}};
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    RunOptions options = options_from({node_id(IdScheme::kMappedU64, 0), node_id(IdScheme::kMappedU64, 1)});
    options.strategy = strategy;
    options.max_depth = 5;
    options.parallel = false;
    // The reference answer comes from the kernel run straight through search_paths_with.
    auto unbound_kernel = WeightedBudget::from_params(params);
    ASSERT_TRUE(unbound_kernel);
    auto unbound = search_paths_with(*graph, *unbound_kernel, options);
    ASSERT_TRUE(unbound) << unbound.error().to_string();
    // Requiring more than 10 paths keeps the comparison from passing trivially on an empty result.
    ASSERT_GT(unbound->paths.size(), 10u);
    std::vector<std::string> expected;
    for (const auto& path : unbound->paths) {
      std::string text;
      for (const GraphId node : path.nodes()) text += (text.empty() ? "" : "-") + std::to_string(node.int_value());
      expected.push_back(text + ":" + std::to_string(path.state.spent));
    }
    // The serial legacy run must match the reference path for path, in order.
    auto serial = run_legacy(*graph, params, options);
    ASSERT_TRUE(serial) << serial.error().to_string();
    EXPECT_EQ(*serial, expected);
    options.parallel = true;
    auto parallel = run_legacy(*graph, params, options);
    ASSERT_TRUE(parallel) << parallel.error().to_string();
    // Parallel depth-first workers interleave their paths: the same set in another order.
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(parallel->begin(), parallel->end());
    EXPECT_EQ(*parallel, sorted);
    // `parallel` is still set here, yet the comparison is in exact serial order.
    auto typed = run_typed(*graph, params, options);
    ASSERT_TRUE(typed) << typed.error().to_string();
    EXPECT_EQ(*typed, expected);
  }
}

}  // namespace
}  // namespace quorvin
