/*
 * Tests how bind_column and bind turn column references into bound leaves against a BindTarget
 * made of a node table, an edge table and a list of state keys. The id fields and edge.src and
 * edge.dest bind to topology leaves, src. and dest. names look up the node table and edge. names
 * the edge table, and state. names bind to the key's index or to MissingState. bind keeps the
 * expression's shape, stops at the first leaf that fails, and yields a BoundExpr that keeps
 * evaluating after its graph and its original are gone.
 */
#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "dsl/bind.h"
#include "dsl/eval.h"
#include "dsl/expr_debug.h"
#include "dsl/graph_fixture.h"

namespace quorvin::dsl {
namespace {

using namespace quorvin::dsl::testing;  // NOLINT(google-build-using-namespace)

// Renders a bound leaf with debug_string, or "error: " and the error text, so each case is one
// string.
std::string bound_text(const Result<BoundColumn>& r) {
  if (!r) return "error: " + r.error().to_string();
  return debug_string(*r);
}

TEST(Bind, ColumnForms) {
  const auto graph = small_graph();
  // With keys a, b, c a state field binds to its position: state.a is State(0) and state.c is
  // State(2).
  const std::vector<std::string> keys = {"a", "b", "c"};
  const BindTarget target = BindTarget::of(*graph, keys);
  struct Case {
    std::string column;
    std::string want;
  };
  // Payload names are looked up only in their scope's table: w is an edge column, so src.w is
  // missing, and "src" is no node column even though edge.src is intercepted. An unknown state
  // key, the empty one included, is not an error but MissingState.
  const std::vector<Case> cases = {
      {"src.id", "SrcId"},
      {"dest.id", "DestId"},
      {"edge.id", "EdgeId"},
      // The topology fields are intercepted: they never name payload columns.
      {"edge.src", "SrcId"},
      {"edge.dest", "DestId"},
      {"src.name", "Src(\"name\")"},
      {"dest.rank", "Dest(\"rank\")"},
      {"edge.w", "Edge(\"w\")"},
      {"edge.tags", "Edge(\"tags\")"},
      {"src.ids", "error: column \"ids\" is missing"},
      {"src.w", "error: column \"w\" is missing"},
      {"edge.name", "error: column \"name\" is missing"},
      {"src.src", "error: column \"src\" is missing"},
      {"state.a", "State(0)"},
      {"state.c", "State(2)"},
      {"state.score", "MissingState"},
      {"state.", "MissingState"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // col must yield a Column leaf; get_if returns null for any other node kind, which stops this
    // case.
    const Expr<ColumnRef> expr = col(c.column);
    const auto* leaf = expr.get_if<Expr<ColumnRef>::Column>();
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(bound_text(bind_column(leaf->column, target)), c.want);
  }
}

TEST(Bind, StateFieldsWithoutKeysAreMissing) {
  const auto graph = small_graph();
  // With no keys every state field binds to MissingState.
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::State{"a"}}, BindTarget::of(*graph, {}))), "MissingState");
}

TEST(Bind, StateKeysCompareBytewise) {
  const auto graph = small_graph();
  // Upper case, then lower case, then a byte above 0x7f: bytewise order.
  const std::vector<std::string> keys = {"B", "a", "\xc3\xa9t\xc3\xa9"};
  // Indices follow the position of each key in the vector.
  const BindTarget target = BindTarget::of(*graph, keys);
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::State{"B"}}, target)), "State(0)");
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::State{"a"}}, target)), "State(1)");
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::State{"\xc3\xa9t\xc3\xa9"}}, target)), "State(2)");
  // The lookup matches exact bytes: lower-case "b" does not find "B".
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::State{"b"}}, target)), "MissingState");
}

TEST(Bind, ReaderMessagesPassThrough) {
  auto nodes = batch({{"day", unwrap(arrow::MakeArrayOfNull(arrow::date32(), 2))},
                      {"half", unwrap(arrow::MakeArrayOfNull(arrow::float16(), 2))}});
  auto edges = batch({{"w", numbers<arrow::Int64Type>({1})}});
  // Built by hand instead of from a graph, with the node table first and the edge table second;
  // src. and dest. both read the node table.
  const BindTarget target{nodes.get(), edges.get(), {}};
  // A column of a type the reader does not handle fails at bind time, and the reader's message
  // naming the column is the result unchanged.
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::Src{"day"}}, target)),
            "error: unsupported DSL column type for \"day\": Date32");
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::Dest{"half"}}, target)),
            "error: unsupported DSL column type for \"half\": Float16");
  // A double quote in the column name is escaped with a backslash in the message.
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::Src{"a\"b"}}, target)),
            "error: column \"a\\\"b\" is missing");
}

TEST(Bind, MissingTablesReadAsMissingColumns) {
  // Without tables every payload name is missing, while topology fields such as edge.src still
  // bind because they need no table.
  const BindTarget target{nullptr, nullptr, {}};
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::Edge{"w"}}, target)), "error: column \"w\" is missing");
  EXPECT_EQ(bound_text(bind_column(ColumnRef{ColumnRef::Edge{"src"}}, target)), "SrcId");
}

TEST(Bind, TreeKeepsItsShape) {
  const auto graph = small_graph();
  const std::vector<std::string> keys = {"cost"};
  const auto expr = parse(
      R"({"Ternary":{"predicate":{"BinaryExpr":{"left":{"Literal":{"Dyn":{"Int":5}}},"op":"Gt","right":{"Column":"edge.w"}}},)"
      R"("truthy":{"Alias":[{"Column":"state.cost"},"c"]},"falsy":{"Function":{"input":[{"Column":"src.name"},)"
      R"({"Literal":{"Dyn":{"String":"n"}}}],"function":{"StringExpr":{"StartsWith":null}}}}}})");
  auto bound = bind(expr, BindTarget::of(*graph, keys));
  ASSERT_TRUE(bound) << bound.error().to_string();
  // Only leaves change: the Ternary, Gt, Alias and string function keep their places, the Int
  // literal becomes I64(5), and state.cost becomes State(0) as the only key.
  EXPECT_EQ(debug_string(bound->tree()),
            "Ternary(Gt(Literal(I64(5)), Column(Edge(\"w\"))), Alias(\"c\", Column(State(0))), "
            "str.StartsWith(Column(Src(\"name\")), Literal(Str(\"n\"))))");
}

// Leaves are bound depth first, left to right; the first failure is the result.
TEST(Bind, FirstFailingLeafWins) {
  const auto graph = small_graph();
  const auto expr = parse(
      R"({"BinaryExpr":{"left":{"Alias":[{"Column":"state.x"},"x"]},"op":"Plus",)"
      R"("right":{"BinaryExpr":{"left":{"Column":"dest.first"},"op":"Minus","right":{"Column":"edge.second"}}}}})");
  // With no keys state.x still binds, to MissingState, so the first failing leaf is dest.first,
  // ahead of edge.second.
  auto bound = bind(expr, BindTarget::of(*graph, {}));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().to_string(), "column \"first\" is missing");
}

// Each bound tree owns its readers: it outlives the graph it was bound against, and two
// copies of one tree bound against two graphs read their own columns.
TEST(Bind, CopiesBindIndependently) {
  const auto expr = col("edge.w");
  auto first = small_graph();
  // Edge row 1 of this graph has w = 70 where the first graph's has 7, so each result shows which
  // table its tree reads.
  auto other_edges = batch({{"id", numbers<arrow::UInt64Type>({100, 101})},
                            {"src", numbers<arrow::UInt64Type>({10, 20})},
                            {"dest", numbers<arrow::UInt64Type>({20, 30})},
                            {"w", numbers<arrow::Int64Type>({30, 70})}});
  auto second = Repo::from_tables(batch({{"id", numbers<arrow::UInt64Type>({10, 20, 30})}}), other_edges);
  ASSERT_TRUE(second) << second.error().to_string();
  auto a = bind(expr, BindTarget::of(*first, {}));
  auto b = bind(expr, BindTarget::of(**second, {}));
  ASSERT_TRUE(a && b);
  // Destroys the first graph before a is evaluated.
  first.reset();
  EvalContext ctx;
  // ctx carries no graph, so the payload values come only through the readers held by each bound
  // tree.
  ctx.edge_row = 1;
  EXPECT_EQ(eval(*a, ctx)->debug_string(), "I64(7)");
  EXPECT_EQ(eval(*b, ctx)->debug_string(), "I64(70)");
  // Binding worked on a copy: the source expression is still an unbound Column leaf.
  EXPECT_EQ(debug_string(expr), "Column(Edge(\"w\"))");
}

// A BoundExpr's prepared form points into its own tree: copies and moves must keep
// evaluating their own tree after the original is gone.
TEST(Bind, BoundExpressionsCopyAndMove) {
  const auto graph = small_graph();
  const auto expr = parse(R"({"BinaryExpr":{"left":{"Column":"edge.w"},"op":"Plus","right":{"Literal":{"Dyn":{"Int":1}}}}})");
  EvalContext ctx;
  ctx.edge_row = 1;
  std::vector<BoundExpr> copies;
  {
    auto bound = bind(expr, BindTarget::of(*graph, {}));
    ASSERT_TRUE(bound);
    copies.push_back(*bound);                // copied
    copies.push_back(std::move(*bound));     // moved
    BoundExpr assigned = copies.front();
    assigned = copies.back();                // copy-assigned over a live one
    copies.push_back(std::move(assigned));
  }
  // Twenty more copies make the vector reallocate and move every element, the moved and
  // copy-assigned ones included.
  for (int i = 0; i < 20; ++i) copies.push_back(copies.front());  // the vector reallocates
  for (const BoundExpr& e : copies) {
    // Edge row 1 holds w = 7, so 7 + 1 gives U64(8) from every copy.
    EXPECT_EQ(eval(e, ctx)->debug_string(), "U64(8)");
    EXPECT_EQ(debug_string(e.tree()), "Plus(Column(Edge(\"w\")), Literal(I64(1)))");
  }
}

}  // namespace
}  // namespace quorvin::dsl
