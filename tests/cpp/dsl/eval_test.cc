/*
 * Tests evaluation of bound expressions: columns, topology ids, state, list elements, ternaries,
 * short-circuiting, argument order, and list, string and struct calls. EvalTest binds each
 * expression against the small graph with keys cost, path and tag, and run evaluates it twice,
 * through the BoundExpr's prepared form and by walking its tree, requiring both to print alike.
 * The second half binds with no tables or with one hand-built table and compares both forms with
 * eval_scalar applied to plain Values, over every operator and a grid of edge-case values.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "dsl/bind.h"
#include "dsl/eval.h"
#include "dsl/graph_fixture.h"
#include "dsl/ops/scalar_eval.h"
#include "test_util/value_builders.h"

namespace quorvin::dsl {
namespace {

using namespace test;

using namespace quorvin::dsl::testing;  // NOLINT(google-build-using-namespace)
using X = Expr<ColumnRef>;


// Prints a Value, or "error: " and the error text, so results and failures compare as one string.
std::string show(const Result<Value>& r) {
  if (!r) return "error: " + r.error().to_string();
  return r->debug_string();
}

// Shorthands that build a literal leaf and a scalar call over the given arguments.
X lit(Value v) { return X::literal(std::move(v)); }
X call(ScalarOp op, std::vector<X> args) { return X::scalar(op, std::move(args)); }
// Fails with "expected boolean expression, got I64(7)" when evaluated: the operand that
// proves a branch was skipped.
X failing() { return call(ScalarOp::Not, {lit(Value::i64(7))}); }
// What show prints for failing(); a case expecting it proves the failing operand was evaluated.
const char* kFailing = "error: expected boolean expression, got I64(7)";

// Binds against the small graph (edge 101: 20 -> 30 unless rows are changed) with state
// keys cost, path, tag holding I64(4), List([U64(1)]), Str("t").
class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = small_graph();
    // One StateValue per key in the order of keys_, so State(0) is cost, State(1) is path and
    // State(2) is tag.
    state_ = {StateValue(Value::i64(4)), StateValue(Value::list({Value::u64(1)})), StateValue(Value::str("t"))};
    // ctx_ keeps a raw pointer to the graph; a test that replaces graph_ has to re-point
    // ctx_.graph, as TextIds does.
    ctx_.graph = graph_.get();
    ctx_.state = state_;
    // Source row 1 is node 20, destination row 2 is node 30 and edge row 1 is edge 101.
    ctx_.src_row = 1;
    ctx_.dest_row = 2;
    ctx_.edge_row = 1;
  }

  // Evaluates the prepared expression and checks that walking its tree agrees.
  Result<Value> run(X expr) {
    // A bind failure comes back as it is and nothing is evaluated.
    auto bound = bind(std::move(expr), BindTarget::of(*graph_, keys_));
    if (!bound) return std::unexpected(bound.error());
    Result<Value> prepared = eval(*bound, ctx_);
    // A mismatch is recorded here, and the prepared result is still returned for the caller's own
    // check.
    EXPECT_EQ(show(prepared), show(eval(bound->tree(), ctx_)));
    return prepared;
  }
  Result<Value> run_json(std::string_view json) { return run(parse(json)); }

  struct Case {
    std::string label;
    X expr;
    std::string want;
  };
  // Each case runs under its label, so a failing expectation names the case.
  void run_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(show(run(c.expr)), c.want);
    }
  }

  std::unique_ptr<Repo> graph_;
  // Keys get indices 0, 1 and 2 in this order.
  std::vector<std::string> keys_ = {"cost", "path", "tag"};
  std::vector<StateValue> state_;
  EvalContext ctx_;
};

TEST_F(EvalTest, Columns) {
  // Each cell keeps its own value: the Int32 rank -2 reads as I64(-2), a null rank as Null, and
  // state.score, not a key, also as Null.
  run_all({
      {"src.id", col("src.id"), "U64(20)"},
      {"dest.id", col("dest.id"), "U64(30)"},
      {"edge.id", col("edge.id"), "U64(101)"},
      {"edge.src is the source node's id", col("edge.src"), "U64(20)"},
      {"edge.dest is the destination node's id", col("edge.dest"), "U64(30)"},
      {"src payload", col("src.name"), "Str(\"n1\")"},
      {"dest payload, null cell", col("dest.rank"), "Null"},
      {"src payload Int32", col("src.rank"), "I64(-2)"},
      {"edge Int64", col("edge.w"), "I64(7)"},
      {"edge Utf8", col("edge.kind"), "Str(\"x\")"},
      {"edge Utf8View", col("edge.label"), "Str(\"l\")"},
      {"edge list", col("edge.tags"), "List([])"},
      {"state scalar", col("state.cost"), "I64(4)"},
      {"state list", col("state.path"), "List([U64(1)])"},
      {"state string", col("state.tag"), "Str(\"t\")"},
      {"unknown state field", col("state.score"), "Null"},
      {"alias chain", X::alias("a", X::alias("b", col("edge.w"))), "I64(7)"},
      {"literal", lit(Value::list({Value::str("q")})), "List([Str(\"q\")])"},
  });
  // Edge row 0 has a non-empty tags list and a label longer than the 12 bytes a string view stores
  // inline.
  ctx_.edge_row = 0;
  run_all({{"first edge list", col("edge.tags"), "List([I64(1), I64(2)])"},
           {"first edge view", col("edge.label"), "Str(\"a label longer than twelve bytes\")"}});
}

TEST_F(EvalTest, TextIds) {
  // Replacing graph_ destroys the graph ctx_ pointed to, so the next line re-points it.
  graph_ = small_graph(/*text_ids=*/true);
  ctx_.graph = graph_.get();
  run_all({
      {"src.id", col("src.id"), "Str(\"b\")"},
      {"edge.dest", col("edge.dest"), "Str(\"c\")"},
      {"edge.id", col("edge.id"), "Str(\"e1\")"},
  });
}

TEST_F(EvalTest, MissingIds) {
  // Rows past the graph make the topology fields fail with a "missing ... id" message.
  ctx_.src_row = 99;
  ctx_.dest_row = 98;
  ctx_.edge_row = 97;
  run_all({
      {"src row beyond the graph", col("src.id"), "error: missing src id"},
      {"dest row beyond the graph", col("edge.dest"), "error: missing dest id"},
      {"edge row beyond the graph", col("edge.id"), "error: missing edge id"},
  });
  // A default context has no graph at all; the topology fields fail with the same messages.
  ctx_ = EvalContext{};
  run_all({
      {"no graph: src", col("edge.src"), "error: missing src id"},
      {"no graph: dest", col("dest.id"), "error: missing dest id"},
      {"no graph: edge", col("edge.id"), "error: missing edge id"},
  });
}

TEST_F(EvalTest, RowsBeyondAPayloadColumnAreInternalErrors) {
  // Binding succeeded, so an edge row beyond the payload columns breaks an invariant and is
  // reported as kInternal, for the Int64, Utf8 and Utf8View layouts alike.
  ctx_.edge_row = 5;
  for (const char* column : {"edge.w", "edge.kind", "edge.label"}) {
    SCOPED_TRACE(column);
    const Result<Value> r = run(col(column));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::kInternal);
  }
}

TEST_F(EvalTest, ElementOnlyInsideLists) {
  // element() reads the current list item, which exists only in a context made by with_element.
  EXPECT_EQ(show(run(X::element())), "error: pl.element() is only valid inside list.eval/list.filter");
  const Value item = Value::str("it");
  ctx_ = ctx_.with_element(item);
  EXPECT_EQ(show(run(X::element())), "Str(\"it\")");
}

TEST_F(EvalTest, Ternary) {
  const auto t = [](X predicate, X truthy, X falsy) {
    return X::ternary(std::move(predicate), std::move(truthy), std::move(falsy));
  };
  // The predicate must be a boolean or null, and null selects the falsy branch; the branch not
  // taken holds failing() and is never evaluated.
  run_all({
      {"true takes truthy", t(lit(Value::boolean(true)), lit(Value::i64(1)), failing()), "I64(1)"},
      {"false takes falsy", t(lit(Value::boolean(false)), failing(), lit(Value::i64(2))), "I64(2)"},
      {"null takes falsy", t(col("dest.rank"), failing(), col("edge.kind")), "Str(\"x\")"},
      {"integer predicate", t(lit(Value::i64(1)), lit(Value()), lit(Value())),
       "error: expected boolean expression, got I64(1)"},
      {"failing predicate", t(failing(), lit(Value()), lit(Value())), kFailing},
      {"branch error", t(lit(Value::boolean(true)), failing(), lit(Value())), kFailing},
  });
}

// The right operand is `failing()`: a result other than its error proves it was skipped.
TEST_F(EvalTest, ShortCircuit) {
  const auto t = lit(Value::boolean(true));
  const auto f = lit(Value::boolean(false));
  const auto n = lit(Value());
  const auto And = [](X a, X b) { return call(ScalarOp::And, {std::move(a), std::move(b)}); };
  const auto Or = [](X a, X b) { return call(ScalarOp::Or, {std::move(a), std::move(b)}); };
  // And and Or check their argument count before evaluating anything: a lone failing() reports
  // missing argument 1 instead of its own error, and a third argument is never evaluated. A null
  // left operand counts as false: And stops there, while Or goes on to evaluate the right operand.
  run_all({
      {"false and x", And(f, failing()), "Bool(false)"},
      {"null and x", And(n, failing()), "Bool(false)"},
      {"true and x evaluates x", And(t, failing()), kFailing},
      {"true and null", And(t, n), "Bool(false)"},
      {"true and true", And(t, t), "Bool(true)"},
      {"true and false", And(t, f), "Bool(false)"},
      {"true or x", Or(t, failing()), "Bool(true)"},
      {"null or x evaluates x", Or(n, failing()), kFailing},
      {"false or null", Or(f, n), "Bool(false)"},
      {"null or true", Or(n, t), "Bool(true)"},
      {"null cell or true", Or(col("dest.rank"), t), "Bool(true)"},
      {"integer left", And(lit(Value::i64(1)), t), "error: expected boolean expression, got I64(1)"},
      {"string right", Or(f, col("edge.kind")), "error: expected boolean expression, got Str(\"x\")"},
      {"one argument", call(ScalarOp::And, {failing()}), "error: missing scalar op argument 1"},
      {"no argument", call(ScalarOp::Or, {}), "error: missing scalar op argument 0"},
      {"third argument unused", call(ScalarOp::Or, {t, f, failing()}), "Bool(true)"},
  });
}

// Every argument is evaluated, left to right, before the operator checks any of them.
TEST_F(EvalTest, ScalarArguments) {
  // Unlike And and Or, Plus evaluates a lone failing() before noticing its second argument is
  // missing; Not evaluates an extra argument but ignores its value. mask_if_any takes value, mask
  // and then: w = 7 shares a set bit with 2, so then is returned, and none with 8, so U64(0) is;
  // rank -2 is refused. Arithmetic traces: cost 4 plus w 7 is 11, rank -2 minus 4 is -6.
  run_all({
      {"left error first", call(ScalarOp::Plus, {failing(), col("edge.id")}), kFailing},
      {"right error", call(ScalarOp::Plus, {lit(Value::str("s")), failing()}), kFailing},
      {"failing lone argument before missing one", call(ScalarOp::Plus, {failing()}), kFailing},
      {"missing argument", call(ScalarOp::Plus, {lit(Value::i64(1))}), "error: missing scalar op argument 1"},
      {"extra argument evaluated", call(ScalarOp::Not, {lit(Value::boolean(true)), failing()}), kFailing},
      {"extra argument ignored", call(ScalarOp::Not, {lit(Value::boolean(true)), lit(Value::i64(1))}),
       "Bool(false)"},
      {"fourth argument evaluated",
       call(ScalarOp::MaskIfAny, {lit(Value::u64(1)), lit(Value::u64(1)), lit(Value::i64(3)), failing()}),
       kFailing},
      {"mask_if_any then", call(ScalarOp::MaskIfAny, {col("edge.w"), lit(Value::u64(2)), col("state.path")}),
       "List([U64(1)])"},
      {"mask_if_any miss", call(ScalarOp::MaskIfAny, {col("edge.w"), lit(Value::u64(8)), col("state.path")}),
       "U64(0)"},
      {"mask_if_any value", call(ScalarOp::MaskIfAny, {col("src.rank"), lit(Value::u64(8)), lit(Value())}),
       "error: mask_if_any value must be an unsigned integer"},
      {"mask_if_any then missing", call(ScalarOp::MaskIfAny, {col("edge.w"), lit(Value::u64(1))}),
       "error: missing scalar op argument 2"},
      {"state + payload", call(ScalarOp::Plus, {col("state.cost"), col("edge.w")}), "U64(11)"},
      {"payload - state", call(ScalarOp::Minus, {col("src.rank"), col("state.cost")}), "I64(-6)"},
      {"string cast of payload", call(ScalarOp::CastStr, {col("edge.kind")}), "Str(\"x\")"},
      {"string cast of state list", call(ScalarOp::CastStr, {col("state.path")}), "Str(\"[1]\")"},
      {"null test of payload", call(ScalarOp::IsNull, {col("dest.rank")}), "Bool(true)"},
      {"payload string equality", call(ScalarOp::Eq, {col("edge.kind"), col("state.tag")}), "Bool(false)"},
      {"state string ordering", call(ScalarOp::Lt, {col("edge.kind"), col("state.tag")}), "Bool(false)"},
      {"list equality", call(ScalarOp::Eq, {col("state.path"), lit(Value::list({Value::f64(1.0)}))}),
       "Bool(true)"},
  });
}

TEST_F(EvalTest, FromPolarsJson) {
  // Polars JSON goes through parse and then the same bind and evaluation as built trees. Edge row
  // 1 has w = 7, so w < 5 is false; at edge row 0 it is true.
  const char* lt = R"({"BinaryExpr":{"left":{"Column":"edge.w"},"op":"Lt","right":{"Literal":{"Dyn":{"Int":5}}}}})";
  EXPECT_EQ(show(run_json(lt)), "Bool(false)");
  ctx_.edge_row = 0;
  EXPECT_EQ(show(run_json(lt)), "Bool(true)");
  // At edge row 0, cost 4 plus w is at most 100 and the kind is not "x", so the And holds.
  EXPECT_EQ(show(run_json(R"({"BinaryExpr":{"op":"And",)"
                          R"("left":{"BinaryExpr":{"op":"LtEq","right":{"Literal":{"Dyn":{"Int":100}}},)"
                          R"("left":{"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}}}},)"
                          R"("right":{"BinaryExpr":{"left":{"Column":"edge.kind"},"op":"NotEq",)"
                          R"("right":{"Literal":{"Dyn":{"String":"x"}}}}}}})")),
            "Bool(true)");
  // A mask of 1 selects "odd" because w at edge row 0 is odd.
  EXPECT_EQ(show(run_json(R"({"Rx":{"MaskIfAny":{"value":{"Column":"edge.w"},"mask":{"Literal":{"Dyn":{"UInt":1}}},)"
                          R"("then":{"Literal":{"Dyn":{"String":"odd"}}}}}})")),
            "Str(\"odd\")");
  // src.rank at row 1 is -2, which cannot become an unsigned type.
  const char* cast = R"({"Cast":{"expr":{"Column":"src.rank"},"dtype":{"Literal":"UInt8"},"options":"Strict"}})";
  EXPECT_EQ(show(run_json(cast)), "error: expected unsigned integer");
  // The cast's strictness option is not read: a non-strict cast fails the same way.
  EXPECT_EQ(show(run_json(R"({"Cast":{"expr":{"Column":"src.rank"},"dtype":{"Literal":"UInt32"},)"
                          R"("options":"NonStrict"}})")),
            "error: expected unsigned integer");
  // Source row 0 has rank 1, which casts to U64(1).
  ctx_.src_row = 0;
  EXPECT_EQ(show(run_json(cast)), "U64(1)");
  // Narrow integer types do not narrow: 300 stays 300 through a cast to Int8.
  EXPECT_EQ(show(run_json(R"({"Cast":{"expr":{"Literal":{"Dyn":{"Int":300}}},"dtype":{"Literal":"Int8"}}})")),
            "I64(300)");
}

TEST_F(EvalTest, Truthy) {
  const auto text = [](const Result<bool>& r) -> std::string {
    if (!r) return "error: " + r.error().to_string();
    return *r ? "true" : "false";
  };
  // eval_truthy yields a bool rather than a Value and fails on any non-boolean result.
  const auto truthy = [&](X expr) -> std::string {
    auto bound = bind(std::move(expr), BindTarget::of(*graph_, keys_));
    if (!bound) return "bind error";
    // The prepared and walked forms must agree here as well.
    EXPECT_EQ(text(eval_truthy(*bound, ctx_)), text(eval_truthy(bound->tree(), ctx_)));
    return text(eval_truthy(*bound, ctx_));
  };
  // w = 7 > 5 is true; the rank at destination row 2 is null and comparing it with 5 gives false
  // rather than an error; non-boolean columns are refused with the value in the message.
  EXPECT_EQ(truthy(call(ScalarOp::Gt, {col("edge.w"), lit(Value::i64(5))})), "true");
  EXPECT_EQ(truthy(call(ScalarOp::Lt, {col("dest.rank"), lit(Value::i64(5))})), "false");
  EXPECT_EQ(truthy(col("state.cost")), "error: expected boolean expression, got I64(4)");
  EXPECT_EQ(truthy(col("edge.kind")), "error: expected boolean expression, got Str(\"x\")");
}

TEST_F(EvalTest, ListStringAndStructCalls) {
  // Items 1, 2 and a null; eval maps the body over each item with that item as element(), so 1 * 2
  // and 2 * 2 give U64(2) and U64(4) and the null stays Null.
  const X items = lit(Value::list({Value::i64(1), Value::i64(2), Value()}));
  const X doubled = call(ScalarOp::Multiply, {X::element(), lit(Value::i64(2))});
  // Filter keeps items whose body is true: cost 4 minus 3 is 1, so only 2 passes and the null item
  // is dropped.
  const X above_cost = call(ScalarOp::Gt, {X::element(), call(ScalarOp::Minus, {col("state.cost"), lit(Value::i64(3))})});
  // The inner eval's element() is the inner list's item, so the outer list [[5]] comes back
  // unchanged.
  const X nested = X::list(ListOp::plain(ListOp::Kind::Eval),
                           {lit(Value::list({Value::list({Value::i64(5)})})),
                            X::list(ListOp::plain(ListOp::Kind::Eval), {X::element(), X::alias("e", X::element())})});
  // Eval and filter check for exactly two inputs before evaluating any, so a leading failing()
  // still yields the count error; with_fields over a null struct returns Null without evaluating
  // the field values.
  run_all({
      {"eval", X::list(ListOp::plain(ListOp::Kind::Eval), {items, doubled}), "List([U64(2), U64(4), Null])"},
      {"filter reads state", X::list(ListOp::plain(ListOp::Kind::Filter), {items, above_cost}), "List([I64(2)])"},
      {"eval of a state list", X::list(ListOp::plain(ListOp::Kind::Eval), {col("state.path"), X::element()}),
       "List([U64(1)])"},
      {"nested element is the innermost item", nested, "List([List([I64(5)])])"},
      {"eval input count", X::list(ListOp::plain(ListOp::Kind::Eval), {items}),
       "error: expected 2 list expression inputs, got 1"},
      {"eval input count before evaluating", X::list(ListOp::plain(ListOp::Kind::Filter), {failing(), items, items}),
       "error: expected 2 list expression inputs, got 3"},
      {"eval body error", X::list(ListOp::plain(ListOp::Kind::Eval), {items, failing()}), kFailing},
      {"length of payload list", X::list(ListOp::plain(ListOp::Kind::Length), {col("edge.tags")}), "U64(0)"},
      {"list args evaluated in order", X::list(ListOp::plain(ListOp::Kind::Concat), {col("state.path"), failing()}),
       kFailing},
      {"string contains", X::string(StringOp::Contains, {col("src.name"), lit(Value::str("1"))}), "Bool(true)"},
      {"string arg error", X::string(StringOp::EndsWith, {failing(), lit(Value())}), kFailing},
      {"field by name", X::struct_(StructOp::field_by_name("a"), {lit(Value::struct_({{"a", Value::i64(9)}}))}),
       "I64(9)"},
      {"with_fields over null skips fields",
       X::struct_(StructOp::with_fields({"z"}), {col("dest.rank"), failing()}), "Null"},
      {"with_fields over a non-struct", X::struct_(StructOp::with_fields({"z"}), {col("edge.w"), failing()}),
       "error: expected struct, got I64(7)"},
      {"with_fields reads the edge",
       X::struct_(StructOp::with_fields({"w"}), {lit(Value::struct_({{"w", Value()}})), col("edge.w")}),
       "Struct([(\"w\", I64(7))])"},
  });
}

// ---------------------------------------------------------------------------------
// The interpreter's own paths (scalars kept inline, payload cells read in place, the
// column-versus-literal fast path) must give exactly what the operator definitions
// give over Values. These compare the two over grids of inputs.

std::vector<Value> value_grid() {
  // Every Value kind plus edges: the smallest i64, the largest u64, -0.0, NaN, infinity, the empty
  // string, and two one-element lists that differ only in the item's numeric type.
  return {Value(),
          Value::boolean(false),
          Value::boolean(true),
          Value::i64(-3),
          Value::i64(0),
          Value::i64(5),
          Value::i64(std::numeric_limits<int64_t>::min()),
          Value::u64(7),
          Value::u64(std::numeric_limits<uint64_t>::max()),
          Value::f64(2.5),
          Value::f64(-0.0),
          Value::f64(kNaN),
          Value::f64(std::numeric_limits<double>::infinity()),
          Value::str(""),
          Value::str("ab"),
          Value::str("b"),
          Value::list({Value::i64(1)}),
          Value::list({Value::f64(1.0)}),
          Value::struct_({{"a", Value::i64(1)}})};
}

// MaskIfAny is included though it takes three arguments: with two it reports the missing one, and
// both evaluation forms must agree on that error too.
const std::vector<ScalarOp> kBinaryOps = {
    ScalarOp::Eq,    ScalarOp::NotEq,  ScalarOp::Lt,     ScalarOp::LtEq,   ScalarOp::Gt,     ScalarOp::GtEq,
    ScalarOp::Plus,  ScalarOp::Minus,  ScalarOp::Multiply, ScalarOp::Divide, ScalarOp::Modulus, ScalarOp::BitAnd,
    ScalarOp::BitOr, ScalarOp::BitXor, ScalarOp::And,    ScalarOp::Or,     ScalarOp::MaskIfAny};
// Each unary operator is applied to every grid value on its own.
const std::vector<ScalarOp> kUnaryOps = {ScalarOp::Not,     ScalarOp::IsNull,  ScalarOp::IsNotNull,
                                         ScalarOp::CastBool, ScalarOp::CastI64, ScalarOp::CastU64,
                                         ScalarOp::CastF64,  ScalarOp::CastStr};

// Evaluates both ways, prepared and walked, and checks that they agree.
Result<Value> eval_unbound(X expr, const EvalContext& ctx = {}) {
  // An empty BindTarget has no tables and no keys, which is enough for trees made only of literals
  // and aliases.
  QV_ASSIGN_OR_RETURN(BoundExpr bound, bind(std::move(expr), BindTarget{}));
  Result<Value> prepared = eval(bound, ctx);
  EXPECT_EQ(show(prepared), show(eval(bound.tree(), ctx)));
  return prepared;
}

TEST(EvalAgreesWithOperators, OverLiterals) {
  const std::vector<Value> grid = value_grid();
  for (ScalarOp op : kUnaryOps) {
    for (const Value& a : grid) {
      SCOPED_TRACE(std::string(scalar_op_name(op)) + " " + a.debug_string());
      const std::vector<Value> args = {a};
      // 19 grid values give 152 unary cases here and 6137 binary cases below, each compared as
      // printed text with errors included.
      EXPECT_EQ(show(eval_unbound(call(op, {lit(a)}))), show(eval_scalar(op, args)));
    }
  }
  for (ScalarOp op : kBinaryOps) {
    for (const Value& a : grid) {
      for (const Value& b : grid) {
        SCOPED_TRACE(std::string(scalar_op_name(op)) + " " + a.debug_string() + " " + b.debug_string());
        const std::vector<Value> args = {a, b};
        // Through an alias the operands are not literals to the fast path, and with a
        // literal list the list is borrowed rather than copied: all must agree.
        EXPECT_EQ(show(eval_unbound(call(op, {lit(a), X::alias("b", lit(b))}))), show(eval_scalar(op, args)));
      }
    }
  }
}

// One column per reader layout, with a null cell, and the general rule applied to each
// cell's Value as the reference.
TEST(EvalAgreesWithOperators, ColumnAgainstLiteral) {
  // Every column has a null in row 1; the list column's rows are [1], null and an empty list, from
  // offsets 0, 1, 1, 1.
  auto table = batch({
      {"b", bools({true, std::nullopt, false})},
      {"i8", numbers<arrow::Int8Type>({-5, std::nullopt, 0})},
      {"i64", numbers<arrow::Int64Type>({5, std::nullopt, -3})},
      {"u64", numbers<arrow::UInt64Type>({std::numeric_limits<uint64_t>::max(), std::nullopt, 7})},
      {"f32", numbers<arrow::FloatType>({2.5f, std::nullopt, -0.0f})},
      {"f64", numbers<arrow::DoubleType>({kNaN, std::nullopt, 2.5})},
      {"s", strings<arrow::StringBuilder>({"ab", std::nullopt, ""})},
      {"ls", strings<arrow::LargeStringBuilder>({"b", std::nullopt, "ab"})},
      {"sv", strings<arrow::StringViewBuilder>({"a string past the inline size", std::nullopt, "b"})},
      {"l", lists({0, 1, 1, 1}, {true, false, true}, numbers<arrow::Int64Type>({1}))},
  });
  // One table serves as nodes and as edges, so src., dest. and edge. read the same cell when the
  // three row indices are equal.
  const BindTarget target{table.get(), table.get(), {}};
  const std::vector<Value> grid = value_grid();
  const std::vector<ScalarOp> ops = {ScalarOp::Eq, ScalarOp::NotEq, ScalarOp::Lt,
                                     ScalarOp::LtEq, ScalarOp::Gt,  ScalarOp::GtEq};
  for (const auto& field : table->schema()->fields()) {
    // A reader bound straight to the column supplies the reference cell as a Value.
    auto reader = ColumnReader::bind(*table, field->name());
    ASSERT_TRUE(reader);
    for (uint32_t row = 0; row < 3; ++row) {
      EvalContext ctx;
      ctx.src_row = row;
      ctx.dest_row = row;
      ctx.edge_row = row;
      const Value cell = *reader->value(row);
      for (ScalarOp op : ops) {
        for (const Value& literal : grid) {
          for (const char* scope : {"edge.", "src.", "dest."}) {
            SCOPED_TRACE(std::string(scope) + field->name() + " row " + std::to_string(row) + " " +
                         std::string(scalar_op_name(op)) + " " + literal.debug_string());
            // Forward puts the bare column on the left and the literal on the right; reversed puts
            // the literal first and wraps the column in an alias, so it is no longer a bare column
            // leaf.
            auto bound_forward = bind(call(op, {col(scope + field->name()), lit(literal)}), target);
            auto bound_reversed = bind(call(op, {lit(literal), X::alias("c", col(scope + field->name()))}), target);
            ASSERT_TRUE(bound_forward && bound_reversed);
            const std::vector<Value> forward = {cell, literal};
            const std::vector<Value> reversed = {literal, cell};
            // Both orders are checked through the prepared form and by walking the tree, four
            // comparisons per case.
            EXPECT_EQ(show(eval(*bound_forward, ctx)), show(eval_scalar(op, forward)));
            EXPECT_EQ(show(eval(bound_forward->tree(), ctx)), show(eval_scalar(op, forward)));
            EXPECT_EQ(show(eval(*bound_reversed, ctx)), show(eval_scalar(op, reversed)));
            EXPECT_EQ(show(eval(bound_reversed->tree(), ctx)), show(eval_scalar(op, reversed)));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvin::dsl
