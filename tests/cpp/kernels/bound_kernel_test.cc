// Expression kernels end to end through Graph::search: parsing contexts, state keys,
// simultaneous next-state assignment, stop on the new state, and boolean checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../traversal/search_fixture.h"
#include "kernels/expression/bound_kernel.h"
#include "kernels/expression/expression_search.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Builds a JSON column reference; the tests pass dotted names such as state.cost, edge.w or
// dest.id.
std::string col(const std::string& name) { return R"({"Column":")" + name + R"("})"; }
// An integer literal in the Dyn form; the integer-stop case below shows it reads back as I64.
std::string lit(int v) { return R"({"Literal":{"Dyn":{"Int":)" + std::to_string(v) + "}}}"; }
// A scalar Boolean true, the default visit and stop of KernelText, so an unset visit or stop is
// always true.
const std::string kTrue = R"({"Literal":{"Scalar":{"Boolean":true}}})";
// Operands are spliced in as raw JSON with no escaping, so each must already be a complete
// expression such as col() or lit() returns.
std::string binary(const std::string& l, const std::string& op, const std::string& r) {
  return R"({"BinaryExpr":{"left":)" + l + R"(,"op":")" + op + R"(","right":)" + r + "}}";
}

// The four texts that from_polars_json parses: next_state pairs a state key with its expression,
// and initial gives the starting values of keys.
struct KernelText {
  std::string visit = kTrue;
  std::vector<std::pair<std::string, std::string>> next_state;
  std::string stop = kTrue;
  std::vector<std::pair<std::string, Value>> initial;
};

// A parse failure returns early through QV_ASSIGN_OR_RETURN, so callers see parse and search
// errors alike in the Result; depth is capped at 3, and intermediate asks for each step's state to
// be kept.
Result<SearchResult<StateFields>> run(const Graph& graph, const KernelText& text, std::vector<OwnedGraphId> starts,
                                      bool intermediate = false) {
  QV_ASSIGN_OR_RETURN(auto kernel,
                      dsl::DslKernel::from_polars_json(text.visit, text.next_state, text.stop, text.initial));
  TraversalConfigBuilder config{std::move(kernel), {}};
  config.options.intermediate_states = intermediate;
  config.options.max_depth = 3;
  return search_expression(graph, std::move(config).with_start_nodes(starts));
}

// Renders each field as name=value followed by a space, so every expected string below ends in a
// space; keys come in the order StateFields yields them.
std::string fields_text(const StateFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) out += name + "=" + value.debug_string() + " ";
  return out;
}

TEST(BoundKernelTest, ParseErrorsNameTheirExpression) {
  struct Case {
    KernelText text;
    std::string prefix;
  };
  KernelText visit, next, stop;
  visit.visit = "{nope";
  // Key a parses, so the error must come from the later key b and still carry the next_state
  // prefix.
  next.next_state = {{"a", col("state.a")}, {"b", "[1,"}};
  stop.stop = R"({"Unknown":1})";
  for (const Case& c : std::vector<Case>{{visit, "invalid visit expression: "},
                                         {next, "invalid next_state expression: "},
                                         {stop, "invalid stop expression: "}}) {
    auto kernel = dsl::DslKernel::from_polars_json(c.text.visit, c.text.next_state, c.text.stop, c.text.initial);
    ASSERT_FALSE(kernel);
    // rfind from position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(kernel.error().to_string().rfind(c.prefix, 0), 0u) << kernel.error().to_string();
  }
}

TEST(BoundKernelTest, StateKeysAssignmentsAndStop) {
  auto graph = named_graph({"a", "b", "c"}, {{"a", "b", 4}, {"b", "c", 5}});
  struct Case {
    std::string name;
    KernelText text;
    std::vector<std::string> states;  // final state of each path, in order
  };
  KernelText swap;
  // On edge a->b, x takes the old y, 2, and y takes the old x, 1; if y read the new x it would be
  // 2, not the expected 1.
  swap.initial = {{"y", Value::i64(2)}, {"x", Value::i64(1)}};
  swap.next_state = {{"x", col("state.y")}, {"y", col("state.x")}};
  swap.stop = binary(col("state.x"), "Eq", lit(2));  // the new x: true after one edge
  KernelText sums;
  sums.initial = {{"kept", Value::str("k")}};
  // cost is absent from initial, so state.cost reads as Null on the first edge.
  sums.next_state = {{"cost", binary(col("state.cost"), "Plus", col("edge.w"))}};
  sums.stop = binary(col("dest.id"), "Eq", R"({"Literal":{"Scalar":{"String":"c"}}})");
  KernelText nine;
  // All nine keys take the weight 4 of edge a->b, and stop checks the last one, k8.
  for (int i = 0; i < 9; ++i) nine.next_state.emplace_back("k" + std::to_string(i), col("edge.w"));
  nine.stop = binary(col("state.k8"), "Eq", lit(4));
  const std::vector<Case> cases = {
      {"swap and stop on the new state", swap, {"x=I64(2) y=I64(1) "}},
      // cost starts Null, so Null + 4 is Null and the sum stays Null; kept never changes.
      {"missing keys read as null", sums, {"cost=Null kept=Str(\"k\") "}},
      {"nine keys", nine,
       {"k0=U64(4) k1=U64(4) k2=U64(4) k3=U64(4) k4=U64(4) k5=U64(4) k6=U64(4) k7=U64(4) k8=U64(4) "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(*graph, c.text, ids({"a"}));
    ASSERT_TRUE(result) << result.error().to_string();
    std::vector<std::string> states;
    for (const auto& path : result->paths) states.push_back(fields_text(path.state));
    EXPECT_EQ(states, c.states);
  }
}

TEST(BoundKernelTest, IntermediateStatesAndStringIds) {
  auto graph = named_graph({"a", "b", "c"}, {{"a", "b", 4}, {"b", "c", 5}});
  KernelText text;
  text.initial = {{"cost", Value::i64(0)}};
  text.next_state = {{"cost", binary(col("state.cost"), "Plus", col("edge.w"))}};
  text.stop = binary(col("dest.id"), "Eq", R"({"Literal":{"Scalar":{"String":"c"}}})");
  // Trace: cost starts at I64(0), becomes 0+4 = U64(4) on a->b and 4+5 = U64(9) on b->c, where
  // dest.id is c and stop ends the one path; the list holds all three states, the start state
  // first.
  auto result = run(*graph, text, ids({"a"}), true);
  ASSERT_TRUE(result) << result.error().to_string();
  ASSERT_EQ(result->paths.size(), 1u);
  const auto& path = result->paths[0];
  EXPECT_EQ(path_texts(result->paths), std::vector<std::string>{"a-b-c"});
  EXPECT_EQ(path.edges()[0].text_value(), "e0");
  ASSERT_TRUE(path.intermediate_states);
  std::vector<std::string> steps;
  for (const auto& fields : *path.intermediate_states) steps.push_back(fields_text(fields));
  EXPECT_EQ(steps, (std::vector<std::string>{"cost=I64(0) ", "cost=U64(4) ", "cost=U64(9) "}));
}

TEST(BoundKernelTest, BooleanChecksAndBindingErrors) {
  auto graph = named_graph({"a", "b"}, {{"a", "b"}});
  struct Case {
    std::string name;
    KernelText text;
    std::vector<OwnedGraphId> starts;
    std::string error;  // empty: succeeds with no path
  };
  KernelText int_stop;
  int_stop.stop = lit(1);
  KernelText str_visit;
  str_visit.visit = R"({"Literal":{"Scalar":{"String":"x"}}})";
  KernelText null_visit;  // a comparison against Null rejects the edge without error
  null_visit.visit = binary(col("edge.w"), "Eq", R"({"Literal":{"Scalar":{"Null":"Null"}}})");
  KernelText missing;
  // edge.nope is not a column, and with start zz this case expects the missing-column error rather
  // than the unknown-start one, so the column is checked first.
  missing.visit = binary(col("edge.nope"), "Gt", lit(1));
  const std::vector<Case> cases = {
      {"integer stop", int_stop, ids({"a"}), "expected boolean expression, got I64(1)"},
      {"string visit", str_visit, ids({"a"}), "expected boolean expression, got Str(\"x\")"},
      {"null visit", null_visit, ids({"a"}), ""},
      {"missing column before unknown start", missing, ids({"zz"}), "column \"nope\" is missing"},
      {"unknown start", KernelText{}, ids({"zz"}), "unknown start node \"zz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(*graph, c.text, c.starts);
    // An empty error means the run must succeed, with the one edge a->b rejected by visit and no
    // path returned.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_TRUE(result->paths.empty());
      EXPECT_EQ(result->stats.rejected_edges, 1u);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvin
