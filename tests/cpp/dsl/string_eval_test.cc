/*
 * Checks eval_string for Contains, StartsWith and EndsWith, with the text as the first argument
 * and the pattern as the second. Predicates covers valid strings and treats any error as a
 * failure. NullsAndMessages covers Null operands, missing arguments and the exact wording of kind
 * errors. Results are compared through their debug forms.
 */
#include "dsl/ops/string_eval.h"
#include "test_util/value_builders.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvin::dsl {
namespace {

using namespace test;


// Short aliases that keep each case on one line.
constexpr StringOp kContains = StringOp::Contains;
constexpr StringOp kStarts = StringOp::StartsWith;
constexpr StringOp kEnds = StringOp::EndsWith;

struct Case {
  StringOp op;
  ValueList args;
  Value want;         // compared by debug form
  std::string error;  // expected message instead of a value when not empty
};

// Matching compares bytes. An empty pattern matches any text, a zero byte or a multi-byte UTF-8
// sequence matches like any other bytes, and a pattern longer than the text gives false.
TEST(StringEval, Predicates) {
  const std::vector<Case> cases = {
      {kContains, {S("abc"), S("b")}, B(true), ""},
      {kContains, {S("abc"), S("")}, B(true), ""},
      {kContains, {S(""), S("")}, B(true), ""},
      {kContains, {S("abc"), S("abcd")}, B(false), ""},
      {kContains, {S("abc"), S("a.c")}, B(false), ""},  // a plain search, never a regular expression
      {kContains, {S("a.c"), S("a.c")}, B(true), ""},
      {kContains, {S("x^$*+?()[]{}|\\"), S("[]{}|\\")}, B(true), ""},
      {kContains, {S("ABC"), S("b")}, B(false), ""},  // bytes, not case-folded
      {kContains, {S(std::string_view("a\0b", 3)), S(std::string_view("\0", 1))}, B(true), ""},
      {kContains, {S("gr\xc3\xbc\xc3\x9f"), S("\xc3\xbc")}, B(true), ""},
      {kStarts, {S("abc"), S("ab")}, B(true), ""},
      {kStarts, {S("abc"), S("bc")}, B(false), ""},
      {kStarts, {S("abc"), S("")}, B(true), ""},
      {kStarts, {S("ab"), S("abc")}, B(false), ""},  // longer than the text: false, not an error
      {kStarts, {S("abc"), S("a.")}, B(false), ""},
      {kEnds, {S("abc"), S("bc")}, B(true), ""},
      {kEnds, {S("abc"), S("ab")}, B(false), ""},
      {kEnds, {S("abc"), S("")}, B(true), ""},
      {kEnds, {S("bc"), S("abc")}, B(false), ""},
      {kEnds, {S("abc"), S(".c")}, B(false), ""},
      {kContains, {S("abc"), S("b"), Value::i64(1)}, B(true), ""},  // extra arguments ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(string_op_name(c.op)) + " " + Value::list(c.args).debug_string());
    const auto got = eval_string(c.op, c.args);
    // ASSERT ends this case on an error, so got is never read as a value after a failure.
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(got->debug_string(), c.want.debug_string());
  }
}

// A Null text or pattern gives Null only after both arguments are present and of string kind. A
// Null text beside a Bool pattern is still an error, and a non-string text is reported before a
// missing pattern.
TEST(StringEval, NullsAndMessages) {
  const std::vector<Case> cases = {
      {kContains, {N(), S("b")}, N(), ""},
      {kContains, {S("abc"), N()}, N(), ""},
      {kContains, {N(), N()}, N(), ""},
      {kStarts, {N(), S("")}, N(), ""},
      {kEnds, {S(""), N()}, N(), ""},
      {kContains, {}, N(), "missing string op argument 0"},
      {kContains, {S("abc")}, N(), "missing string op argument 1"},
      {kEnds, {N()}, N(), "missing string op argument 1"},
      // The text is checked before the pattern is even looked for.
      {kContains, {Value::i64(1)}, N(), "string operation expected strings, got I64(1)"},
      {kContains, {Value::i64(1), N()}, N(), "string operation expected strings, got I64(1)"},
      {kContains, {S("abc"), Value::i64(1)}, N(), "string operation expected strings, got I64(1)"},
      {kStarts, {N(), B(true)}, N(), "string operation expected strings, got Bool(true)"},  // Null text, bad pattern
      {kEnds, {Value::list({S("a")}), S("a")}, N(), "string operation expected strings, got List([Str(\"a\")])"},
      {kStarts, {S("a"), Value::f64(1.5)}, N(), "string operation expected strings, got F64(1.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(string_op_name(c.op)) + " " + Value::list(c.args).debug_string());
    const auto got = eval_string(c.op, c.args);
    // An empty error selects the value check; otherwise want is not used.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().to_string();
      EXPECT_EQ(got->debug_string(), c.want.debug_string());
    } else {
      ASSERT_FALSE(got.has_value()) << got->debug_string();
      EXPECT_EQ(got.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvin::dsl
