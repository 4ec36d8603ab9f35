/*
 * Checks ColumnReader::eval_scalar_literal, the fast comparison of one column cell with a literal,
 * against compare_values, the general comparison of two Values. bind_one wraps each array in a
 * one-column batch and binds a reader to it. answer_text and general_text render both kinds of
 * result in the same words: true, false, null or an error message. That lets the two paths be
 * compared as text. NamedCases fixes chosen answers, AgreesWithGeneralComparison sweeps every
 * combination, and GeneralRule checks compare_values alone.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "columns/column_reader.h"
#include "test_util/arrow_batches.h"
#include "test_util/value_builders.h"
#include "value/compare_op.h"

namespace quorvin::dsl {
namespace {

using namespace test;

using namespace quorvin::testing;  // NOLINT(google-build-using-namespace)

// The six comparison operators that the agreement sweep runs for every cell and literal.
const std::vector<CompareOp> kOps = {CompareOp::Eq, CompareOp::NotEq, CompareOp::Lt,
                                     CompareOp::LtEq, CompareOp::Gt, CompareOp::GtEq};

ColumnReader bind_one(std::shared_ptr<arrow::Array> array) {
  auto reader = ColumnReader::bind(*batch({{"c", std::move(array)}}), "c");
  EXPECT_TRUE(reader) << reader.error().to_string();
  return *reader;
}

// general_text never produces declined, so a Declined answer in the agreement sweep fails that
// comparison.
std::string answer_text(const Result<FastCompare>& r) {
  if (!r) return "error: " + r.error().to_string();
  switch (*r) {
    case FastCompare::False: return "false";
    case FastCompare::True: return "true";
    case FastCompare::Null: return "null";
    case FastCompare::Declined: return "declined";
  }
  return "?";
}

std::string general_text(const Result<Value>& r) {
  if (!r) return "error: " + r.error().to_string();
  // A successful general comparison is either Null or a boolean.
  if (r->is_null()) return "null";
  return r->bool_value() ? "true" : "false";
}

// reversed puts the literal on the left: "4.5 > 5" must answer false where the unreversed case
// answers true. List and struct columns are declined whatever the literal.
TEST(ScalarLiteral, NamedCases) {
  struct Case {
    std::string label;
    std::shared_ptr<arrow::Array> column;
    CompareOp op;
    Value literal;
    bool reversed;
    std::string want;
  };
  auto null_int = numbers<arrow::Int64Type>({std::nullopt});
  auto five = numbers<arrow::Int64Type>({5});
  auto b = strings<arrow::StringBuilder>({"b"});
  const std::vector<Case> cases = {
      {"null cell == null", null_int, CompareOp::Eq, Value(), false, "true"},
      {"null cell != null", null_int, CompareOp::NotEq, Value(), false, "false"},
      {"null cell == 3", null_int, CompareOp::Eq, Value::i64(3), false, "false"},
      {"null cell < 3", null_int, CompareOp::Lt, Value::i64(3), false, "null"},
      {"5 >= null", five, CompareOp::GtEq, Value(), false, "null"},
      {"5 > 4.5", five, CompareOp::Gt, Value::f64(4.5), false, "true"},
      {"4.5 > 5", five, CompareOp::Gt, Value::f64(4.5), true, "false"},
      {"5 == U64 5", five, CompareOp::Eq, Value::u64(5), false, "true"},
      {"b < ab", b, CompareOp::Lt, Value::str("ab"), false, "false"},
      {"ab < b", b, CompareOp::Lt, Value::str("ab"), true, "true"},
      {"5 == \"5\"", five, CompareOp::Eq, Value::str("5"), false, "false"},
      {"5 != \"5\"", five, CompareOp::NotEq, Value::str("5"), false, "true"},
      {"5 < \"5\"", five, CompareOp::Lt, Value::str("5"), false, "error: cannot compare values"},
      {"5 == true", five, CompareOp::Eq, Value::boolean(true), false, "false"},
      {"b <= true", b, CompareOp::LtEq, Value::boolean(true), false, "error: cannot compare values"},
      {"NaN < 1", numbers<arrow::DoubleType>({kNaN}), CompareOp::Lt, Value::i64(1), false,
       "error: cannot compare values"},
      {"NaN != NaN", numbers<arrow::DoubleType>({kNaN}), CompareOp::NotEq, Value::f64(kNaN), false, "true"},
      {"false < true", bools({false}), CompareOp::Lt, Value::boolean(true), false, "true"},
      {"list column", lists({0, 0}, {}, five), CompareOp::Eq, Value::list({}), false, "declined"},
      {"struct column", structs({"a"}, {five}), CompareOp::Eq, Value(), false, "declined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(answer_text(bind_one(c.column).eval_scalar_literal(0, c.op, c.literal, c.reversed)), c.want);
  }
}

// The fast path must give what the general comparison gives for the same two values,
// for every column type, cell, operator, literal and operand order.
TEST(ScalarLiteral, AgreesWithGeneralComparison) {
  // This is longer than the twelve bytes that the Arrow string view layout stores inline, so the
  // StringView column holds cells in both storage forms.
  const std::string big = "a string longer than twelve bytes";
  // Int64 2^53 + 1 meets the literal 2^53. Both round to the same double, so a comparison done
  // through doubles would call them equal.
  const std::vector<std::shared_ptr<arrow::Array>> columns = {
      bools({true, false, std::nullopt}),
      numbers<arrow::Int8Type>({-5, 0, std::nullopt}),
      numbers<arrow::Int16Type>({-300, 5}),
      numbers<arrow::Int32Type>({5, std::nullopt}),
      numbers<arrow::Int64Type>({5, -3, std::nullopt, (int64_t{1} << 53) + 1}),
      numbers<arrow::UInt8Type>({5, 255}),
      numbers<arrow::UInt16Type>({5}),
      numbers<arrow::UInt32Type>({5, std::nullopt}),
      numbers<arrow::UInt64Type>({std::numeric_limits<uint64_t>::max(), 0, std::nullopt}),
      numbers<arrow::FloatType>({0.1f, 4.5f, std::nullopt, static_cast<float>(kNaN)}),
      numbers<arrow::DoubleType>({kNaN, 4.5, -kInf, std::nullopt, 0.0}),
      strings<arrow::StringBuilder>({"b", "ab", "", std::nullopt}),
      strings<arrow::LargeStringBuilder>({"abc", std::nullopt}),
      strings<arrow::StringViewBuilder>({"b", big, std::nullopt, "ab"}),
  };
  const std::vector<Value> literals = {
      Value(),           Value::boolean(true), Value::boolean(false), Value::i64(5),
      Value::i64(-3),    Value::i64(int64_t{1} << 53),                Value::u64(std::numeric_limits<uint64_t>::max()),
      Value::f64(4.5),   Value::f64(kNaN),     Value::f64(-kInf),     Value::f64(0.1),
      Value::str("ab"),  Value::str("b"),      Value::str(""),        Value::str(big),
      Value::list({}),   Value::struct_({})};
  for (const auto& column : columns) {
    const ColumnReader reader = bind_one(column);
    // Each cell, Null included, is read back as a Value so the general comparison sees the same
    // operand.
    for (int64_t row = 0; row < reader.length(); ++row) {
      const Value cell = *reader.value(row);
      for (CompareOp op : kOps) {
        for (const Value& literal : literals) {
          for (bool reversed : {false, true}) {
            SCOPED_TRACE(cell.debug_string() + " op " + std::to_string(static_cast<int>(op)) + " " +
                         literal.debug_string() + (reversed ? " reversed" : ""));
            const auto fast = reader.eval_scalar_literal(row, op, literal, reversed);
            // The general call swaps its operands explicitly, so the fast path's reversed flag
            // must behave like a real swap.
            const auto general = reversed ? compare_values(op, literal, cell) : compare_values(op, cell, literal);
            EXPECT_EQ(answer_text(fast), general_text(general));
          }
        }
      }
    }
  }
}

// Null orders as Null, two Nulls are equal, NaN is unequal to itself, lists cannot be ordered, and
// U64 compares with F64 by value.
TEST(CompareValues, GeneralRule) {
  EXPECT_EQ(general_text(compare_values(CompareOp::Lt, Value(), Value::str("x"))), "null");
  EXPECT_EQ(general_text(compare_values(CompareOp::Eq, Value(), Value())), "true");
  EXPECT_EQ(general_text(compare_values(CompareOp::NotEq, Value::f64(kNaN), Value::f64(kNaN))), "true");
  EXPECT_EQ(general_text(compare_values(CompareOp::GtEq, Value::list({}), Value::list({}))),
            "error: cannot compare values");
  EXPECT_EQ(general_text(compare_values(CompareOp::LtEq, Value::u64(3), Value::f64(3.0))), "true");
}

}  // namespace
}  // namespace quorvin::dsl
