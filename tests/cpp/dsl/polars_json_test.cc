/*
 * Tests the reader that turns Polars expression JSON text into an Expr<ColumnRef> tree by
 * comparing each input's debug printout, or its error message, with an expected string. Most tests
 * pass a table of Case rows to run, which calls outcome, which calls parse_polars_json and then
 * debug_string, so the whole path from text to printed tree is checked as one string. The cases
 * cover which member of an expression object is chosen when several are present, the order in
 * which sub-parts are checked (and so which error wins), literal ranges, and the nesting depth
 * bound. A few tests build nlohmann::json values in memory and call parse_expr, to reach inputs
 * the text parser never produces.
 */
#include "dsl/polars_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsl/expr_debug.h"

namespace quorvin::dsl {
namespace {

// The tree's printout, or "error: " and the message.
std::string outcome(std::string_view text) {
  // A failed Result converts to false, so only then is error() read; on success the tree is
  // dereferenced. Both outcomes collapse into one string, so a single EXPECT_EQ covers successes
  // and failures alike.
  Result<Expr<ColumnRef>> parsed = parse_polars_json(text);
  // The "error: " prefix keeps a message apart from a printout; ListFunctions relies on exactly
  // this prefix to tell its failing rows from its successful ones.
  if (!parsed) return "error: " + parsed.error().to_string();
  // debug_string renders the tree in the nested Name(args) form used by the expected strings, for
  // example Column(Src("a")) or Lt(Column(Edge("weight")), Literal(I64(5))).
  return debug_string(*parsed);
}

// One table row holds a JSON text and the exact string outcome must return for it: either the
// printout, or "error: " followed by the message.
struct Case {
  // Raw JSON text is passed as it stands, so it may be any JSON value, not only an expression
  // object.
  const char* json;
  const char* expected;
};

// Each row is checked on its own, and EXPECT_EQ does not abort, so a failing row is reported and
// the later rows still run.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows share one source line, so the JSON text attached here is what identifies the
    // failing row in the test output.
    SCOPED_TRACE(c.json);
    // outcome yields a std::string, so comparing it with the const char* expectation compares
    // contents rather than pointers.
    EXPECT_EQ(outcome(c.json), c.expected);
  }
}

// Checks how a top-level value selects an expression kind. The bare string "Element" and a Column
// with an empty name both read as the element. Other strings, numbers, booleans, null and arrays
// fail as non-objects, and an object with no known member is echoed back in full in the error.
// With several known members present, the rows show a fixed priority: for example, Column wins
// over Literal and Cast over Alias.
TEST(PolarsJsonReader, Dispatch) {
  run({
      {R"("Element")", "Element"},
      {R"({"Column":""})", "Element"},
      {R"("Column")", "error: expected expression object"},
      {"5", "error: expected expression object"},
      {"true", "error: expected expression object"},
      {"null", "error: expected expression object"},
      {R"([{"Column":"src.a"}])", "error: expected expression object"},
      {R"({})", "error: unsupported Polars expression JSON: {}"},
      // Members print in name order, without spaces.
      {R"({"Window": {"z": 1, "a": [1, 2]}, "Agg": null})",
       R"(error: unsupported Polars expression JSON: {"Agg":null,"Window":{"a":[1,2],"z":1}})"},
      // The first known member in the fixed order decides, whatever the text order.
      {R"({"Literal":{"Dyn":{"Int":1}},"Column":"src.a"})", R"(Column(Src("a")))"},
      {R"({"Alias":[{"Column":"src.a"},"x"],"Cast":{"expr":{"Column":"src.b"},"dtype":{"Literal":"Int8"}}})",
       R"(CastI64(Column(Src("b"))))"},
      // BinaryExpr and Cast that are no objects, and an Alias that is no array, are
      // passed over.
      {R"({"BinaryExpr":1,"Column":"src.a"})", R"(Column(Src("a")))"},
      {R"({"BinaryExpr":[],"Cast":"x","Alias":[{"Column":"src.a"},"n"]})", R"(Alias("n", Column(Src("a"))))"},
      {R"({"Alias":{"x":1},"Ternary":{"predicate":"Element","truthy":"Element","falsy":"Element"}})",
       "Ternary(Element, Element, Element)"},
      {R"({"Alias":"x"})", R"(error: unsupported Polars expression JSON: {"Alias":"x"})"},
      // A Ternary that is no object is not passed over: it selects and fails.
      {R"({"Ternary":1,"Function":{}})", "error: Ternary must be an object"},
  });
}

// Column names must be "scope.field", with the scope one of src, dest, edge or state, matched
// case-sensitively. Only a field of exactly "id" under src, dest or edge becomes a dedicated id
// reference: "src.ids" stays a named field, and state.id stays State("id"). The split is at the
// first dot, so "src.a.b" keeps "a.b" as its field. An empty field is accepted and an empty scope
// is not, and the error repeats the name with JSON escaping, as the quote and backslash row shows.
TEST(PolarsJsonReader, Columns) {
  run({
      {R"({"Column":"src.id"})", "Column(SrcId)"},
      {R"({"Column":"dest.id"})", "Column(DestId)"},
      {R"({"Column":"edge.id"})", "Column(EdgeId)"},
      {R"({"Column":"src.ids"})", R"(Column(Src("ids")))"},
      {R"({"Column":"src.a.b"})", R"(Column(Src("a.b")))"},
      {R"({"Column":"dest.kind"})", R"(Column(Dest("kind")))"},
      {R"({"Column":"edge.weight"})", R"(Column(Edge("weight")))"},
      {R"({"Column":"edge.src"})", R"(Column(Edge("src")))"},
      {R"({"Column":"state.cost"})", R"(Column(State("cost")))"},
      {R"({"Column":"state.id"})", R"(Column(State("id")))"},
      {R"({"Column":"src."})", R"(Column(Src("")))"},
      {R"({"Column":"node.x"})", R"(error: unknown column scope "node" in "node.x")"},
      {R"({"Column":".x"})", R"(error: unknown column scope "" in ".x")"},
      {R"({"Column":"Src.x"})", R"(error: unknown column scope "Src" in "Src.x")"},
      {R"({"Column":"weight"})", R"(error: column "weight" must use scope.field)"},
      {R"({"Column":"we\"ig\\ht"})", R"(error: column "we\"ig\\ht" must use scope.field)"},
      {R"({"Column":5})", "error: Column must be a string"},
      {R"({"Column":null})", "error: Column must be a string"},
  });
}

// Int must be an integer within i64, so 9223372036854775808 (one past the i64 maximum) and 5.0 are
// refused. UInt covers 0 through 18446744073709551615 and refuses -1 and one past that maximum.
// Float accepts integers and prints them with a fraction, so 3 becomes 3.0, but it refuses null.
// Null reads as Null whatever its payload. A known wrapper that holds a non-object gives "literal
// must be object", a Literal with no known wrapper gives a bare "unsupported literal", and an
// unknown payload inside a known wrapper is echoed back.
TEST(PolarsJsonReader, ScalarLiterals) {
  run({
      {R"({"Literal":{"Dyn":{"Int":5}}})", "Literal(I64(5))"},
      {R"({"Literal":{"Dyn":{"Int":-9223372036854775808}}})", "Literal(I64(-9223372036854775808))"},
      {R"({"Literal":{"Dyn":{"Int":9223372036854775807}}})", "Literal(I64(9223372036854775807))"},
      {R"({"Literal":{"Dyn":{"Int":9223372036854775808}}})", "error: Int literal must be i64"},
      {R"({"Literal":{"Dyn":{"Int":5.0}}})", "error: Int literal must be i64"},
      {R"({"Literal":{"Dyn":{"Int":"5"}}})", "error: Int literal must be i64"},
      {R"({"Literal":{"Value":{"UInt":18446744073709551615}}})", "Literal(U64(18446744073709551615))"},
      {R"({"Literal":{"Value":{"UInt":0}}})", "Literal(U64(0))"},
      {R"({"Literal":{"Value":{"UInt":-1}}})", "error: UInt literal must be u64"},
      {R"({"Literal":{"Value":{"UInt":18446744073709551616}}})", "error: UInt literal must be u64"},
      {R"({"Literal":{"Value":{"UInt":1.5}}})", "error: UInt literal must be u64"},
      {R"({"Literal":{"Dyn":{"Float":2.5}}})", "Literal(F64(2.5))"},
      {R"({"Literal":{"Dyn":{"Float":3}}})", "Literal(F64(3.0))"},
      {R"({"Literal":{"Dyn":{"Float":-7}}})", "Literal(F64(-7.0))"},
      {R"({"Literal":{"Dyn":{"Float":null}}})", "error: Float literal must be f64"},
      {R"({"Literal":{"Scalar":{"String":"a\"b"}}})", R"(Literal(Str("a\"b")))"},
      {R"({"Literal":{"Scalar":{"String":1}}})", "error: String literal must be string"},
      {R"({"Literal":{"Scalar":{"Boolean":false}}})", "Literal(Bool(false))"},
      {R"({"Literal":{"Scalar":{"Boolean":0}}})", "error: Boolean literal must be bool"},
      {R"({"Literal":{"Scalar":{"Null":"Null"}}})", "Literal(Null)"},
      {R"({"Literal":{"Scalar":{"Null":null}}})", "Literal(Null)"},
      // The payload members are looked for in a fixed order.
      {R"({"Literal":{"Scalar":{"Int":1,"String":"s"}}})", R"(Literal(Str("s")))"},
      {R"({"Literal":{"Scalar":{"Int":1,"Boolean":true}}})", "Literal(Bool(true))"},
      {R"({"Literal":{"Scalar":{"Int":1,"Null":0}}})", "Literal(Null)"},
      {R"({"Literal":{"Scalar":{"Float":1,"Int":2}}})", "Literal(I64(2))"},
      {R"({"Literal":{"Scalar":{"Float":1,"UInt":2}}})", "Literal(U64(2))"},
      // The wrapper members are looked for in the order Value, Scalar, Dyn.
      {R"({"Literal":{"Dyn":{"Int":1},"Scalar":{"Int":2}}})", "Literal(I64(2))"},
      {R"({"Literal":{"Scalar":{"Int":2},"Value":{"Int":3}}})", "Literal(I64(3))"},
      {R"({"Literal":{"Range":{}}})", "error: unsupported literal"},
      {R"({"Literal":5})", "error: unsupported literal"},
      {R"({"Literal":{"Dyn":5}})", "error: literal must be object"},
      {R"({"Literal":{"Scalar":{"Int128":5}}})", R"(error: unsupported literal {"Int128":5})"},
      {R"({"Literal":{"Scalar":{}}})", "error: unsupported literal {}"},
  });
}

// pl.lit(v, dtype=...) names the dtype; each width reads as its family's 64-bit kind with
// the family's range and message.
TEST(PolarsJsonReader, TypedScalarLiterals) {
  // Worked example: {"Int8":-128} reads as I64(-128), and {"UInt8":255} reads as U64(255). The
  // value 9223372036854775808 is accepted under UInt64, because the unsigned family's bound is the
  // u64 maximum, but the same number under Int64 fails with the Int message.
  run({
      {R"({"Literal":{"Scalar":{"Int8":-128}}})", "Literal(I64(-128))"},
      {R"({"Literal":{"Scalar":{"Int16":7}}})", "Literal(I64(7))"},
      {R"({"Literal":{"Scalar":{"Int32":-7}}})", "Literal(I64(-7))"},
      {R"({"Literal":{"Scalar":{"Int64":-9223372036854775808}}})", "Literal(I64(-9223372036854775808))"},
      {R"({"Literal":{"Scalar":{"Int64":9223372036854775808}}})", "error: Int literal must be i64"},
      {R"({"Literal":{"Scalar":{"Int32":1.5}}})", "error: Int literal must be i64"},
      {R"({"Literal":{"Scalar":{"UInt8":255}}})", "Literal(U64(255))"},
      {R"({"Literal":{"Scalar":{"UInt16":3}}})", "Literal(U64(3))"},
      {R"({"Literal":{"Scalar":{"UInt32":3}}})", "Literal(U64(3))"},
      {R"({"Literal":{"Scalar":{"UInt64":9223372036854775808}}})", "Literal(U64(9223372036854775808))"},
      {R"({"Literal":{"Scalar":{"UInt64":18446744073709551615}}})", "Literal(U64(18446744073709551615))"},
      {R"({"Literal":{"Scalar":{"UInt16":-1}}})", "error: UInt literal must be u64"},
      {R"({"Literal":{"Scalar":{"Float32":1.5}}})", "Literal(F64(1.5))"},
      {R"({"Literal":{"Scalar":{"Float64":2}}})", "Literal(F64(2.0))"},
      // NaN and the infinities arrive as null: the value is lost, so it is refused.
      {R"({"Literal":{"Scalar":{"Float64":null}}})", "error: Float literal must be f64"},
      {R"({"Literal":{"Scalar":{"Float32":null}}})", "error: Float literal must be f64"},
      {R"({"Literal":{"Scalar":{"Null":"Int64"}}})", "Literal(Null)"},
      // Untyped members come before typed ones, narrow widths before wide ones.
      {R"({"Literal":{"Scalar":{"UInt8":1,"Int":2}}})", "Literal(I64(2))"},
      {R"({"Literal":{"Scalar":{"Int64":1,"Int8":2}}})", "Literal(I64(2))"},
  });
}

// The List payload must be a JSON array. A string, such as base64 text, or an object is refused
// with the first message. Entries that are not non-negative integers, such as 1.5, -1 or "1", get
// the "unsigned integers" message, while an integer above 255, such as 256, gets the "fit in u8"
// message.
TEST(PolarsJsonReader, ListLiteralBytes) {
  run({
      {R"({"Literal":{"Scalar":{"List":"AAAA"}}})", "error: List literal must be an Arrow IPC byte array"},
      {R"({"Literal":{"Scalar":{"List":{}}}})", "error: List literal must be an Arrow IPC byte array"},
      {R"({"Literal":{"Scalar":{"List":[1,256]}}})", "error: Arrow IPC byte array entries must fit in u8"},
      {R"({"Literal":{"Scalar":{"List":[1,1.5]}}})", "error: Arrow IPC byte array entries must be unsigned integers"},
      {R"({"Literal":{"Scalar":{"List":[-1]}}})", "error: Arrow IPC byte array entries must be unsigned integers"},
      {R"({"Literal":{"Scalar":{"List":["1"]}}})", "error: Arrow IPC byte array entries must be unsigned integers"},
      // Entries are checked in order: the first bad one decides.
      {R"({"Literal":{"Scalar":{"List":[300,-1]}}})", "error: Arrow IPC byte array entries must fit in u8"},
  });
  // Bytes that pass these checks go to the IPC decoder, whose errors pass through.
  for (const char* text : {R"({"Literal":{"Scalar":{"List":[1,2,3]}}})", R"({"Literal":{"Scalar":{"List":[]}}})"}) {
    // The bytes [1,2,3] and the empty array pass the entry checks but are expected to be rejected
    // by the decoder.
    SCOPED_TRACE(text);
    // Only the message prefix is compared, so the decoder's own detail after it is not pinned
    // down; outcome runs a second time only to print the actual result.
    EXPECT_TRUE(outcome(text).starts_with("error: invalid Polars Arrow IPC list literal")) << outcome(text);
  }
}

// BinaryExpr needs an object with a string op and both operands. Op names match exactly, so
// lowercase "lt" fails, and TrueDivide prints as Divide. The ordering rows show that a missing
// right operand is reported only after the left operand has converted: a bad left column wins both
// over a missing right and over a bad right.
TEST(PolarsJsonReader, BinaryExpr) {
  run({
      {R"({"BinaryExpr":{"left":{"Column":"edge.weight"},"op":"Lt","right":{"Literal":{"Dyn":{"Int":5}}}}})",
       R"(Lt(Column(Edge("weight")), Literal(I64(5))))"},
      {R"({"BinaryExpr":{"left":"Element","op":"Modulus","right":"Element"}})", "Modulus(Element, Element)"},
      {R"({"BinaryExpr":{"left":"Element","op":"Xor","right":"Element"}})", R"(error: unsupported binary op "Xor")"},
      {R"({"BinaryExpr":{"left":"Element","op":"TrueDivide","right":"Element"}})", "Divide(Element, Element)"},
      {R"({"BinaryExpr":{"left":"Element","op":"lt","right":"Element"}})", R"(error: unsupported binary op "lt")"},
      {R"({"BinaryExpr":{"left":"Element","op":1,"right":"Element"}})", "error: binary op must be a string"},
      {R"({"BinaryExpr":{"left":"Element","right":"Element"}})", "error: binary op must be a string"},
      {R"({"BinaryExpr":{"op":"Eq","right":"Element"}})", "error: BinaryExpr missing left"},
      {R"({"BinaryExpr":{"op":"Eq","left":"Element"}})", "error: BinaryExpr missing right"},
      // The op is checked before the operands; the left operand is converted first.
      {R"({"BinaryExpr":{"op":"Nope","left":{"Column":"x"}}})", R"(error: unsupported binary op "Nope")"},
      {R"({"BinaryExpr":{"op":"Eq","left":{"Column":"x"},"right":{"Column":"y"}}})",
       R"(error: column "x" must use scope.field)"},
      {R"({"BinaryExpr":{"op":"Eq","left":{"Column":"x"}}})", R"(error: column "x" must use scope.field)"},
  });
  // Every one of the sixteen names reads as the operator of that name.
  for (const char* op : {"And", "Or", "Eq", "NotEq", "Lt", "LtEq", "Gt", "GtEq", "Plus", "Minus", "Multiply",
                         "Divide", "Modulus", "BitAnd", "BitOr", "BitXor"}) {
    // For "Plus", the text is {"BinaryExpr":{"left":"Element","op":"Plus","right":"Element"}},
    // which is expected to print as Plus(Element, Element).
    const std::string text = std::string(R"({"BinaryExpr":{"left":"Element","op":")") + op + R"(","right":"Element"}})";
    SCOPED_TRACE(text);
    // This relies on each listed name printing unchanged. TrueDivide, which prints as Divide, is
    // therefore covered in the table above rather than in this loop.
    EXPECT_EQ(outcome(text), std::string(op) + "(Element, Element)");
  }
}

// The dtype must be {"Literal":"<name>"}. Every signed width collapses to CastI64, every unsigned
// width to CastU64, both float widths to CastF64, and Utf8 and String both to CastStr. Extra
// members such as options are ignored. Any other dtype form, whether a List wrapper, an object
// inside Literal or a bare string, gives "only literal cast dtypes are supported", while an
// unknown name inside Literal, such as Date, gets its own message naming it.
TEST(PolarsJsonReader, Cast) {
  run({
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Boolean"}}})", "CastBool(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Int8"},"options":"Strict"}})", "CastI64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Int16"}}})", "CastI64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Int32"}}})", "CastI64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Int64"}}})", "CastI64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"UInt8"}}})", "CastU64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"UInt16"}}})", "CastU64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"UInt32"}}})", "CastU64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"UInt64"}}})", "CastU64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Float32"}}})", "CastF64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Float64"}}})", "CastF64(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Utf8"}}})", "CastStr(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"String"}}})", "CastStr(Element)"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":"Date"}}})", R"(error: unsupported cast dtype "Date")"},
      {R"({"Cast":{"expr":"Element","dtype":{"List":"Int8"}}})", "error: only literal cast dtypes are supported"},
      {R"({"Cast":{"expr":"Element","dtype":{"Literal":{"List":"Int8"}}}})",
       "error: only literal cast dtypes are supported"},
      {R"({"Cast":{"expr":"Element","dtype":"Int8"}})", "error: only literal cast dtypes are supported"},
      {R"({"Cast":{"expr":"Element"}})", "error: Cast missing dtype"},
      {R"({"Cast":{"dtype":{"Literal":"Int8"}}})", "error: Cast missing expr"},
      // The dtype is read before the expression.
      {R"({"Cast":{"dtype":{"Literal":"Date"}}})", R"(error: unsupported cast dtype "Date")"},
  });
}

// Alias must be a two-entry array of child and then name, and the count error reports the actual
// length: 3 for [child,"a","b"], 0 for []. For Ternary, the last row shows the predicate being
// converted before falsy's absence is reported, so the bad "p" column wins.
TEST(PolarsJsonReader, AliasAndTernary) {
  run({
      {R"({"Alias":[{"Column":"state.cost"},"cost"]})", R"(Alias("cost", Column(State("cost"))))"},
      {R"({"Alias":[{"Column":"state.cost"}]})", "error: expected 2 function inputs, got 1"},
      {R"({"Alias":[{"Column":"state.cost"},"a","b"]})", "error: expected 2 function inputs, got 3"},
      {R"({"Alias":[]})", "error: expected 2 function inputs, got 0"},
      {R"({"Alias":[{"Column":"state.cost"},5]})", "error: Alias name must be a string"},
      // The name is checked before the child is converted.
      {R"({"Alias":[{"Column":"bad"},5]})", "error: Alias name must be a string"},
      {R"({"Ternary":{"predicate":{"Column":"edge.ok"},"truthy":{"Literal":{"Dyn":{"Int":1}}},"falsy":{"Literal":{"Scalar":{"Null":"Null"}}}}})",
       R"(Ternary(Column(Edge("ok")), Literal(I64(1)), Literal(Null)))"},
      {R"({"Ternary":[]})", "error: Ternary must be an object"},
      {R"({"Ternary":{"truthy":"Element","falsy":"Element"}})", "error: Ternary missing predicate"},
      {R"({"Ternary":{"predicate":"Element","falsy":"Element"}})", "error: Ternary missing truthy"},
      {R"({"Ternary":{"predicate":"Element","truthy":"Element"}})", "error: Ternary missing falsy"},
      {R"({"Ternary":{"predicate":{"Column":"p"},"truthy":{"Column":"t"}}})", R"(error: column "p" must use scope.field)"},
  });
}

// Rx wraps one named extension, and only MaskIfAny is recognised; value, mask and then become its
// three operands in that order. The third operand may be spelled then or then_value, and when both
// are present then is used, as the third row shows. Each missing operand has its own message.
TEST(PolarsJsonReader, Rx) {
  run({
      {R"({"Rx":{"MaskIfAny":{"value":{"Column":"state.m"},"mask":{"Literal":{"Value":{"UInt":6}}},"then":{"Literal":{"Scalar":{"String":"x"}}}}}})",
       R"(MaskIfAny(Column(State("m")), Literal(U64(6)), Literal(Str("x"))))"},
      {R"({"Rx":{"MaskIfAny":{"value":"Element","mask":"Element","then_value":{"Literal":{"Dyn":{"Int":1}}}}}})",
       "MaskIfAny(Element, Element, Literal(I64(1)))"},
      {R"({"Rx":{"MaskIfAny":{"value":"Element","mask":"Element","then":{"Literal":{"Dyn":{"Int":1}}},"then_value":"Element"}}})",
       "MaskIfAny(Element, Element, Literal(I64(1)))"},
      {R"({"Rx":"MaskIfAny"})", "error: Rx expression must be an object"},
      {R"({"Rx":{"MaskIfNone":{}}})", "error: unsupported Rx expression"},
      {R"({"Rx":{"MaskIfAny":[]}})", "error: MaskIfAny expression must be an object"},
      {R"({"Rx":{"MaskIfAny":{"mask":"Element","then":"Element"}}})", "error: MaskIfAny missing value"},
      {R"({"Rx":{"MaskIfAny":{"value":"Element","then":"Element"}}})", "error: MaskIfAny missing mask"},
      {R"({"Rx":{"MaskIfAny":{"value":"Element","mask":"Element"}}})", "error: MaskIfAny missing then"},
  });
}

// A Function needs an object holding an input array and a function member; an input that is an
// object counts as missing. Boolean IsNull, IsNotNull and Not take exactly one input, and the
// error gives the expected and actual counts. Other Boolean names and unknown forms are echoed in
// full. StringExpr accepts Contains, StartsWith and EndsWith either as a bare name or as a
// one-member object whose payload is ignored, so null, 1 and an options object all read the same.
TEST(PolarsJsonReader, BooleanAndStringFunctions) {
  run({
      {R"({"Function":{"input":[{"Column":"dest.label"}],"function":{"Boolean":"IsNull"}}})",
       R"(IsNull(Column(Dest("label"))))"},
      {R"({"Function":{"input":["Element"],"function":{"Boolean":"IsNotNull"}}})", "IsNotNull(Element)"},
      {R"({"Function":{"input":["Element"],"function":{"Boolean":"Not"}}})", "Not(Element)"},
      {R"({"Function":{"input":["Element","Element"],"function":{"Boolean":"Not"}}})",
       "error: expected 1 function inputs, got 2"},
      {R"({"Function":{"input":[],"function":{"Boolean":"IsNull"}}})", "error: expected 1 function inputs, got 0"},
      {R"({"Function":{"input":["Element"],"function":{"Boolean":"IsNan"}}})",
       R"(error: unsupported Polars function {"Boolean":"IsNan"})"},
      {R"({"Function":{"input":["Element","Element"],"function":{"StringExpr":{"Contains":{"literal":false,"strict":true}}}}})",
       "str.Contains(Element, Element)"},
      {R"({"Function":{"input":["Element"],"function":{"StringExpr":{"StartsWith":null}}}})", "str.StartsWith(Element)"},
      {R"({"Function":{"input":["Element"],"function":{"StringExpr":{"EndsWith":1}}}})", "str.EndsWith(Element)"},
      // Polars writes options-free string functions as a bare name.
      {R"({"Function":{"input":["Element","Element"],"function":{"StringExpr":"StartsWith"}}})",
       "str.StartsWith(Element, Element)"},
      {R"({"Function":{"input":["Element","Element"],"function":{"StringExpr":"EndsWith"}}})",
       "str.EndsWith(Element, Element)"},
      // The number of inputs of string, list and struct functions is not checked here.
      {R"({"Function":{"input":[],"function":{"StringExpr":"Contains"}}})", "str.Contains()"},
      {R"({"Function":{"input":["Element"],"function":{"StringExpr":"Lowercase"}}})",
       R"(error: unsupported Polars function {"StringExpr":"Lowercase"})"},
      {R"({"Function":{"input":["Element"],"function":"Reverse"}})", R"(error: unsupported Polars function "Reverse")"},
      {R"({"Function":{"input":["Element"],"function":{"Unique":false}}})",
       R"(error: unsupported Polars function {"Unique":false})"},
      {R"({"Function":[]})", "error: Function must be an object"},
      {R"({"Function":{"function":{"Boolean":"Not"}}})", "error: Function missing input array"},
      {R"({"Function":{"input":{},"function":{"Boolean":"Not"}}})", "error: Function missing input array"},
      {R"({"Function":{"input":["Element"]}})", "error: Function missing function"},
      // Inputs are converted in order; the first failing one decides.
      {R"({"Function":{"input":["Element",{"Column":"a"},{"Column":"b"}],"function":{"StringExpr":"Contains"}}})",
       R"(error: column "a" must use scope.field)"},
  });
}

// Each ListExpr form is spliced into a Function with two inputs, a src.l column and the element,
// so a successful row prints the form applied to those two inputs.
TEST(PolarsJsonReader, ListFunctions) {
  // The prefix stops just after "ListExpr": so that the loop can append the payload and then
  // "}}}", which closes the function object, the Function body and the outer object in turn.
  const std::string prefix = R"({"Function":{"input":[{"Column":"src.l"},"Element"],"function":{"ListExpr":)";
  // Rows give the payload and either the printed name without its arguments or a full error.
  // Contains defaults nulls_equal to true and treats a non-boolean as absent. Get takes a bare
  // boolean for null_on_oob and reads an object as false. Sort reads descending and nulls_last
  // only when they are booleans, defaulting both to false, and rejects a bare boolean. Join takes
  // a bare boolean, while the object form {"ignore_nulls":false} still prints true. ToStruct names
  // must all be strings.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("Sum")", "list.Sum"},
      {R"("Min")", "list.Min"},
      {R"("Max")", "list.Max"},
      {R"("Mean")", "list.Mean"},
      {R"("Median")", "list.Median"},
      {R"("Shift")", "list.Shift"},
      {R"("Slice")", "list.Slice"},
      {R"("Concat")", "list.Concat"},
      {R"("Length")", "list.Length"},
      {R"("ArgMin")", "list.ArgMin"},
      {R"("ArgMax")", "list.ArgMax"},
      {R"("Reverse")", "list.Reverse"},
      {R"("NUnique")", "list.NUnique"},
      {R"("DropNulls")", "list.DropNulls"},
      {R"("GatherEvery")", "list.GatherEvery"},
      {R"("CountMatches")", "list.CountMatches"},
      {R"("All")", R"(error: unsupported Polars list function "All")"},
      {R"("sum")", R"(error: unsupported Polars list function "sum")"},
      {R"({"Contains":{"nulls_equal":false}})", "list.Contains(nulls_equal=false)"},
      {R"({"Contains":{}})", "list.Contains(nulls_equal=true)"},
      {R"({"Contains":{"nulls_equal":0}})", "list.Contains(nulls_equal=true)"},
      {R"({"Contains":null})", "list.Contains(nulls_equal=true)"},
      {R"({"Get":true})", "list.Get(null_on_oob=true)"},
      {R"({"Get":false})", "list.Get(null_on_oob=false)"},
      {R"({"Get":{}})", "list.Get(null_on_oob=false)"},
      {R"({"Unique":false})", "list.Unique"},
      {R"({"Unique":"anything"})", "list.Unique"},
      {R"({"Sort":{"descending":true,"nulls_last":true,"multithreaded":true}})",
       "list.Sort(descending=true, nulls_last=true)"},
      {R"({"Sort":{"descending":true}})", "list.Sort(descending=true, nulls_last=false)"},
      {R"({"Sort":{"descending":"yes","nulls_last":1}})", "list.Sort(descending=false, nulls_last=false)"},
      {R"({"Sort":true})", R"(error: unsupported Polars list function {"Sort":true})"},
      {R"({"Sort":true,"Join":false})", "list.Join(ignore_nulls=false)"},
      {R"({"SetOperation":"Union"})", "list.SetOperation(Union)"},
      {R"({"SetOperation":"Intersection"})", "list.SetOperation(Intersection)"},
      {R"({"SetOperation":"Difference"})", "list.SetOperation(Difference)"},
      {R"({"SetOperation":"SymmetricDifference"})", "list.SetOperation(SymmetricDifference)"},
      {R"({"SetOperation":"Xor"})", R"(error: unsupported list set operation "Xor")"},
      {R"({"SetOperation":{"Union":1}})", R"(error: unsupported Polars list function {"SetOperation":{"Union":1}})"},
      {R"({"Join":false})", "list.Join(ignore_nulls=false)"},
      {R"({"Join":{"ignore_nulls":false}})", "list.Join(ignore_nulls=true)"},
      {R"({"ToStruct":["a","b"]})", R"(list.ToStruct(["a", "b"]))"},
      {R"({"ToStruct":[]})", "list.ToStruct([])"},
      {R"({"ToStruct":["a",1]})", "error: ToStruct field names must be strings"},
      {R"({"ToStruct":{"FixedWidth":["a"]}})",
       R"(error: unsupported Polars list function {"ToStruct":{"FixedWidth":["a"]}})"},
      {R"({"Get":true,"Contains":{"nulls_equal":false}})", "list.Contains(nulls_equal=false)"},
      {R"({})", "error: unsupported Polars list function {}"},
      {"5", "error: ListExpr must be string or object"},
      {"[]", "error: ListExpr must be string or object"},
  };
  // Two-member rows show Join chosen over Sort and Contains over Get. The
  // {"Sort":true,"Join":false} row succeeds although Sort:true alone fails, so the winning member
  // decides before the other one is validated.
  for (const auto& [list_expr, expected] : cases) {
    // For the "Sum" row, the text is the prefix, then "Sum", then the closing "}}}".
    const std::string text = prefix + list_expr + "}}}";
    SCOPED_TRACE(text);
    // Error rows are compared whole; success rows first get the fixed argument list appended.
    const bool failure = expected.starts_with("error: ");
    // For example, "list.Sum" becomes list.Sum(Column(Src("l")), Element).
    EXPECT_EQ(outcome(text), failure ? expected : expected + R"((Column(Src("l")), Element))");
  }
}

// FieldByName takes a string and RenameFields an array of strings, and JsonEncode is a bare name.
// The parameters print inside the function name, ahead of the input list. A non-string FieldByName
// or a non-array RenameFields is echoed as unsupported, while a RenameFields array with a
// non-string entry gets its own message.
TEST(PolarsJsonReader, StructFunctions) {
  run({
      {R"({"Function":{"input":[{"Column":"edge.info"}],"function":{"StructExpr":{"FieldByName":"w"}}}})",
       R"(struct.FieldByName("w")(Column(Edge("info"))))"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":{"RenameFields":["x","y"]}}}})",
       R"(struct.RenameFields(["x", "y"])(Element))"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":"JsonEncode"}}})", "struct.JsonEncode(Element)"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":{"RenameFields":["x",2]}}}})",
       "error: RenameFields names must be strings"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":{"FieldByName":1}}}})",
       R"(error: unsupported Polars struct function {"FieldByName":1})"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":"WithFields"}}})",
       R"(error: unsupported Polars struct function "WithFields")"},
      {R"({"Function":{"input":["Element"],"function":{"StructExpr":{"RenameFields":"x"}}}})",
       R"(error: unsupported Polars struct function {"RenameFields":"x"})"},
  });
}

// Eval holds a base expression, an evaluation and a variant. Under List, an ordinary evaluation
// prints as list.Eval(base, evaluation), and a Filter evaluation becomes list.Filter. Under
// ListAgg, only a Function holding a Boolean All or Any with an object payload is recognised. Its
// input is never converted, which is why the bad column passes, and ignore_nulls defaults to true
// unless it is a boolean. A variant that is absent or not a string reads as missing.
TEST(PolarsJsonReader, Eval) {
  run({
      {R"({"Eval":{"expr":{"Column":"src.l"},"evaluation":{"BinaryExpr":{"left":"Element","op":"Multiply","right":{"Literal":{"Dyn":{"Int":2}}}}},"variant":"List"}})",
       R"(list.Eval(Column(Src("l")), Multiply(Element, Literal(I64(2)))))"},
      // A Filter evaluation reads only its predicate: its input is never converted.
      {R"({"Eval":{"expr":{"Column":"src.l"},"evaluation":{"Filter":{"input":{"Column":"bad"},"by":{"BinaryExpr":{"left":"Element","op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}}}},"variant":"List"}})",
       R"(list.Filter(Column(Src("l")), Gt(Element, Literal(I64(1)))))"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Filter":[]},"variant":"List"}})", "error: Filter must be an object"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Filter":{"input":"Element"}},"variant":"List"}})",
       "error: Filter missing by"},
      {R"({"Eval":{"expr":{"Column":"src.flags"},"evaluation":{"Function":{"input":["Element"],"function":{"Boolean":{"Any":{}}}}},"variant":"ListAgg"}})",
       R"(list.Any(ignore_nulls=true)(Column(Src("flags"))))"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"input":[{"Column":"bad"}],"function":{"Boolean":{"All":{"ignore_nulls":false}}}}},"variant":"ListAgg"}})",
       "list.All(ignore_nulls=false)(Element)"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"function":{"Boolean":{"Any":{"ignore_nulls":"no"}}}}},"variant":"ListAgg"}})",
       "list.Any(ignore_nulls=true)(Element)"},
      // All is tested before Any.
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"function":{"Boolean":{"Any":{},"All":{}}}}},"variant":"ListAgg"}})",
       "list.All(ignore_nulls=true)(Element)"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"function":{"Boolean":{"All":true}}}},"variant":"ListAgg"}})",
       R"(error: unsupported ListAgg expression {"Function":{"function":{"Boolean":{"All":true}}}})"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Agg":{"Sum":"Element"}},"variant":"ListAgg"}})",
       R"(error: unsupported ListAgg expression {"Agg":{"Sum":"Element"}})"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":[]},"variant":"ListAgg"}})",
       "error: ListAgg must contain a Function"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"input":[]}},"variant":"ListAgg"}})",
       "error: ListAgg must contain a Function"},
      {R"({"Eval":{"expr":"Element","evaluation":"Element","variant":"Array"}})", R"(error: unsupported Eval variant "Array")"},
      {R"({"Eval":[]})", "error: Eval must be an object"},
      {R"({"Eval":{"evaluation":"Element","variant":"List"}})", "error: Eval missing expr"},
      {R"({"Eval":{"expr":"Element","variant":"List"}})", "error: Eval missing evaluation"},
      {R"({"Eval":{"expr":"Element","evaluation":"Element"}})", "error: Eval missing variant"},
      {R"({"Eval":{"expr":"Element","evaluation":"Element","variant":1}})", "error: Eval missing variant"},
      // The base is converted before the evaluation and variant are looked at.
      {R"({"Eval":{"expr":{"Column":"x"}}})", R"(error: column "x" must use scope.field)"},
  });
}

// Newer releases write list.reverse(), list.unique() and list.n_unique() as evaluations of
// the element; they read as the list functions, but only when applied to the element alone.
TEST(PolarsJsonReader, ElementEvaluationsAsListFunctions) {
  // When the input is anything but a lone Element, the evaluation goes through ordinary
  // conversion, where Reverse and Unique are unsupported, so the error names the function rather
  // than the Eval. Under the wrong variant, the ListAgg error echoes the evaluation with its
  // members in name order (function before input), and the List error shows that Agg is not an
  // ordinary expression.
  run({
      {R"({"Eval":{"expr":{"Column":"src.l"},"evaluation":{"Function":{"input":["Element"],"function":"Reverse"}},"variant":"List"}})",
       R"(list.Reverse(Column(Src("l"))))"},
      {R"({"Eval":{"expr":{"Column":"src.l"},"evaluation":{"Function":{"input":["Element"],"function":{"Unique":true}}},"variant":"List"}})",
       R"(list.Unique(Column(Src("l"))))"},
      {R"({"Eval":{"expr":{"Column":"src.l"},"evaluation":{"Agg":{"NUnique":"Element"}},"variant":"ListAgg"}})",
       R"(list.NUnique(Column(Src("l"))))"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"input":[{"Column":"src.x"}],"function":"Reverse"}},"variant":"List"}})",
       R"(error: unsupported Polars function "Reverse")"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"input":["Element","Element"],"function":{"Unique":false}}},"variant":"List"}})",
       R"(error: unsupported Polars function {"Unique":false})"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Agg":{"NUnique":{"Column":"src.x"}}},"variant":"ListAgg"}})",
       R"(error: unsupported ListAgg expression {"Agg":{"NUnique":{"Column":"src.x"}}})"},
      // Each form belongs to its variant.
      {R"({"Eval":{"expr":"Element","evaluation":{"Function":{"input":["Element"],"function":"Reverse"}},"variant":"ListAgg"}})",
       R"(error: unsupported ListAgg expression {"Function":{"function":"Reverse","input":["Element"]}})"},
      {R"({"Eval":{"expr":"Element","evaluation":{"Agg":{"NUnique":"Element"}},"variant":"List"}})",
       R"(error: unsupported Polars expression JSON: {"Agg":{"NUnique":"Element"}})"},
  });
}

// StructEval with variant WithFields, or with no variant at all, builds struct.WithFields. Every
// evaluation entry must be an Alias: its names form the field list, and its children follow the
// base as extra inputs, so aliases w and tag give ["w", "tag"] and three inputs in all. A
// top-level Filter reads only by and always applies to Element. Explode requires input and reads
// empty_as_null and keep_nulls from an options object, each defaulting to true; a non-object
// options value or an unrelated member leaves both defaults.
TEST(PolarsJsonReader, StructEvalFilterExplode) {
  run({
      {R"({"StructEval":{"expr":"Element","evaluation":[],"variant":"WithFields"}})", "struct.WithFields([])(Element)"},
      {R"({"StructEval":{"expr":"Element","evaluation":[],"variant":"Select"}})",
       R"(error: unsupported StructEval variant "Select")"},
      {R"({"StructEval":{"expr":{"Column":"state.acc"},"evaluation":[{"Alias":[{"Column":"edge.w"},"w"]},{"Alias":[{"Literal":{"Scalar":{"String":"t"}}},"tag"]}]}})",
       R"(struct.WithFields(["w", "tag"])(Column(State("acc")), Column(Edge("w")), Literal(Str("t"))))"},
      {R"({"StructEval":{"expr":"Element","evaluation":[]}})", "struct.WithFields([])(Element)"},
      {R"({"StructEval":{"expr":"Element","evaluation":[{"Column":"edge.w"}]}})",
       "error: StructEval fields must be aliases"},
      {R"({"StructEval":"x"})", "error: StructEval must be an object"},
      {R"({"StructEval":{"evaluation":[]}})", "error: StructEval missing expr"},
      {R"({"StructEval":{"expr":"Element"}})", "error: StructEval missing evaluation"},
      {R"({"StructEval":{"expr":"Element","evaluation":{}}})", "error: StructEval missing evaluation"},
      {R"({"Filter":{"input":{"Column":"bad"},"by":{"Column":"edge.ok"}}})", R"(list.Filter(Element, Column(Edge("ok"))))"},
      {R"({"Filter":1})", "error: Filter must be an object"},
      {R"({"Filter":{}})", "error: Filter missing by"},
      {R"({"Explode":{"input":{"Column":"src.l"},"options":{"empty_as_null":false,"keep_nulls":false}}})",
       R"(list.Explode(empty_as_null=false, keep_nulls=false)(Column(Src("l"))))"},
      {R"({"Explode":{"input":"Element"}})", "list.Explode(empty_as_null=true, keep_nulls=true)(Element)"},
      {R"({"Explode":{"input":"Element","options":{"keep_nulls":false}}})",
       "list.Explode(empty_as_null=true, keep_nulls=false)(Element)"},
      {R"({"Explode":{"input":"Element","options":"none"}})", "list.Explode(empty_as_null=true, keep_nulls=true)(Element)"},
      {R"({"Explode":{"input":"Element","skip_empty":true}})", "list.Explode(empty_as_null=true, keep_nulls=true)(Element)"},
      {R"({"Explode":{"Column":"src.l"}})", "error: Explode missing input"},
      {R"({"Explode":[]})", "error: Explode must be an object"},
  });
}

// Empty text, truncated objects or arrays, a trailing comma, a partial keyword, a string holding a
// byte that is invalid UTF-8, and trailing text after a complete object must all fail with the
// JSON parser's own message.
TEST(PolarsJsonReader, InvalidJsonTextUsesTheParserMessage) {
  for (const char* text : {"", "{", R"({"Column":"src.a",})", "[1, 2", "nul", "\"\xff\"", "{\"Column\":\"src.a\"} x"}) {
    SCOPED_TRACE(text);
    // parse_polars_json is called directly because only a substring of message() is checked, not
    // the full outcome string.
    Result<Expr<ColumnRef>> parsed = parse_polars_json(text);
    // ASSERT_FALSE returns from the whole test, so error() is only ever read on a Result that
    // actually failed.
    ASSERT_FALSE(parsed);
    // The "parse error" substring identifies the JSON parser's message, so the full wording is
    // left free.
    EXPECT_NE(parsed.error().message().find("parse error"), std::string::npos) << parsed.error().message();
  }
}

// A value built in memory rather than parsed: non-negative integers may be signed and
// strings may hold invalid UTF-8, neither of which the parser produces.
TEST(PolarsJsonReader, ValuesBuiltInMemory) {
  using nlohmann::json;
  // The int64_t makes the stored 7 signed. Parsed text keeps a non-negative integer as unsigned,
  // so this checks that UInt also accepts signed storage holding a non-negative value.
  json literal = {{"Literal", {{"Value", {{"UInt", int64_t{7}}}}}}};
  // is_number_integer holds for both signed and unsigned storage, so it confirms an integer kind;
  // the int64_t construction is what makes the value signed.
  ASSERT_TRUE(literal["Literal"]["Value"]["UInt"].is_number_integer());
  // parse_expr reads the json value directly without any text parsing, and the expected U64(7)
  // shows the signed value read as unsigned.
  EXPECT_EQ(debug_string(*parse_expr(literal)), "Literal(U64(7))");

  // Both entries are signed here, and 256 must still be refused by the size check, just as it is
  // in the text form.
  json bytes = {{"Literal", {{"Value", {{"List", json::array({int64_t{1}, int64_t{256}})}}}}}};
  // message() carries no "error: " prefix; that prefix is added only by outcome.
  EXPECT_EQ(parse_expr(bytes).error().message(), "Arrow IPC byte array entries must fit in u8");

  // A value built in memory can hold the raw byte in a string, which the text parser would refuse.
  json bad_utf8 = {{"Unknown", "\xff"}};
  // The unknown member must still produce the unsupported-expression error rather than some other
  // failure.
  Result<Expr<ColumnRef>> parsed = parse_expr(bad_utf8);
  ASSERT_FALSE(parsed);
  // Only the prefix up to the member name is compared, so how the invalid byte is rendered in the
  // echo is left open.
  EXPECT_TRUE(parsed.error().message().starts_with("unsupported Polars expression JSON: {\"Unknown\":"));
}

// Builds levels nested Boolean Not functions around "Element"; one level gives
// {"Function":{"function":{"Boolean":"Not"},"input":["Element"]}}.
std::string nested_not(size_t levels) {
  std::string text;
  // Each level opens three JSON containers: the wrapping object, the Function body and the input
  // array.
  for (size_t i = 0; i < levels; ++i) text += R"({"Function":{"function":{"Boolean":"Not"},"input":[)";
  text += R"("Element")";
  // The closers come in reverse order: the array, then the body, then the wrapping object, once
  // per level.
  for (size_t i = 0; i < levels; ++i) text += "]}}";
  return text;
}

// Worked numbers: 600 Nots make 1800 levels, under the 2048 limit, while 700 Nots make 2100, over
// it. The two huge array texts exceed the limit with arrays alone, and the second hides them
// inside a value that would otherwise be echoed in an unsupported-member message, yet the depth
// message is expected in both.
TEST(PolarsJsonReader, NestingDepthIsBounded) {
  // Three JSON levels per Not: 600 of them fit, 700 do not.
  Result<Expr<ColumnRef>> deep = parse_polars_json(nested_not(600));
  // If the 600-level text is refused, its error is printed to show why.
  ASSERT_TRUE(deep) << deep.error().to_string();
  Expr<ColumnRef> copy = *deep;  // copying and destroying recurse once per level
  // The outermost Not is expected to be a ScalarCall node, which checks that the copy holds a real
  // tree.
  EXPECT_TRUE(copy.is<Expr<ColumnRef>::ScalarCall>());

  // The limit in the message counts JSON levels, not Not levels.
  const std::string message = "Polars expression JSON is nested deeper than 2048 levels";
  // With 700 Nots, 2100 levels is 52 past the limit.
  EXPECT_EQ(outcome(nested_not(700)), "error: " + message);
  // Far deeper than any stack allows, also inside otherwise unsupported values that
  // would be printed in full.
  EXPECT_EQ(outcome(std::string(200000, '[') + std::string(200000, ']')), "error: " + message);
  // Wrapping the arrays in an unknown member takes the path where an unsupported object would be
  // printed in full; the depth message is expected instead.
  EXPECT_EQ(outcome(R"({"Unknown":)" + std::string(200000, '[') + std::string(200000, ']') + "}"),
            "error: " + message);
  // A deep text that is also malformed fails in the parser, before any recursion.
  EXPECT_NE(outcome(std::string(200000, '{')).find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace quorvin::dsl
