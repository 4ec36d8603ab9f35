/*
 * Checks try_map_column, which rebuilds an expression with each column leaf replaced by what a
 * callback returns. One parsed tree holding every node kind is mapped with callbacks that number,
 * record or reject leaves. The printed trees and call counts then show the visit order, that
 * everything but the leaves survives, that the first error ends the walk, and that mapping a copy
 * leaves the source alone.
 */
#include "dsl/expr.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsl/expr_debug.h"
#include "dsl/polars_json.h"

namespace quorvin::dsl {
namespace {

// A stand-in for a bound column: the leaf's printout and the order it was mapped in.
struct Numbered {
  ColumnRef ref;
  int order;
};
// Lets debug_string print a mapped tree, with each leaf shown as its column followed by #order, as
// in Src("a")#0.
std::string debug_string(const Numbered& leaf) { return debug_string(leaf.ref) + "#" + std::to_string(leaf.order); }

// On a parse failure the test is marked failed and a bare element expression is returned, so the
// caller still has a tree to work on.
Expr<ColumnRef> parse(std::string_view text) {
  Result<Expr<ColumnRef>> parsed = parse_polars_json(text);
  EXPECT_TRUE(parsed) << parsed.error().to_string();
  return parsed ? std::move(*parsed) : Expr<ColumnRef>::element();
}

// Every node kind, with several leaves in each position that holds children.
constexpr const char* kAllKinds = R"({"Ternary":{
  "predicate":{"BinaryExpr":{"left":{"Column":"src.a"},"op":"Lt","right":{"Literal":{"Dyn":{"Int":5}}}}},
  "truthy":{"Alias":[{"Function":{"input":[{"Column":"dest.name"},{"Column":"state.pat"}],
                                  "function":{"StringExpr":"StartsWith"}}},"n"]},
  "falsy":{"StructEval":{"expr":{"Function":{"input":[{"Column":"edge.info"}],"function":{"StructExpr":{"FieldByName":"s"}}}},
                         "evaluation":[{"Alias":[{"Eval":{"expr":{"Column":"src.id"},
                                                          "evaluation":{"Filter":{"by":{"Function":{"input":["Element",{"Column":"edge.id"}],"function":{"ListExpr":{"Contains":{}}}}}}},
                                                          "variant":"List"}},"f"]}]}}}})";

TEST(ExprMapColumn, VisitsLeavesDepthFirstLeftToRightAndKeepsEverythingElse) {
  Expr<ColumnRef> tree = parse(kAllKinds);
  const std::string before = debug_string(tree);

  int next = 0;
  // Numbers leaves in call order. The expected printout has src.a #0 in the predicate, then the
  // truthy branch, then the falsy one, with src.id #4 before edge.id #5 because the Eval's input
  // comes before its Filter argument.
  auto number = [&next](ColumnRef&& ref) -> Result<Numbered> { return Numbered{std::move(ref), next++}; };
  Result<Expr<Numbered>> mapped = try_map_column(std::move(tree), number);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(debug_string(*mapped),
            R"(Ternary(Lt(Column(Src("a")#0), Literal(I64(5))), )"
            R"(Alias("n", str.StartsWith(Column(Dest("name")#1), Column(State("pat")#2))), )"
            R"(struct.WithFields(["f"])(struct.FieldByName("s")(Column(Edge("info")#3)), )"
            R"(list.Filter(Column(SrcId#4), list.Contains(nulls_equal=true)(Element, Column(EdgeId#5))))))");

  // Dropping the numbers again gives back the tree that was mapped.
  auto unnumber = [](Numbered&& leaf) -> Result<ColumnRef> { return std::move(leaf.ref); };
  Result<Expr<ColumnRef>> back = try_map_column(std::move(*mapped), unnumber);
  ASSERT_TRUE(back);
  EXPECT_EQ(debug_string(*back), before);
}

// State("pat") is the third leaf visited, so seen holds exactly three entries and no later leaf
// reaches the callback. The callback's error comes back with its message unchanged.
TEST(ExprMapColumn, StopsAtTheFirstError) {
  Expr<ColumnRef> tree = parse(kAllKinds);
  std::vector<std::string> seen;
  auto fail_on_state = [&seen](ColumnRef&& ref) -> Result<int> {
    seen.push_back(debug_string(ref));
    if (std::holds_alternative<ColumnRef::State>(ref.form)) return make_error("no state {}", debug_string(ref));
    return 0;
  };
  Result<Expr<int>> mapped = try_map_column(std::move(tree), fail_on_state);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().message(), R"(no state State("pat"))");
  EXPECT_EQ(seen, (std::vector<std::string>{R"(Src("a"))", R"(Dest("name"))", R"(State("pat"))"}));
}

// Six leaves per tree, mapped twice, give 12 calls. The second mapping numbers from 6, so the two
// printouts differ, while the const source still prints as before.
TEST(ExprMapColumn, CopiesMapIndependently) {
  const Expr<ColumnRef> tree = parse(kAllKinds);
  const std::string before = debug_string(tree);
  int calls = 0;
  auto count = [&calls](ColumnRef&& ref) -> Result<Numbered> { return Numbered{std::move(ref), calls++}; };
  Result<Expr<Numbered>> first = try_map_column(Expr<ColumnRef>(tree), count);
  Result<Expr<Numbered>> second = try_map_column(Expr<ColumnRef>(tree), count);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(calls, 12);
  EXPECT_EQ(debug_string(tree), before);
  EXPECT_NE(debug_string(*first), debug_string(*second));
}

}  // namespace
}  // namespace quorvin::dsl
