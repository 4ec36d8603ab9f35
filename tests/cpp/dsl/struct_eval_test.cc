/*
 * Checks the struct operators through both entry points. eval_struct takes evaluated arguments,
 * and eval_struct_call asks a callback for argument i only when it needs it. The operators are
 * field lookup, renaming, adding or replacing fields, and JSON encoding. run_cases feeds each case
 * to both entry points, and expect_case applies one expectation to each, requiring every error to
 * be of kind kInvalid. The Args callback records the order of requests, which the last two tests
 * use to pin down which arguments eval_struct_call evaluates.
 */
#include "dsl/ops/struct_eval.h"
#include "test_util/value_builders.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvin::dsl {
namespace {

using namespace test;



const Value kAb = St({{"a", I(1)}, {"b", S("x")}});
const Value kAbc = St({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}});

struct Case {
  StructOp op;
  ValueList args;
  Value want;         // compared by debug form
  std::string error;  // expected message instead of a value when not empty
};

void expect_case(const Result<Value>& got, const Case& c) {
  if (c.error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->debug_string(), c.want.debug_string());
  } else {
    ASSERT_FALSE(got.has_value()) << got->debug_string();
    EXPECT_EQ(got.error().to_string(), c.error);
    EXPECT_EQ(got.error().kind(), ErrorKind::kInvalid);
  }
}

// Both entry points must agree on every case: the evaluated arguments and the on-demand
// ones (here served from the same values).
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.op) + " over " + L(c.args).debug_string());
    expect_case(eval_struct(c.op, c.args), c);
    // The callback returns each argument unchanged, and the count is the list size, so the lazy
    // path sees the same arguments as the evaluated one.
    const auto lazy = eval_struct_call(c.op, c.args.size(), [&](size_t i) -> Result<Value> { return c.args[i]; });
    expect_case(lazy, c);
  }
}

// The lookup returns the first field with exactly that name, or Null when none has it. A Null
// operand gives Null, and arguments after the first are ignored.
TEST(StructEval, FieldByName) {
  const auto op = StructOp::field_by_name;
  run_cases({
      {op("b"), {kAb}, S("x"), ""},
      {op("z"), {kAb}, N(), ""},
      {op("a"), {St({{"a", I(1)}, {"a", I(2)}})}, I(1), ""},  // the first of two equal names
      {op("A"), {kAb}, N(), ""},                              // names match byte for byte
      {op(""), {St({{"", U(7)}})}, U(7), ""},
      {op("l"), {St({{"l", L({I(1)})}})}, L({I(1)}), ""},
      {op("a"), {N()}, N(), ""},
      {op("a"), {kAb, S("extra")}, I(1), ""},
      {op("a"), {}, N(), "missing struct op argument 0"},
      {op("a"), {I(1)}, N(), "expected struct, got I64(1)"},
      {op("a"), {L({})}, N(), "expected struct, got List([])"},
  });
}

// Names are applied by position. A field with no name left gets a name built from its index, so
// the third field of kAbc becomes field_2. Repeated names are kept as given.
TEST(StructEval, RenameFields) {
  const auto op = StructOp::rename_fields;
  run_cases({
      {op({"x", "y"}), {kAbc}, St({{"x", I(1)}, {"y", I(2)}, {"field_2", I(3)}}), ""},
      {op({"x", "y", "z", "w"}), {kAb}, St({{"x", I(1)}, {"y", S("x")}}), ""},  // surplus names ignored
      {op({}), {kAb}, St({{"field_0", I(1)}, {"field_1", S("x")}}), ""},
      {op({"k", "k"}), {kAb}, St({{"k", I(1)}, {"k", S("x")}}), ""},
      {op({"x"}), {St({})}, St({}), ""},
      {op({"x"}), {N()}, N(), ""},
      {op({"x"}), {}, N(), "missing struct op argument 0"},
      {op({"x"}), {S("s")}, N(), "expected struct, got Str(\"s\")"},
  });
}

// Name i takes argument i + 1. A name already present replaces the first field of that name in
// place, and a new name is appended. A repeated name applies again, so names b, c, b over 1, 2, 3
// leave b as 3 and append c as 2.
TEST(StructEval, WithFields) {
  const auto op = StructOp::with_fields;
  run_cases({
      {op({"c"}), {kAb, B(true)}, St({{"a", I(1)}, {"b", S("x")}, {"c", B(true)}}), ""},
      {op({"a"}), {kAb, F(2.5)}, St({{"a", F(2.5)}, {"b", S("x")}}), ""},  // replaced in place
      {op({"b", "c", "b"}), {kAb, I(1), I(2), I(3)}, St({{"a", I(1)}, {"b", I(3)}, {"c", I(2)}}), ""},
      {op({"a"}), {St({{"a", I(1)}, {"a", I(2)}}), N()}, St({{"a", N()}, {"a", I(2)}}), ""},
      {op({}), {kAb}, kAb, ""},
      {op({"c"}), {kAb, I(1), I(2)}, St({{"a", I(1)}, {"b", S("x")}, {"c", I(1)}}), ""},  // extra ignored
      {op({"c"}), {N(), I(1)}, N(), ""},
      {op({"c"}), {N()}, N(), ""},  // a Null base needs no field values
      {op({"c"}), {}, N(), "missing base struct"},
      {op({"c"}), {I(1), I(2)}, N(), "expected struct, got I64(1)"},
      {op({"c"}), {kAb}, N(), "missing struct field expression \"c\""},
      {op({"c", "d\"q"}), {kAb, I(1)}, N(), "missing struct field expression \"d\\\"q\""},
  });
}

// Keys are written in sorted byte order, so B comes before z. When a name repeats, the later value
// wins, unlike field_by_name, which returns the first. NaN and infinities are written as null.
TEST(StructEval, JsonEncode) {
  const StructOp op = StructOp::json_encode();
  run_cases({
      {op, {St({{"b", I(1)}, {"a", F(kNaN)}})}, S("{\"a\":null,\"b\":1}"), ""},
      {op, {I(5)}, S("5"), ""},
      {op, {N()}, N(), ""},
      {op, {I(-3)}, S("-3"), ""},
      {op, {U(std::numeric_limits<uint64_t>::max())}, S("18446744073709551615"), ""},
      {op, {F(2.5)}, S("2.5"), ""},
      {op, {F(-kInf)}, S("null"), ""},
      {op, {B(false)}, S("false"), ""},
      {op, {S("a\"b\n")}, S("\"a\\\"b\\n\""), ""},
      {op, {L({I(1), N(), L({})})}, S("[1,null,[]]"), ""},
      {op, {St({})}, S("{}"), ""},
      {op, {St({{"k", I(1)}, {"k", I(2)}})}, S("{\"k\":2}"), ""},  // the later of two equal names
      {op, {St({{"z", St({{"y", B(true)}, {"x", L({S("s")})}})}, {"B", N()}})},
       S("{\"B\":null,\"z\":{\"x\":[\"s\"],\"y\":true}}"), ""},
      // Invalid UTF-8 is written as U+FFFD instead of failing.
      {op, {S("a\xff")}, S("\"a\xef\xbf\xbd\""), ""},
      {op, {}, N(), "missing struct argument"},
  });
}

// Argument i of a call, served on demand, with a record of which were asked for.
struct Args {
  ValueList values;
  std::vector<size_t> asked;
  // The index whose request fails. The default is the largest size_t, which no call here reaches.
  size_t failing = static_cast<size_t>(-1);

  // i is recorded before failing or answering, so a failed request still appears in asked;
  // values.at throws rather than reading past the list.
  Result<Value> operator()(size_t i) {
    asked.push_back(i);
    if (i == failing) return make_error("argument {} failed", i);
    return values.at(i);
  }
};

// with_fields asks for the base first and stops if it is Null or not a struct. Otherwise it asks
// for one value per name, in order, and stops at the first failure. It never asks past the names,
// so a failure set at index 3 is never reached.
TEST(StructEvalCall, WithFieldsEvaluatesOnlyWhatItNeeds) {
  const StructOp op = StructOp::with_fields({"c", "d"});
  {
    SCOPED_TRACE("null base: no field values");
    Args args{{N(), I(1), I(2)}, {}, 1};
    const auto got = eval_struct_call(op, 3, args);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->is_null());
    EXPECT_EQ(args.asked, (std::vector<size_t>{0}));
  }
  {
    SCOPED_TRACE("non-struct base fails before any field value");
    Args args{{I(7), I(1), I(2)}, {}, 1};
    const auto got = eval_struct_call(op, 3, args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "expected struct, got I64(7)");
    EXPECT_EQ(args.asked, (std::vector<size_t>{0}));
  }
  {
    SCOPED_TRACE("a failing field value ends the call");
    Args args{{kAb, I(1), I(2)}, {}, 1};
    const auto got = eval_struct_call(op, 3, args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "argument 1 failed");
    EXPECT_EQ(args.asked, (std::vector<size_t>{0, 1}));
  }
  {
    SCOPED_TRACE("arguments beyond the names are not evaluated");
    Args args{{kAb, I(1), I(2), I(3)}, {}, 3};
    const auto got = eval_struct_call(op, 4, args);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->debug_string(), St({{"a", I(1)}, {"b", S("x")}, {"c", I(1)}, {"d", I(2)}}).debug_string());
    EXPECT_EQ(args.asked, (std::vector<size_t>{0, 1, 2}));
  }
  {
    SCOPED_TRACE("the missing expression is reported after the present ones ran");
    // Two names but only one field argument: argument 1 is still asked for before the missing d is
    // reported.
    Args args{{kAb, I(1)}, {}, static_cast<size_t>(-1)};
    const auto got = eval_struct_call(op, 2, args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "missing struct field expression \"d\"");
    EXPECT_EQ(args.asked, (std::vector<size_t>{0, 1}));
  }
}

// The other kinds ask for every argument before looking at any, so argument 2 fails the call even
// though the operand is Null.
TEST(StructEvalCall, OtherKindsEvaluateEveryArgumentFirst) {
  for (const StructOp& op : {StructOp::field_by_name("a"), StructOp::rename_fields({"x"}), StructOp::json_encode()}) {
    SCOPED_TRACE(debug_string(op));
    Args args{{N(), I(1), I(2)}, {}, 2};
    const auto got = eval_struct_call(op, 3, args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "argument 2 failed");  // even though the operand is Null
    EXPECT_EQ(args.asked, (std::vector<size_t>{0, 1, 2}));
  }
}

}  // namespace
}  // namespace quorvin::dsl
