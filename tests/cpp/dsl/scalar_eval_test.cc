/*
 * Table-driven checks of eval_scalar, which applies one scalar operator to arguments that are
 * already evaluated. Each test passes its cases to run, which evaluates them and compares the text
 * from show, so every expectation is either a debug form or "error: " plus the message. The tables
 * fix how Null flows through each family of operators, which mixes of kinds each accepts, how
 * integer result kinds are chosen, and the exact wording of errors. The last test checks
 * f64_plain_text directly.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsl/ops/scalar_eval.h"
#include "test_util/value_builders.h"

namespace quorvin::dsl {
namespace {

using namespace test;

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// The default Value renders as Null; the tables use it as their Null operand.
Value N() { return Value(); }

// The debug form of a result, or "error: " and its message.
std::string show(const Result<Value>& r) {
  // Comparing text rather than values means a wrong kind fails the case even when the number
  // matches, for example U64(6) where I64(6) was expected.
  if (!r) return "error: " + r.error().to_string();
  return r->debug_string();
}

// One evaluation: the operator, its arguments in order, and the text that show is expected to
// produce.
struct Case {
  ScalarOp op;
  std::vector<Value> args;
  std::string want;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace label reads like a call, for example Plus(I64(1), F64(0.5)), so a failure names
    // its case.
    std::string label = std::string(scalar_op_name(c.op)) + "(";
    for (size_t i = 0; i < c.args.size(); ++i) label += (i ? ", " : "") + c.args[i].debug_string();
    SCOPED_TRACE(label + ")");
    EXPECT_EQ(show(eval_scalar(c.op, c.args)), c.want);
  }
}

// Eq and NotEq treat Null as a value equal only to Null and treat unlike kinds as unequal. The
// ordering operators return Null for any Null operand and fail on NaN, on strings against numbers,
// on booleans against numbers, and on lists. Numbers of mixed kinds compare by value, so I64(-1) <
// U64(0) holds without wrap-around.
TEST(ScalarEval, Comparisons) {
  run({
      {ScalarOp::Eq, {N(), N()}, "Bool(true)"},
      {ScalarOp::Eq, {N(), I(0)}, "Bool(false)"},
      {ScalarOp::NotEq, {N(), N()}, "Bool(false)"},
      {ScalarOp::NotEq, {N(), B(false)}, "Bool(true)"},
      {ScalarOp::Lt, {N(), I(0)}, "Null"},
      {ScalarOp::GtEq, {I(0), N()}, "Null"},
      {ScalarOp::Lt, {N(), N()}, "Null"},
      {ScalarOp::Eq, {I(2), F(2.0)}, "Bool(true)"},
      {ScalarOp::Eq, {U(1), I(1)}, "Bool(true)"},
      {ScalarOp::Eq, {I(1), S("1")}, "Bool(false)"},
      {ScalarOp::NotEq, {I(1), S("1")}, "Bool(true)"},
      {ScalarOp::Eq, {F(kNaN), F(kNaN)}, "Bool(false)"},
      {ScalarOp::NotEq, {F(kNaN), F(kNaN)}, "Bool(true)"},
      {ScalarOp::Eq, {L({I(1), N()}), L({F(1.0), N()})}, "Bool(true)"},
      {ScalarOp::Lt, {I(-1), U(0)}, "Bool(true)"},
      {ScalarOp::LtEq, {I(3), F(3.0)}, "Bool(true)"},
      {ScalarOp::Gt, {U(kU64Max), I(-1)}, "Bool(true)"},
      {ScalarOp::Lt, {S("ab"), S("abc")}, "Bool(true)"},
      {ScalarOp::Gt, {S("b"), S("abc")}, "Bool(true)"},
      {ScalarOp::Lt, {B(false), B(true)}, "Bool(true)"},
      {ScalarOp::GtEq, {B(false), B(true)}, "Bool(false)"},
      {ScalarOp::Lt, {F(kNaN), I(1)}, "error: cannot compare values"},
      {ScalarOp::Lt, {I(1), S("1")}, "error: cannot compare values"},
      {ScalarOp::Gt, {B(true), I(1)}, "error: cannot compare values"},
      {ScalarOp::LtEq, {L({}), L({})}, "error: cannot compare values"},
  });
}

// Integer results take their kind from the sign of the 128-bit result.
TEST(ScalarEval, Arithmetic) {
  // Worked example: I64 max plus I64 max is 2^64 - 2, which is not negative, so the result is a
  // U64. I64 min minus 1 is -2^63 - 1, which is negative, so it keeps only its low 64 bits and
  // reads as 9223372036854775807. A Null operand gives Null before the other side is checked. The
  // error says number rather than integer when the other operand is a float.
  run({
      {ScalarOp::Plus, {I(1), F(0.5)}, "F64(1.5)"},
      {ScalarOp::Plus, {U(1), F(0.5)}, "F64(1.5)"},
      {ScalarOp::Multiply, {I(2), I(-3)}, "I64(-6)"},
      {ScalarOp::Multiply, {I(2), I(3)}, "U64(6)"},
      {ScalarOp::Plus, {I(2), I(3)}, "U64(5)"},
      {ScalarOp::Minus, {U(2), U(3)}, "I64(-1)"},
      {ScalarOp::Minus, {I(3), I(3)}, "U64(0)"},
      {ScalarOp::Plus, {U(kU64Max), U(1)}, "U64(0)"},
      {ScalarOp::Plus, {U(kU64Max), I(0)}, "U64(18446744073709551615)"},
      {ScalarOp::Plus, {I(kI64Max), I(kI64Max)}, "U64(18446744073709551614)"},
      {ScalarOp::Minus, {I(kI64Min), U(1)}, "I64(9223372036854775807)"},
      {ScalarOp::Plus, {I(kI64Min), I(kI64Min)}, "I64(0)"},
      {ScalarOp::Minus, {U(0), U(kU64Max)}, "I64(1)"},
      {ScalarOp::Multiply, {I(kI64Min), I(-1)}, "U64(9223372036854775808)"},
      // (2^64 - 1)^2 wraps to a negative 128-bit number whose low 64 bits are 1.
      {ScalarOp::Multiply, {U(kU64Max), U(kU64Max)}, "I64(1)"},
      {ScalarOp::Multiply, {F(2), U(3)}, "F64(6.0)"},
      {ScalarOp::Minus, {F(kInf), F(kInf)}, "F64(NaN)"},
      {ScalarOp::Plus, {N(), I(1)}, "Null"},
      {ScalarOp::Minus, {I(1), N()}, "Null"},
      {ScalarOp::Plus, {N(), S("x")}, "Null"},
      {ScalarOp::Plus, {S("x"), I(1)}, "error: expected integer"},
      {ScalarOp::Plus, {B(true), I(1)}, "error: expected integer"},
      {ScalarOp::Multiply, {L({}), U(1)}, "error: expected integer"},
      {ScalarOp::Plus, {S("x"), F(1)}, "error: expected number"},
      {ScalarOp::Minus, {F(1), B(true)}, "error: expected number"},
  });
}

// Divide always yields F64, so 7 / 2 is 3.5 and a zero divisor gives a signed infinity; it reports
// Null as a non-number instead of passing it through. Modulus takes integers only and every case
// here expects an I64. The remainder takes the dividend's sign (-7 % 2 is -1), U64 max % 10 is 5,
// I64 min % -1 is 0, and any zero divisor is an error.
TEST(ScalarEval, DivisionAndModulus) {
  run({
      {ScalarOp::Divide, {I(7), I(2)}, "F64(3.5)"},
      {ScalarOp::Divide, {I(1), I(0)}, "F64(inf)"},
      {ScalarOp::Divide, {I(-1), U(0)}, "F64(-inf)"},
      {ScalarOp::Divide, {F(0), F(0)}, "F64(NaN)"},
      {ScalarOp::Divide, {N(), I(1)}, "error: expected number"},
      {ScalarOp::Divide, {I(1), N()}, "error: expected number"},
      {ScalarOp::Divide, {S("1"), I(1)}, "error: expected number"},
      {ScalarOp::Modulus, {I(-7), I(2)}, "I64(-1)"},
      {ScalarOp::Modulus, {I(7), I(-2)}, "I64(1)"},
      {ScalarOp::Modulus, {U(kU64Max), U(10)}, "I64(5)"},
      {ScalarOp::Modulus, {U(kU64Max), U(uint64_t{1} << 63)}, "I64(9223372036854775807)"},
      {ScalarOp::Modulus, {I(kI64Min), I(-1)}, "I64(0)"},
      {ScalarOp::Modulus, {I(1), I(0)}, "error: modulo by zero"},
      {ScalarOp::Modulus, {U(1), U(0)}, "error: modulo by zero"},
      {ScalarOp::Modulus, {F(7.0), I(2)}, "error: expected integer"},
      {ScalarOp::Modulus, {I(7), F(2.0)}, "error: expected integer"},
      {ScalarOp::Modulus, {N(), I(2)}, "error: expected integer"},
  });
}

// The bit operators accept a signed operand only when it is non-negative, so I64(6) & U64(3) gives
// U64(2). A Null operand gives Null even beside an invalid one such as I64(-1). Not treats Null as
// false and quotes any non-boolean in its error.
TEST(ScalarEval, BitwiseAndBooleans) {
  run({
      {ScalarOp::BitAnd, {I(6), U(3)}, "U64(2)"},
      {ScalarOp::BitOr, {U(5), I(2)}, "U64(7)"},
      {ScalarOp::BitXor, {U(6), U(3)}, "U64(5)"},
      {ScalarOp::BitAnd, {I(-1), U(1)}, "error: expected unsigned integer"},
      {ScalarOp::BitOr, {U(1), F(1)}, "error: expected unsigned integer"},
      {ScalarOp::BitXor, {B(true), U(1)}, "error: expected unsigned integer"},
      {ScalarOp::BitOr, {N(), U(1)}, "Null"},
      {ScalarOp::BitAnd, {I(-1), N()}, "Null"},
      {ScalarOp::Not, {N()}, "Bool(true)"},
      {ScalarOp::Not, {B(true)}, "Bool(false)"},
      {ScalarOp::Not, {I(1)}, "error: expected boolean expression, got I64(1)"},
      {ScalarOp::IsNull, {N()}, "Bool(true)"},
      {ScalarOp::IsNull, {B(false)}, "Bool(false)"},
      {ScalarOp::IsNotNull, {N()}, "Bool(false)"},
      {ScalarOp::IsNotNull, {S("")}, "Bool(true)"},
      // Over evaluated values And and Or still decide on the left side alone.
      {ScalarOp::And, {N(), I(1)}, "Bool(false)"},
      {ScalarOp::And, {B(true), N()}, "Bool(false)"},
      {ScalarOp::And, {B(true), B(true)}, "Bool(true)"},
      {ScalarOp::Or, {B(true), S("x")}, "Bool(true)"},
      {ScalarOp::Or, {N(), B(true)}, "Bool(true)"},
      {ScalarOp::Or, {N(), N()}, "Bool(false)"},
      {ScalarOp::And, {B(true), I(1)}, "error: expected boolean expression, got I64(1)"},
      {ScalarOp::Or, {S("x"), B(true)}, "error: expected boolean expression, got Str(\"x\")"},
  });
}

// The third argument is read only when value & mask is non-zero. For 6 & 2 = 2 the result is that
// argument, whatever its kind. For 6 & 1 = 0 the result is U64(0), and no third argument is
// needed. The value is checked before the mask, and Null is rejected rather than passed through.
TEST(ScalarEval, MaskIfAny) {
  run({
      {ScalarOp::MaskIfAny, {U(6), U(1), S("x")}, "U64(0)"},
      {ScalarOp::MaskIfAny, {U(6), U(2), S("x")}, "Str(\"x\")"},
      {ScalarOp::MaskIfAny, {I(6), I(4), L({N()})}, "List([Null])"},
      {ScalarOp::MaskIfAny, {U(6), U(1)}, "U64(0)"},
      {ScalarOp::MaskIfAny, {U(6), U(2)}, "error: missing scalar op argument 2"},
      {ScalarOp::MaskIfAny, {I(-1), U(1), N()}, "error: mask_if_any value must be an unsigned integer"},
      {ScalarOp::MaskIfAny, {N(), U(1), N()}, "error: mask_if_any value must be an unsigned integer"},
      {ScalarOp::MaskIfAny, {U(1), N(), N()}, "error: mask_if_any mask must be an unsigned integer"},
      {ScalarOp::MaskIfAny, {U(1), F(1), N()}, "error: mask_if_any mask must be an unsigned integer"},
      {ScalarOp::MaskIfAny, {U(1)}, "error: missing scalar op argument 1"},
  });
}

// The error names the first absent index. Arguments past an operator's arity are ignored without
// being checked, like the Str after Minus.
TEST(ScalarEval, MissingAndExtraArguments) {
  run({
      {ScalarOp::Plus, {}, "error: missing scalar op argument 0"},
      {ScalarOp::Plus, {I(1)}, "error: missing scalar op argument 1"},
      {ScalarOp::Eq, {N()}, "error: missing scalar op argument 1"},
      {ScalarOp::And, {B(true)}, "error: missing scalar op argument 1"},
      {ScalarOp::Not, {}, "error: missing scalar op argument 0"},
      {ScalarOp::CastStr, {}, "error: missing scalar op argument 0"},
      {ScalarOp::Not, {B(true), I(5)}, "Bool(false)"},
      {ScalarOp::Minus, {I(5), I(2), S("ignored")}, "U64(3)"},
  });
}

// Every cast passes Null through. CastI64 reinterprets U64 bits, so 2^63 becomes I64 min and U64
// max becomes -1, while CastU64 refuses negatives. CastStr writes floats without an exponent (1e21
// as 22 digits, 1.0 as "1") and NaN and the infinities as words. It leaves strings as they are and
// writes lists and structs as JSON.
TEST(ScalarEval, Casts) {
  // The fields are out of order and one holds NaN, so the text form shows the keys sorted and the
  // NaN written as null.
  const Value shuffled = Value::struct_({{"b", I(1)}, {"a", F(kNaN)}});
  run({
      {ScalarOp::CastBool, {N()}, "Null"},
      {ScalarOp::CastI64, {N()}, "Null"},
      {ScalarOp::CastU64, {N()}, "Null"},
      {ScalarOp::CastF64, {N()}, "Null"},
      {ScalarOp::CastStr, {N()}, "Null"},
      {ScalarOp::CastBool, {B(false)}, "Bool(false)"},
      {ScalarOp::CastBool, {I(1)}, "error: expected boolean expression, got I64(1)"},
      {ScalarOp::CastBool, {S("true")}, "error: expected boolean expression, got Str(\"true\")"},
      {ScalarOp::CastI64, {I(-4)}, "I64(-4)"},
      {ScalarOp::CastI64, {U(uint64_t{1} << 63)}, "I64(-9223372036854775808)"},
      {ScalarOp::CastI64, {U(kU64Max)}, "I64(-1)"},
      {ScalarOp::CastI64, {F(2.0)}, "error: expected integer"},
      {ScalarOp::CastI64, {B(true)}, "error: expected integer"},
      {ScalarOp::CastI64, {S("1")}, "error: expected integer"},
      {ScalarOp::CastU64, {I(5)}, "U64(5)"},
      {ScalarOp::CastU64, {U(kU64Max)}, "U64(18446744073709551615)"},
      {ScalarOp::CastU64, {I(-1)}, "error: expected unsigned integer"},
      {ScalarOp::CastU64, {F(1.0)}, "error: expected unsigned integer"},
      {ScalarOp::CastF64, {I(-3)}, "F64(-3.0)"},
      {ScalarOp::CastF64, {U(kU64Max)}, "F64(1.8446744073709552e19)"},
      {ScalarOp::CastF64, {F(0.25)}, "F64(0.25)"},
      {ScalarOp::CastF64, {B(true)}, "error: expected number"},
      {ScalarOp::CastF64, {S("1.5")}, "error: expected number"},
      {ScalarOp::CastStr, {B(true)}, "Str(\"true\")"},
      {ScalarOp::CastStr, {I(-3)}, "Str(\"-3\")"},
      {ScalarOp::CastStr, {U(kU64Max)}, "Str(\"18446744073709551615\")"},
      {ScalarOp::CastStr, {F(1.0)}, "Str(\"1\")"},
      {ScalarOp::CastStr, {F(0.5)}, "Str(\"0.5\")"},
      {ScalarOp::CastStr, {F(-2.25)}, "Str(\"-2.25\")"},
      {ScalarOp::CastStr, {F(0.1)}, "Str(\"0.1\")"},
      {ScalarOp::CastStr, {F(1e21)}, "Str(\"1000000000000000000000\")"},
      {ScalarOp::CastStr, {F(1e-7)}, "Str(\"0.0000001\")"},
      {ScalarOp::CastStr, {F(kNaN)}, "Str(\"NaN\")"},
      {ScalarOp::CastStr, {F(kInf)}, "Str(\"inf\")"},
      {ScalarOp::CastStr, {F(-kInf)}, "Str(\"-inf\")"},
      {ScalarOp::CastStr, {S("a\"b")}, "Str(\"a\\\"b\")"},
      {ScalarOp::CastStr, {L({I(1), N()})}, "Str(\"[1,null]\")"},
      {ScalarOp::CastStr, {shuffled}, "Str(\"{\\\"a\\\":null,\\\"b\\\":1}\")"},
  });
}

// The plain text must contain no exponent and must read back through strtod to the same double,
// including the smallest subnormal and the largest finite value.
TEST(ScalarEval, PlainFloatTextReadsBack) {
  for (double x : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -0.0, 2.5e-10}) {
    SCOPED_TRACE(x);
    const std::string text = f64_plain_text(x);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x);
  }
}

}  // namespace
}  // namespace quorvin::dsl
