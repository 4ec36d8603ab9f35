/*
 * Checks that ColumnReader binds a named Arrow column and turns each cell into a Value, comparing
 * every read through its debug text. Arrays come from the arrow_batches helpers. bind_one wraps
 * one array in a one-column batch, read_all joins every row's result with failures written inline,
 * and expect_reads runs a table of cases through both. The cases cover each scalar type, slices,
 * nested lists and structs, rows outside the column, copies, bind-time messages, corrupt offsets,
 * duplicate column names and the free array conversion functions.
 */
#include "columns/column_reader.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "test_util/arrow_batches.h"

namespace quorvin::dsl {
namespace {

using namespace quorvin::testing;  // NOLINT(google-build-using-namespace)

// Debug text of every cell of a reader, "|" separated; errors as "error: <text>".
std::string read_all(const ColumnReader& reader) {
  std::string out;
  for (int64_t row = 0; row < reader.length(); ++row) {
    if (row > 0) out += " | ";
    // A failing row is written as error text instead of stopping the loop, so a bad cell shows its
    // place among the good ones. For example, a list over a Float16 child reads as "List([]) |
    // error: ...", because only row 1 reaches the child.
    const auto v = reader.value(row);
    out += v ? v->debug_string() : "error: " + v.error().to_string();
  }
  return out;
}

// The batch column and the bound name must agree; the default name "c" serves wherever a case
// holds a single column.
Result<ColumnReader> bind_one(std::shared_ptr<arrow::Array> array, const std::string& name = "c") {
  return ColumnReader::bind(*batch({{name, std::move(array)}}), name);
}

// This string is 33 bytes, past the twelve an Arrow string view keeps inline, so view cases read
// both an inline string and one held in a data buffer; "twelve bytes" is exactly 12 and stays
// inline.
const std::string kLong = "a string longer than twelve bytes";

// One table row: the array to bind, the ColumnType the reader should report and the expected
// read_all text.
struct ReadCase {
  std::string label;
  std::shared_ptr<arrow::Array> array;
  ColumnType type;
  std::string want;
};

// Binds each case's array and reads every row.
void expect_reads(const std::vector<ReadCase>& cases) {
  // ASSERT_TRUE returns from this function, so a case that fails to bind skips the remaining
  // cases; SCOPED_TRACE names the case in each failure.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto reader = bind_one(c.array);
    ASSERT_TRUE(reader) << reader.error().to_string();
    EXPECT_EQ(reader->type(), c.type);
    EXPECT_EQ(read_all(*reader), c.want);
  }
}

TEST(ColumnReaderRead, EveryScalarType) {
  // Every signed width reads as I64, every unsigned width as U64 and both float widths as F64.
  // float32 0.1f widens to the double 0.10000000149011612 rather than printing as 0.1, while
  // float64 infinity prints as inf.
  const std::vector<ReadCase> cases = {
      {"bool", bools({true, std::nullopt, false}), ColumnType::Boolean, "Bool(true) | Null | Bool(false)"},
      {"int8", numbers<arrow::Int8Type>({-5, std::nullopt, 127}), ColumnType::Int8, "I64(-5) | Null | I64(127)"},
      {"int16", numbers<arrow::Int16Type>({-300, std::nullopt}), ColumnType::Int16, "I64(-300) | Null"},
      {"int32", numbers<arrow::Int32Type>({std::numeric_limits<int32_t>::min()}), ColumnType::Int32,
       "I64(-2147483648)"},
      {"int64", numbers<arrow::Int64Type>({std::numeric_limits<int64_t>::min(), std::nullopt}), ColumnType::Int64,
       "I64(-9223372036854775808) | Null"},
      {"uint8", numbers<arrow::UInt8Type>({255, std::nullopt}), ColumnType::UInt8, "U64(255) | Null"},
      {"uint16", numbers<arrow::UInt16Type>({65535}), ColumnType::UInt16, "U64(65535)"},
      {"uint32", numbers<arrow::UInt32Type>({4294967295u}), ColumnType::UInt32, "U64(4294967295)"},
      {"uint64", numbers<arrow::UInt64Type>({std::numeric_limits<uint64_t>::max(), std::nullopt}),
       ColumnType::UInt64, "U64(18446744073709551615) | Null"},
      {"float32", numbers<arrow::FloatType>({0.1f, std::nullopt, -2.0f}), ColumnType::Float32,
       "F64(0.10000000149011612) | Null | F64(-2.0)"},
      {"float64", numbers<arrow::DoubleType>({0.1, std::nullopt, std::numeric_limits<double>::infinity()}),
       ColumnType::Float64, "F64(0.1) | Null | F64(inf)"},
      {"utf8", strings<arrow::StringBuilder>({"b", std::nullopt, "", "q\""}), ColumnType::Utf8,
       "Str(\"b\") | Null | Str(\"\") | Str(\"q\\\"\")"},
      {"large utf8", strings<arrow::LargeStringBuilder>({"x", std::nullopt}), ColumnType::LargeUtf8,
       "Str(\"x\") | Null"},
      {"utf8 view", strings<arrow::StringViewBuilder>({"short", std::nullopt, kLong, "twelve bytes"}),
       ColumnType::Utf8View, "Str(\"short\") | Null | Str(\"" + kLong + "\") | Str(\"twelve bytes\")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto reader = bind_one(c.array);
    ASSERT_TRUE(reader) << reader.error().to_string();
    EXPECT_EQ(reader->type(), c.type);
    EXPECT_EQ(reader->length(), c.array->length());
    EXPECT_EQ(read_all(*reader), c.want);
  }
}

// Slices start mid-buffer and mid-byte: values, offsets and validity bits must all shift.
TEST(ColumnReaderRead, SlicedColumns) {
  auto ints = numbers<arrow::Int64Type>({1, 2, std::nullopt, 4, 5, 6, 7, 8, 9, std::nullopt, 11});
  // Slicing at 3 starts partway through the first validity byte, and at 9 inside the second, so
  // bit offsets are tested on both sides of a byte boundary.
  auto flags = bools({true, false, true, std::nullopt, false, true, true, false, false, true, std::nullopt});
  auto text = strings<arrow::StringBuilder>({"a", "b", std::nullopt, "d", "e", "f", "g", "h", "i", "j", "k"});
  auto views = strings<arrow::StringViewBuilder>({"a", kLong, std::nullopt, "d", "e", "f", "g", "h", "i", kLong, "k"});
  // Offsets {0,1,1,3,3,4} with validity {t,t,t,f,t} give the rows [10], [], [20,30], null and
  // [40], so Slice(2,3) must read [20,30], Null and [40] from the unsliced child.
  auto nested = lists({0, 1, 1, 3, 3, 4}, {true, true, true, false, true}, numbers<arrow::Int64Type>({10, 20, 30, 40}));
  // Row 2 is null at the struct level even though its children hold 3 and "y", so Slice(1,3) must
  // use the struct's own validity and give Null in the middle.
  auto record = structs({"n", "s"}, {numbers<arrow::Int32Type>({1, 2, 3, 4}), strings<arrow::StringBuilder>({"w", "x", "y", "z"})},
                        {true, true, false, true});
  const std::vector<ReadCase> cases = {
      {"int64", ints->Slice(9, 2), ColumnType::Int64, "Null | I64(11)"},
      {"bool", flags->Slice(3, 4), ColumnType::Boolean, "Null | Bool(false) | Bool(true) | Bool(true)"},
      {"bool late", flags->Slice(9), ColumnType::Boolean, "Bool(true) | Null"},
      {"utf8", text->Slice(2, 2), ColumnType::Utf8, "Null | Str(\"d\")"},
      {"utf8 view", views->Slice(8, 2), ColumnType::Utf8View, "Str(\"i\") | Str(\"" + kLong + "\")"},
      {"list", nested->Slice(2, 3), ColumnType::List, "List([I64(20), I64(30)]) | Null | List([I64(40)])"},
      {"struct", record->Slice(1, 3), ColumnType::Struct,
       "Struct([(\"n\", I64(2)), (\"s\", Str(\"x\"))]) | Null | Struct([(\"n\", I64(4)), (\"s\", Str(\"z\"))])"},
  };
  expect_reads(cases);
}

TEST(ColumnReaderRead, NestedListsAndStructs) {
  auto ints = numbers<arrow::Int64Type>({1, std::nullopt, 3});
  auto words = strings<arrow::StringBuilder>({"a", "b", "c"});
  auto inner = lists({0, 2, 2, 3}, {true, false, true}, words);  // [a b], null, [c]
  // Binary is used only as a child, so bind succeeds and the error appears only when a read
  // reaches a cell of it.
  auto binary = strings<arrow::BinaryBuilder>({"raw"});
  // An empty validity vector marks every row valid, so in the large list, offsets {0,3,3} give one
  // row holding all three inner lists and one empty row. The duplicate struct names "z" stay in
  // schema order, and a null struct row reads as Null even where its children hold values.
  const std::vector<ReadCase> cases = {
      {"list", lists({0, 2, 2, 2, 3}, {true, true, false, true}, ints), ColumnType::List,
       "List([I64(1), Null]) | List([]) | Null | List([I64(3)])"},
      {"large list of lists", lists<arrow::LargeListArray, int64_t>({0, 3, 3}, {}, inner), ColumnType::LargeList,
       "List([List([Str(\"a\"), Str(\"b\")]), Null, List([Str(\"c\")])]) | List([])"},
      {"struct in schema order",
       structs({"z", "a", "z"}, {ints, words, bools({true, false, std::nullopt})}, {true, false, true}),
       ColumnType::Struct,
       "Struct([(\"z\", I64(1)), (\"a\", Str(\"a\")), (\"z\", Bool(true))]) | Null | "
       "Struct([(\"z\", I64(3)), (\"a\", Str(\"c\")), (\"z\", Null)])"},
      {"list of structs", lists({0, 2, 3}, {}, structs({"v"}, {ints})), ColumnType::List,
       "List([Struct([(\"v\", I64(1))]), Struct([(\"v\", Null)])]) | List([Struct([(\"v\", I64(3))])])"},
      {"struct of lists", structs({"l"}, {inner}), ColumnType::Struct,
       "Struct([(\"l\", List([Str(\"a\"), Str(\"b\")]))]) | Struct([(\"l\", Null)]) | "
       "Struct([(\"l\", List([Str(\"c\")]))])"},
      // An unsupported child fails only where a cell of it is read.
      {"struct with binary child", structs({"b"}, {binary}, {true}), ColumnType::Struct,
       "error: unsupported list/struct value type: Binary"},
      {"null struct row over binary", structs({"b"}, {binary}, {false}), ColumnType::Struct, "Null"},
      {"list of float16", lists({0, 0, 1}, {}, numbers<arrow::HalfFloatType>({1})), ColumnType::List,
       "List([]) | error: unsupported list/struct value type: Float16"},
  };
  expect_reads(cases);
}

TEST(ColumnReaderRead, DeepNesting) {
  std::shared_ptr<arrow::Array> array = numbers<arrow::Int8Type>({7});
  std::string want = "I64(7)";
  // Even depths wrap the array in a one-row list with offsets {0,1}, and odd depths wrap it in a
  // one-field struct. This gives 40 levels with a Struct outermost at depth 39, and want is
  // wrapped in the same order.
  for (int depth = 0; depth < 40; ++depth) {
    array = depth % 2 ? structs({"f"}, {array}) : lists({0, 1}, {}, array);
    want = depth % 2 ? "Struct([(\"f\", " + want + ")])" : "List([" + want + "])";
  }
  auto reader = bind_one(array);
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(*reader), want);
}

TEST(ColumnReaderRead, RowOutsideColumnIsInternalError) {
  auto reader = bind_one(numbers<arrow::Int64Type>({1}));
  ASSERT_TRUE(reader);
  // Both one past the last row and -1 lie outside this one-row column; value() must fail as an
  // internal error, and the literal comparison on the same row must also test false.
  for (int64_t row : {int64_t{1}, int64_t{-1}}) {
    const auto v = reader->value(row);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind(), ErrorKind::kInternal);
    EXPECT_FALSE(reader->eval_scalar_literal(row, CompareOp::Eq, Value::i64(1), false));
  }
}

TEST(ColumnReaderRead, CopiesShareTheColumn) {
  auto array = strings<arrow::StringBuilder>({"x"});
  auto reader = bind_one(array);
  ASSERT_TRUE(reader);
  // Copying a reader keeps the same Arrow array object, checked by pointer, and the copy still
  // reads its cell.
  const ColumnReader copy = *reader;
  EXPECT_EQ(copy.array().get(), array.get());
  EXPECT_EQ(copy.value(0)->str_value(), "x");
}

TEST(ColumnReaderBind, Messages) {
  auto ints = numbers<arrow::Int64Type>({1});
  auto dict = unwrap(arrow::DictionaryArray::FromArrays(numbers<arrow::Int32Type>({0}), strings<arrow::StringBuilder>({"a"})));
  auto fixed_list = unwrap(arrow::FixedSizeListArray::FromArrays(numbers<arrow::Int32Type>({1, 2}), 2));
  auto ts = unwrap(arrow::MakeArrayOfNull(arrow::timestamp(arrow::TimeUnit::SECOND), 1));
  auto ts_utc = unwrap(arrow::MakeArrayOfNull(arrow::timestamp(arrow::TimeUnit::MILLI, "UTC"), 1));
  auto date = unwrap(arrow::MakeArrayOfNull(arrow::date32(), 1));
  auto half = numbers<arrow::HalfFloatType>({1});
  auto decimal = unwrap(arrow::MakeArrayOfNull(arrow::decimal128(10, 2), 1));
  auto map = unwrap(arrow::MakeArrayOfNull(arrow::map(arrow::utf8(), arrow::int64()), 1));
  // An Int64 type carried by an Int32 array object, and an Int64 array with a short buffer.
  auto wrong_kind = std::make_shared<arrow::Int32Array>(ints->data()->Copy());
  // Two malformed arrays for bind_array: an Int32Array object whose data says Int64, and an Int64
  // array whose length of 5 exceeds its one-value buffer.
  auto short_data = ints->data()->Copy();
  short_data->length = 5;
  auto short_buffer = std::make_shared<arrow::Int64Array>(short_data);
  // The Float16, Date32, dictionary, fixed-size list, timestamp, decimal and map columns are in
  // the batch but rejected by type. "nope" and "in\"ts" are absent, and the quote in the second
  // name is escaped in its message.
  auto table = batch({{"f16", half}, {"date", date}, {"dict", dict}, {"fsl", fixed_list}, {"ts", ts},
                      {"ts_utc", ts_utc}, {"dec", decimal}, {"map", map}, {"ints", ints}});
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nope", "column \"nope\" is missing"},
      {"in\"ts", "column \"in\\\"ts\" is missing"},
      {"f16", "unsupported DSL column type for \"f16\": Float16"},
      {"date", "unsupported DSL column type for \"date\": Date32"},
      {"dict", "unsupported DSL column type for \"dict\": Dictionary(Int32, Utf8)"},
      {"fsl",
       "unsupported DSL column type for \"fsl\": FixedSizeList(Field { name: \"item\", data_type: Int32, "
       "nullable: true, metadata: {} }, 2)"},
      {"ts", "unsupported DSL column type for \"ts\": Timestamp(Second, None)"},
      {"ts_utc", "unsupported DSL column type for \"ts_utc\": Timestamp(Millisecond, Some(\"UTC\"))"},
      {"dec", "unsupported DSL column type for \"dec\": Decimal128(10, 2)"},
      {"map",
       "unsupported DSL column type for \"map\": Map(Field { name: \"entries\", data_type: Struct([Field { name: "
       "\"key\", data_type: Utf8, nullable: false, metadata: {} }, Field { name: \"value\", data_type: Int64, "
       "nullable: true, metadata: {} }]), nullable: false, metadata: {} }, false)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = ColumnReader::bind(*table, c.name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.want);
  }
  // The same batch binds its Int64 column, so each failure above comes from its own column alone.
  EXPECT_TRUE(ColumnReader::bind(*table, "ints"));
  // Both malformed arrays fail with the same layout message from bind_array.
  for (const auto& bad : {std::shared_ptr<arrow::Array>(wrong_kind), std::shared_ptr<arrow::Array>(short_buffer)}) {
    const auto r = ColumnReader::bind_array(bad, "w");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "column \"w\" does not match its Arrow type");
  }
}

// Offsets and string views are trusted only as far as the cheap layout check at bind time
// goes; a cell that points outside its buffers is an internal error, never a wild read.
TEST(ColumnReaderRead, CorruptOffsetsAreReportedNotFollowed) {
  auto text = strings<arrow::StringBuilder>({"abc", "d"});
  auto data = text->data()->Copy();
  // Offsets {0,1000,4} make row 0 span 1000 bytes of a 4-byte data buffer, which holds "abc" plus
  // "d".
  auto offsets = unwrap(arrow::AllocateBuffer(3 * sizeof(int32_t)));
  const int32_t bad_offsets[] = {0, 1000, 4};
  std::memcpy(offsets->mutable_data(), bad_offsets, sizeof bad_offsets);
  data->buffers[1] = std::move(offsets);
  auto views = strings<arrow::StringViewBuilder>({"a string longer than twelve bytes"});
  auto view_data = views->data()->Copy();
  // This is a copy of the 16-byte view of the long string. Bytes 8 to 11 of an out-of-line view
  // hold the data buffer index, and 7 names a buffer the array does not have.
  auto view_buf = unwrap(arrow::AllocateBuffer(16));
  std::memcpy(view_buf->mutable_data(), view_data->buffers[1]->data(), 16);
  const int32_t bad_index = 7;
  std::memcpy(view_buf->mutable_data() + 8, &bad_index, sizeof bad_index);
  view_data->buffers[1] = std::move(view_buf);
  auto list = lists({0, 1, 1}, {}, numbers<arrow::Int64Type>({5}));
  auto list_data = list->data()->Copy();
  auto list_offsets = unwrap(arrow::AllocateBuffer(3 * sizeof(int32_t)));
  // Offsets {0,500,1} make list row 0 span 500 items of a one-item child.
  const int32_t bad_list[] = {0, 500, 1};
  std::memcpy(list_offsets->mutable_data(), bad_list, sizeof bad_list);
  list_data->buffers[1] = std::move(list_offsets);
  for (const auto& array : {arrow::MakeArray(data), arrow::MakeArray(view_data), arrow::MakeArray(list_data)}) {
    SCOPED_TRACE(array->type()->ToString());
    auto reader = ColumnReader::bind_array(array, "c");
    // A corrupt array may be refused at bind time by the layout check, or bound and then fail on
    // read. The test accepts either outcome, but a bound reader must return an internal error for
    // row 0.
    if (!reader) {
      EXPECT_EQ(reader.error().to_string(), "column \"c\" does not match its Arrow type");
      continue;
    }
    const auto v = reader->value(0);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind(), ErrorKind::kInternal);
    if (reader->type() != ColumnType::List) {
      EXPECT_FALSE(reader->eval_scalar_literal(0, CompareOp::Eq, Value::str("x"), false));
    }
  }
}

// With two columns named "x", bind takes the first one, so the type is Int64 and the Utf8 column
// is not used.
TEST(ColumnReaderBind, FirstOfTwoEqualNames) {
  auto table = batch({{"x", numbers<arrow::Int64Type>({1})}, {"x", strings<arrow::StringBuilder>({"s"})}});
  auto reader = ColumnReader::bind(*table, "x");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->type(), ColumnType::Int64);
}

TEST(ArrayConversion, GenericFunctions) {
  auto ints = numbers<arrow::Int16Type>({1, std::nullopt});
  // array_to_values converts a whole array; further down, row 0 of Slice(1) is the original index
  // 1, which is null.
  auto values = array_to_values(*ints);
  ASSERT_TRUE(values);
  EXPECT_EQ(Value::list(*values).debug_string(), "List([I64(1), Null])");
  EXPECT_EQ(array_row_to_value(*ints->Slice(1), 0)->debug_string(), "Null");
  // A Binary array fails even for a null cell, while an empty slice of it converts to zero values
  // without error.
  auto binary = strings<arrow::BinaryBuilder>({std::nullopt});
  EXPECT_EQ(array_row_to_value(*binary, 0).error().to_string(), "unsupported list/struct value type: Binary");
  EXPECT_EQ(array_to_values(*binary->Slice(0, 0))->size(), 0u);
  // Validity {true,false} makes struct row 1 Null even though its children hold a null and "y".
  auto record = structs({"a", "b"}, {ints, strings<arrow::StringBuilder>({"x", "y"})}, {true, false});
  const auto& struct_array = static_cast<const arrow::StructArray&>(*record);
  EXPECT_EQ(struct_row_to_value(struct_array, 0)->debug_string(), "Struct([(\"a\", I64(1)), (\"b\", Str(\"x\"))])");
  EXPECT_EQ(struct_row_to_value(struct_array, 1)->debug_string(), "Null");
}

}  // namespace
}  // namespace quorvin::dsl
