// Compiled expression kernels at the edges of each operator family: every case runs
// compiled and interpreted over one edge whose payload holds boundary values, and both must
// give the expected state or error text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "../traversal/search_fixture.h"
#include "kernels/expression/bound_kernel.h"
#include "kernels/expression/expression_search.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using Execution = dsl::BoundKernel::Execution;

// Builds a JSON column reference with dotted names such as edge.umax, state.n or dest.kind.
std::string col(const std::string& name) { return R"({"Column":")" + name + R"("})"; }
// A Dyn literal of the given kind; v is spliced in as raw JSON, so strings must arrive already
// quoted, as str() does, without escaping.
std::string lit(const std::string& kind, const std::string& v) {
  return R"({"Literal":{"Dyn":{")" + kind + R"(":)" + v + "}}}";
}
std::string i(int64_t v) { return lit("Int", std::to_string(v)); }
std::string u(uint64_t v) { return lit("UInt", std::to_string(v)); }
std::string str(const std::string& v) { return lit("String", "\"" + v + "\""); }
// The Null and Boolean constants are Dyn literals too, used both as operands and as the default
// visit and stop.
const std::string kNull = R"({"Literal":{"Dyn":{"Null":null}}})";
const std::string kTrue = R"({"Literal":{"Dyn":{"Boolean":true}}})";
const std::string kFalse = R"({"Literal":{"Dyn":{"Boolean":false}}})";
std::string bin(const std::string& l, const std::string& op, const std::string& r) {
  return R"({"BinaryExpr":{"left":)" + l + R"(,"op":")" + op + R"(","right":)" + r + "}}";
}
// A strict cast to the named dtype; the cases below expect a cast that cannot hold the value, such
// as a negative to UInt64, to give an error rather than Null.
std::string cast(const std::string& x, const std::string& dtype) {
  return R"({"Cast":{"expr":)" + x + R"(,"dtype":{"Literal":")" + dtype + R"("},"options":"Strict"}})";
}
// Applies a function from the Boolean family, such as Not or IsNull, to one input.
std::string fn(const std::string& name, const std::string& x) {
  return R"({"Function":{"input":[)" + x + R"(],"function":{"Boolean":")" + name + R"("}}})";
}
// The cases below expect only the branch chosen by the predicate to be evaluated.
std::string ternary(const std::string& p, const std::string& t, const std::string& f) {
  return R"({"Ternary":{"predicate":)" + p + R"(,"truthy":)" + t + R"(,"falsy":)" + f + "}}";
}

// Nodes a, b; one edge a->b carrying the boundary values.
std::shared_ptr<Graph> edge_values_graph() {
  // The extremes of the signed and unsigned 64-bit ranges, the operands of the wrap-around cases.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Node b's kind is target, which the stop-on-string-column cases compare dest.kind against.
  auto nodes = batch({{"id", strs({"a", "b"})}, {"kind", strs({"", "target"})}});
  // One row per column: big is 2^53 + 1 = 9007199254740993; snull, inull and bnull are nulls of
  // three types; large uses the LargeUtf8 layout, and w is a uint32 holding 7.
  auto edges = batch({{"id", strs({"e0"})},
                      {"src", strs({"a"})},
                      {"dest", strs({"b"})},
                      {"imin", i64s({kMin})},
                      {"umax", u64s({kMax})},
                      {"big", u64s({(uint64_t{1} << 53) + 1})},
                      {"snull", strs({null})},
                      {"nan", f64s({std::nan("")})},
                      {"inull", i64s({null})},
                      {"bnull", bools({null})},
                      {"empty", strs({""})},
                      {"large", strs({"x"}, StrLayout::kLargeUtf8)},
                      {"w", numbers<arrow::UInt32Type>(std::vector<std::optional<uint32_t>>{7})}});
  // Throws instead of returning an error, since each test only needs the graph.
  auto graph = Graph::from_tables(nodes, edges);
  if (!graph) throw std::runtime_error(graph.error().to_string());
  return *graph;
}

// execution is the bound plan's description, empty when parsing or binding fails.
struct Outcome {
  std::string execution;
  std::string text;  // "v=..." of the one path, or the error
};

// Runs one kernel with a single next-state key v and an initial n = 0 at max depth 1, so only the
// edge a->b is evaluated.
Outcome run_one(const Graph& graph, const std::string& visit, const std::string& value, const std::string& stop,
                Execution execution) {
  auto kernel = dsl::DslKernel::from_polars_json(visit, {{"v", value}}, stop, {{"n", Value::i64(0)}});
  // A parse error leaves execution empty and becomes the whole text.
  if (!kernel) return {"", kernel.error().to_string()};
  TraversalConfigBuilder config{std::move(*kernel), {}};
  config.options.max_depth = 1;
  config = std::move(config).with_start_nodes(ids({"a"}));
  // Bound here only to read which execution was chosen; the search is given the same execution
  // mode.
  auto plan = dsl::BoundKernel::bind(graph.repo(), config.kernel, execution);
  auto result = search_expression(graph, std::move(config), execution);
  Outcome out{plan ? plan->execution() : "", ""};
  if (!result) {
    out.text = result.error().to_string();
  } else {
    for (const auto& path : result->paths) {
      for (const auto& [key, v] : path.state) out.text += key + "=" + v.debug_string() + " ";
    }
    // The counts are appended so that a rejected edge, or an edge that never met stop, still shows
    // in the text; both leave no state, as in | evaluated 1 rejected 1.
    out.text += "| evaluated " + std::to_string(result->stats.evaluated_edges) + " rejected " +
                std::to_string(result->stats.rejected_edges);
  }
  return out;
}

// visit and stop default to true, so most cases accept the edge and stop right after it.
struct Case {
  std::string name;
  std::string value;     // the next-state expression of key "v"
  std::string expected;  // the state of the path, or the error
  std::string visit = kTrue;
  std::string stop = kTrue;
};

// Every case must compile and agree with the interpreter, and must match expected either as the
// whole text, for errors and pathless runs, or as v's value inside the path's state.
void check(const std::vector<Case>& cases) {
  auto graph = edge_values_graph();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome compiled = run_one(*graph, c.visit, c.value, c.stop, Execution::kCompiledWherePossible);
    const Outcome interpreted = run_one(*graph, c.visit, c.value, c.stop, Execution::kInterpreter);
    EXPECT_EQ(compiled.execution.rfind("compiled: ", 0), 0u) << compiled.execution;
    EXPECT_EQ(compiled.text, interpreted.text);
    // For example, expected U64(5) must appear as n=I64(0) v=U64(5) | evaluated 1 rejected 0.
    const std::string state = "n=I64(0) v=" + c.expected + " | evaluated 1 rejected 0";
    EXPECT_TRUE(compiled.text == c.expected || compiled.text == state) << compiled.text;
  }
}

// Results come back as U64 when non-negative and I64 when negative: 2 + 3 is U64(5) but 2 - 3 is
// I64(-1), and imin * -1 = 2^63 is U64.
TEST(CompiledKernelTest, IntegerArithmeticAtTheBoundaries) {
  // Overflow wraps modulo 2^64: umax + 1 is 0, and umax - imin is (2^64 - 1) + 2^63, which wraps
  // to 2^63 - 1; a modulus by zero is an error, while a true division by zero gives inf.
  check({
      {"int plus int is unsigned", bin(i(2), "Plus", i(3)), "U64(5)"},
      {"unsigned minus gives signed", bin(u(2), "Minus", u(3)), "I64(-1)"},
      {"u64 max plus one wraps", bin(col("edge.umax"), "Plus", i(1)), "U64(0)"},
      {"i64 min minus one wraps", bin(col("edge.imin"), "Minus", i(1)), "I64(9223372036854775807)"},
      {"i64 min negated is unsigned", bin(col("edge.imin"), "Multiply", i(-1)), "U64(9223372036854775808)"},
      {"u64 max times two keeps low bits", bin(col("edge.umax"), "Multiply", i(2)), "U64(18446744073709551614)"},
      {"u64 max minus itself", bin(col("edge.umax"), "Minus", col("edge.umax")), "U64(0)"},
      {"uint32 column", bin(col("state.n"), "Plus", col("edge.w")), "U64(7)"},
      {"null operand", bin(col("edge.inull"), "Plus", i(1)), "Null"},
      {"slot plus u64 max", bin(col("state.n"), "Plus", col("edge.umax")), "U64(18446744073709551615)"},
      {"u64 max plus itself in place", bin(col("edge.umax"), "Plus", col("edge.umax")), "U64(18446744073709551614)"},
      {"i64 min minus u64 max in place", bin(col("edge.imin"), "Minus", col("edge.umax")),
       "I64(-9223372036854775807)"},
      {"slot plus i64 min in place", bin(col("state.n"), "Plus", col("edge.imin")), "I64(-9223372036854775808)"},
      {"u64 max minus i64 min in place", bin(col("edge.umax"), "Minus", col("edge.imin")),
       "U64(9223372036854775807)"},
      {"constant minus a cell", bin(i(8), "Minus", col("edge.w")), "U64(1)"},
      {"a cell minus a constant", bin(col("edge.w"), "Minus", i(8)), "I64(-1)"},
      {"constant plus a cell", bin(i(-8), "Plus", col("edge.w")), "I64(-1)"},
      {"a nullable cell in place", bin(col("state.n"), "Plus", col("edge.inull")), "Null"},
      {"modulus keeps the dividend's sign", bin(i(-7), "Modulus", i(2)), "I64(-1)"},
      {"modulus of i64 min by -1", bin(col("edge.imin"), "Modulus", i(-1)), "I64(0)"},
      {"modulus by zero", bin(col("edge.umax"), "Modulus", i(0)), "modulo by zero"},
      {"modulus of a float", bin(lit("Float", "7.0"), "Modulus", i(2)), "expected integer"},
      {"string plus int", bin(col("edge.empty"), "Plus", i(1)), "expected integer"},
      {"float plus string", bin(lit("Float", "1.5"), "Plus", str("a")), "expected number"},
      {"division by zero", bin(i(1), "TrueDivide", i(0)), "F64(inf)"},
      {"division of null", bin(col("edge.inull"), "TrueDivide", i(1)), "expected number"},
      {"bitwise of a negative", bin(col("edge.imin"), "BitAnd", i(1)), "expected unsigned integer"},
      {"bitwise with null", bin(col("edge.umax"), "BitOr", col("edge.inull")), "Null"},
      {"u64 max to int64", cast(col("edge.umax"), "Int64"), "I64(-1)"},
      {"negative to uint64", cast(col("edge.imin"), "UInt64"), "expected unsigned integer"},
      {"float to int64", cast(lit("Float", "2.0"), "Int64"), "expected integer"},
  });
}

// NaN gives false for Eq and true for NotEq but an error when ordered; Null equals Null, while
// ordering against Null yields Null; the 2^53 cases expect 9007199254740993 to compare as 2^53,
// equal to it and not above it, yet above 2^53 - 1.
TEST(CompiledKernelTest, ComparisonsNullsNanAndStrings) {
  // For strings, a null string is unequal to every literal rather than Null, and a string never
  // equals a number but cannot be ordered against one; Not and IsNull of a null boolean both give
  // true.
  check({
      {"nan equals nothing", bin(col("edge.nan"), "Eq", col("edge.nan")), "Bool(false)"},
      {"nan is unequal to itself", bin(col("edge.nan"), "NotEq", col("edge.nan")), "Bool(true)"},
      {"nan has no order", bin(col("edge.nan"), "Lt", i(1)), "cannot compare values"},
      {"null equals null", bin(col("edge.inull"), "Eq", kNull), "Bool(true)"},
      {"null ordering is null", bin(col("edge.inull"), "Lt", i(1)), "Null"},
      {"numbers across kinds", bin(col("edge.umax"), "Eq", lit("Float", "18446744073709551615.0")), "Bool(true)"},
      {"2^53 + 1 equals 2^53", bin(i(9007199254740993), "Eq", u(9007199254740992)), "Bool(true)"},
      {"a cell of 2^53 + 1 equals 2^53", bin(col("edge.big"), "Eq", u(9007199254740992)), "Bool(true)"},
      {"a cell of 2^53 + 1 is not above 2^53", bin(col("edge.big"), "Gt", i(9007199254740992)), "Bool(false)"},
      {"a cell of 2^53 + 1 is above 2^53 - 1", bin(col("edge.big"), "Gt", i(9007199254740991)), "Bool(true)"},
      {"u64 max above the largest small constant", bin(col("edge.umax"), "GtEq", u(9007199254740991)),
       "Bool(true)"},
      {"i64 min below the smallest small constant", bin(col("edge.imin"), "Lt", i(-9007199254740991)),
       "Bool(true)"},
      {"u64 max is no negative constant", bin(col("edge.umax"), "Eq", i(-1)), "Bool(false)"},
      {"constant first flips the order", bin(i(5), "Lt", col("edge.w")), "Bool(true)"},
      {"constant first, not above", bin(i(7), "Gt", col("edge.w")), "Bool(false)"},
      {"signed slot against a constant", bin(col("state.n"), "LtEq", i(-1)), "Bool(false)"},
      {"sum against a constant", bin(bin(col("state.n"), "Plus", col("edge.w")), "NotEq", u(7)), "Bool(false)"},
      {"empty string equals empty", bin(col("edge.empty"), "Eq", str("")), "Bool(true)"},
      {"literal first", bin(str(""), "Eq", col("edge.empty")), "Bool(true)"},
      {"empty string is not x", bin(col("edge.empty"), "NotEq", str("x")), "Bool(true)"},
      {"large string column against a literal", bin(col("edge.large"), "Eq", str("x")), "Bool(true)"},
      {"a prefix is not equal", bin(col("edge.large"), "Eq", str("xy")), "Bool(false)"},
      {"null string equals no literal", bin(col("edge.snull"), "Eq", str("")), "Bool(false)"},
      {"null string differs from a literal", bin(col("edge.snull"), "NotEq", str("")), "Bool(true)"},
      {"string id against a literal", bin(str("b"), "NotEq", col("dest.id")), "Bool(false)"},
      {"empty orders first", bin(col("edge.empty"), "Lt", col("edge.large")), "Bool(true)"},
      {"string against number", bin(col("edge.large"), "Lt", i(1)), "cannot compare values"},
      {"string never equals number", bin(col("edge.large"), "Eq", i(1)), "Bool(false)"},
      {"string ids", bin(col("dest.id"), "Eq", str("b")), "Bool(true)"},
      {"not null", fn("Not", col("edge.bnull")), "Bool(true)"},
      {"is null", fn("IsNull", col("edge.bnull")), "Bool(true)"},
      {"not of a number", fn("Not", i(1)), "expected boolean expression, got I64(1)"},
      {"null bool cast", cast(col("edge.bnull"), "Boolean"), "Null"},
  });
}

// A false visit rejects the edge before next-state runs, so even a modulus by zero there raises
// nothing; a visit yielding Null also rejects; a non-boolean visit or stop is an error naming the
// value; and a false stop at depth 1 leaves no path yet counts no rejection.
TEST(CompiledKernelTest, ShortCircuitsAndConditions) {
  // 1 < "x" has no order, so failing raises cannot compare values whenever it is evaluated; each
  // case shows whether that side or branch ran.
  const std::string failing = bin(i(1), "Lt", str("x"));
  // A Null left operand acts as false, so Null And failing is false without running failing. A
  // fourth field replaces visit and a fifth replaces stop. With n = 0 and w = 7 the sum is 7: Lt 7
  // rejects, LtEq 7 accepts, and a stop on state.v fails on U64(7), the value just assigned.
  check({
      {"false and error", bin(kFalse, "And", failing), "Bool(false)"},
      {"null and error", bin(col("edge.bnull"), "And", failing), "Bool(false)"},
      {"true or error", bin(kTrue, "Or", failing), "Bool(true)"},
      {"true and error", bin(kTrue, "And", failing), "cannot compare values"},
      {"null or null", bin(kNull, "Or", col("edge.bnull")), "Bool(false)"},
      {"or of a number", bin(kFalse, "Or", i(2)), "expected boolean expression, got I64(2)"},
      {"null predicate takes the falsy branch", ternary(col("edge.bnull"), i(1), failing), "cannot compare values"},
      {"only the taken branch runs", ternary(kTrue, i(1), failing), "I64(1)"},
      {"rejected edges never run next-state", bin(col("edge.umax"), "Modulus", i(0)),
       "| evaluated 1 rejected 1", kFalse},
      {"a visit comparison against null rejects", i(1), "| evaluated 1 rejected 1",
       bin(col("edge.inull"), "GtEq", i(0))},
      {"a visit that is a number", i(1), "expected boolean expression, got U64(7)",
       bin(col("state.n"), "Plus", col("edge.w"))},
      {"stop reads the new state", bin(col("state.n"), "Plus", col("edge.w")), "expected boolean expression, got U64(7)",
       kTrue, col("state.v")},
      {"stop on a string column", i(1), "I64(1)", kTrue,
       bin(col("dest.kind"), "Eq", str("target"))},
      {"stop on a string column that fails", i(1), "| evaluated 1 rejected 0", kTrue,
       bin(col("dest.kind"), "Eq", str("plain"))},
      {"visit on a sum against a constant", i(1), "| evaluated 1 rejected 1",
       bin(bin(col("state.n"), "Plus", col("edge.w")), "Lt", i(7))},
      {"a visit of false and an error rejects", i(1), "| evaluated 1 rejected 1", bin(kFalse, "And", failing)},
      {"a visit of null and an error rejects", i(1), "| evaluated 1 rejected 1",
       bin(col("edge.bnull"), "And", failing)},
      {"a visit of true and an error fails", i(1), "cannot compare values", bin(kTrue, "And", failing)},
      {"a visit of a number and true", i(1), "expected boolean expression, got I64(1)", bin(i(1), "And", kTrue)},
      {"a visit of true and a number", i(1), "expected boolean expression, got I64(2)", bin(kTrue, "And", i(2))},
      {"a visit of a sum test and a string test", i(1), "I64(1)",
       bin(bin(bin(col("state.n"), "Plus", col("edge.w")), "LtEq", i(7)), "And",
           bin(col("dest.kind"), "Eq", str("target")))},
      {"a visit whose second test fails", i(1), "| evaluated 1 rejected 1",
       bin(bin(bin(col("state.n"), "Plus", col("edge.w")), "LtEq", i(7)), "And",
           bin(col("dest.kind"), "NotEq", str("target")))},
      {"visit and stop share the sum", bin(col("state.n"), "Plus", col("edge.w")), "U64(7)",
       bin(bin(col("state.n"), "Plus", col("edge.w")), "LtEq", i(7)),
       bin(bin(col("state.n"), "Plus", col("edge.w")), "Eq", u(7))},
  });
}

// Integer IDs read without a lookup: row numbers where the IDs are dense, the ID columns
// otherwise.
TEST(CompiledKernelTest, IntegerIds) {
  // Builds a two-node graph with u64 IDs and one edge, whose ID comes from edge_ids, running from
  // the first node ID to the second.
  const auto graph_with = [](std::vector<std::optional<uint64_t>> node_ids, std::vector<std::optional<uint64_t>> edge_ids) {
    auto nodes = batch({{"id", u64s(node_ids)}});
    auto edges = batch({{"id", u64s(edge_ids)}, {"src", u64s({node_ids[0]})}, {"dest", u64s({node_ids[1]})}});
    auto graph = Graph::from_tables(nodes, edges);
    if (!graph) throw std::runtime_error(graph.error().to_string());
    return *graph;
  };
  // src.id + dest.id + 100 * edge.id gives 0 + 1 + 0 = 1 on the dense graph and 10 + 20 + 700 =
  // 730 on the mapped one.
  const std::string ids_sum = bin(bin(col("src.id"), "Plus", col("dest.id")), "Plus", bin(col("edge.id"), "Multiply", i(100)));
  struct Graphs {
    std::string name;
    std::shared_ptr<Graph> graph;
    uint64_t start;
    std::string expected;
  };
  // dense uses node IDs 0 and 1 and edge ID 0, matching the row numbers; mapped uses 10, 20 and 7.
  for (const Graphs& g : std::vector<Graphs>{
           {"dense", graph_with({0, 1}, {0}), 0, "n=I64(0) v=U64(1) | evaluated 1 rejected 0"},
           {"mapped", graph_with({10, 20}, {7}), 10, "n=I64(0) v=U64(730) | evaluated 1 rejected 0"},
       }) {
    SCOPED_TRACE(g.name);
    // Both executions must produce the same expected text.
    for (const Execution execution : {Execution::kCompiledWherePossible, Execution::kInterpreter}) {
      // Stop holds once dest.id differs from the start, which is true at the edge's destination,
      // so the one path ends there.
      auto kernel = dsl::DslKernel::from_polars_json(kTrue, {{"v", ids_sum}}, bin(col("dest.id"), "NotEq", u(g.start)),
                                                     {{"n", Value::i64(0)}});
      ASSERT_TRUE(kernel);
      TraversalConfigBuilder config{std::move(*kernel), {}};
      config.options.max_depth = 1;
      config = std::move(config).with_start_nodes(int_ids({g.start}));
      auto result = search_expression(*g.graph, std::move(config), execution);
      ASSERT_TRUE(result) << result.error().to_string();
      std::string text;
      for (const auto& path : result->paths) {
        for (const auto& [key, v] : path.state) text += key + "=" + v.debug_string() + " ";
      }
      text += "| evaluated " + std::to_string(result->stats.evaluated_edges) + " rejected " +
              std::to_string(result->stats.rejected_edges);
      EXPECT_EQ(text, g.expected);
    }
  }
}

// A kernel the compiler cannot handle reports interpreted: with a reason as its execution text,
// and must still match the interpreter's result.
TEST(CompiledKernelTest, KernelsOutsideTheSubsetStayInterpreted) {
  auto graph = edge_values_graph();
  struct Shape {
    std::string value;
    std::string reason;
  };
  // edge.large is a string column, so v could hold a string; a cast to String needs the CastStr
  // operator.
  for (const Shape& s : std::vector<Shape>{
           {col("edge.large"), "interpreted: a state key that may hold a string"},
           {cast(i(1), "String"), "interpreted: the operator CastStr"},
       }) {
    SCOPED_TRACE(s.reason);
    const Outcome compiled = run_one(*graph, kTrue, s.value, kTrue, Execution::kCompiledWherePossible);
    EXPECT_EQ(compiled.execution, s.reason);
    EXPECT_EQ(compiled.text, run_one(*graph, kTrue, s.value, kTrue, Execution::kInterpreter).text);
  }
}

}  // namespace
}  // namespace quorvin
