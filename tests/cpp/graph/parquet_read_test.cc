/*
 * Tests the Parquet reading layer beneath the graph. concat_batches and empty_batch assemble
 * payload batches. read_projected_parquet reads named columns under aliases, parquet_schema reads
 * the footer schema, and ParquetFile reads chosen row groups or chosen rows within them. The file
 * tests go through the ParquetDir fixture, so every file lands in a per-test directory. Expected
 * values are the very arrays that were written, compared with Arrow's Equals, so nulls, types and
 * order must all match.
 */
#include <gtest/gtest.h>

#include <arrow/api.h>
#include <arrow/util/key_value_metadata.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/parquet_batches.h"
#include "graph/parquet_file.h"
#include "graph/parquet_files.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Field names of the batch in schema order, used to check both aliases and column order.
std::vector<std::string> column_names(const arrow::RecordBatch& batch) {
  std::vector<std::string> names;
  for (const auto& field : batch.schema()->fields()) names.push_back(field->name());
  return names;
}

// --- batches -------------------------------------------------------------------------------

TEST(ParquetBatchesTest, ConcatJoinsEveryColumnInOrderUnderTheFirstSchema) {
  const BatchPtr first = batch({{"x", u64s({1, 2})}, {"s", strs({"a", null})}});
  const BatchPtr none = batch({{"y", u64s({})}, {"t", strs({})}});
  // The later batches use other column names (y, t) but the same types, and the zero-row batch in
  // between contributes nothing.
  const BatchPtr last = batch({{"y", u64s({3, null, 5})}, {"t", strs({"c", "d", "e"})}});
  auto joined = concat_batches({first, none, last});
  ASSERT_TRUE(joined) << joined.error().to_string();
  // The result carries the first batch's names; differing names in later batches are accepted,
  // unlike a differing column count or type.
  EXPECT_TRUE((*joined)->schema()->Equals(*first->schema()));
  EXPECT_TRUE((*joined)->column(0)->Equals(*u64s({1, 2, 3, null, 5})));
  EXPECT_TRUE((*joined)->column(1)->Equals(*strs({"a", null, "c", "d", "e"})));
}

TEST(ParquetBatchesTest, ConcatOfNoBatchOrOneBatch) {
  // With no input there is no schema to take, so the result has neither rows nor columns.
  auto nothing = concat_batches({});
  ASSERT_TRUE(nothing);
  EXPECT_EQ((*nothing)->num_rows(), 0);
  EXPECT_EQ((*nothing)->num_columns(), 0);

  const BatchPtr only = batch({{"x", u64s({1})}});
  auto same = concat_batches({only});
  ASSERT_TRUE(same);
  // The handles themselves are compared, so a lone batch comes back as it is rather than rebuilt.
  EXPECT_EQ(*same, only);
}

TEST(ParquetBatchesTest, ConcatRefusesBatchesThatDoNotLineUp) {
  struct Case {
    std::string name;
    BatchPtr second;
  };
  const std::vector<Case> cases = {
      {"another column count", batch({{"x", u64s({1})}})},
      {"another column type", batch({{"x", i64s({1})}, {"s", strs({"a"})}})},
  };
  const BatchPtr first = batch({{"x", u64s({1})}, {"s", strs({"a"})}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto joined = concat_batches({first, c.second});
    ASSERT_FALSE(joined);
    // Only the prefix of the message is fixed; the rest is not checked.
    EXPECT_TRUE(joined.error().to_string().starts_with("failed to concatenate batches: "))
        << joined.error().to_string();
  }
}

TEST(ParquetBatchesTest, EmptyBatchHasRowsButNoColumns) {
  for (const int64_t rows : {0, 7}) {
    // A batch with a row count but no columns, like a topology payload; zero rows is allowed, and
    // a negative count fails below.
    auto empty = quorvin::empty_batch(rows);
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->num_rows(), rows);
    EXPECT_EQ((*empty)->num_columns(), 0);
  }
  auto negative = quorvin::empty_batch(-1);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().to_string(), "failed to build empty payload batch: negative row count -1");
}

// --- reading files -------------------------------------------------------------------------

class ParquetReadTest : public ParquetDir {
 protected:
  // Seven rows in row groups of three: a nullable string, a required float with field
  // metadata, and the ID.
  void SetUp() override {
    // The base SetUp must run first so that the directory exists before `write`.
    ParquetDir::SetUp();
    ids_ = u64s({7, 6, 5, 4, 3, 2, 1});
    names_ = strs({"a", null, "c", "d", null, "f", "g"});
    weights_ = f64s({0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5});
    // `w` is declared non-nullable and carries field metadata, so the reader's handling of both
    // can be checked.
    const auto schema = arrow::schema({
        arrow::field("id", arrow::uint64()),
        arrow::field("name", arrow::utf8()),
        arrow::field("w", arrow::float64(), /*nullable=*/false, arrow::key_value_metadata({"unit"}, {"kg"})),
    });
    // Seven rows in groups of three gives row groups of 3, 3 and 1 rows.
    file_ = write("seven.parquet", arrow::RecordBatch::Make(schema, 7, {ids_, names_, weights_}), 3);
  }

  ArrayPtr ids_, names_, weights_;
  std::string file_;
};

TEST_F(ParquetReadTest, ReadsRequestedColumnsUnderTheirAliasesAcrossRowGroups) {
  // Fields are requested in a different order from the file, and `id` is requested twice, once
  // under the alias "again".
  const std::vector<PayloadField> fields = {PayloadField::aliased("w", "weight"), PayloadField::plain("id"),
                                            PayloadField::plain("name"), PayloadField::aliased("id", "again")};
  auto read = read_projected_parquet(file_, fields);
  ASSERT_TRUE(read) << read.error().to_string();
  const arrow::RecordBatch& batch = **read;
  EXPECT_EQ(column_names(batch), (std::vector<std::string>{"weight", "id", "name", "again"}));
  ASSERT_EQ(batch.num_rows(), 7);
  EXPECT_TRUE(batch.column(0)->Equals(*weights_));
  EXPECT_TRUE(batch.column(1)->Equals(*ids_));
  EXPECT_TRUE(batch.column(2)->Equals(*names_));
  EXPECT_TRUE(batch.column(3)->Equals(*ids_));
  const auto& weight = batch.schema()->field(0);
  // Nullability of the field is kept, but its key-value metadata is dropped.
  EXPECT_FALSE(weight->nullable());
  EXPECT_EQ(weight->metadata(), nullptr);
  EXPECT_TRUE(batch.schema()->field(2)->nullable());
}

TEST_F(ParquetReadTest, NullableNumbersKeepTheirNullsAcrossRowGroupsAndLongRuns) {
  // Long enough for several decoding calls per row group; nulls at irregular places.
  const int rows = 200'000;
  std::vector<std::optional<int64_t>> longs(rows);
  std::vector<std::optional<uint32_t>> words(rows);
  std::vector<std::optional<float>> floats(rows);
  for (int r = 0; r < rows; ++r) {
    // Every third row is null; values such as -199,999 * 1,000,003 need more than 32 bits.
    if (r % 3 != 0) longs[r] = -int64_t{r} * 1'000'003;
    // Values near 4e9 fit only in an unsigned 32-bit word; from row 150,000 every value is null,
    // so the last row group turns all-null partway through.
    if (r % 7 != 1 && r < 150'000) words[r] = 4'000'000'000u - r;
    // Only every thousandth row has a value, so floats are mostly long null runs.
    if (r % 1000 == 0) floats[r] = r / 4.0f;
  }
  const BatchPtr written = batch({{"long", numbers<arrow::Int64Type>(longs)},
                                  {"word", numbers<arrow::UInt32Type>(words)},
                                  {"float", numbers<arrow::FloatType>(floats)}});
  const std::string file = write("nulls.parquet", written, 70'000);
  const std::vector<PayloadField> fields = {PayloadField::plain("float"), PayloadField::plain("word"),
                                            PayloadField::plain("long")};
  auto read = read_projected_parquet(file, fields);
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ((*read)->num_rows(), rows);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(fields[c].column);
    // The fields are read in a different order from the one written, so each column is matched to
    // its source by name.
    EXPECT_TRUE((*read)->column(c)->Equals(*written->GetColumnByName(fields[c].column)));
  }
}

TEST_F(ParquetReadTest, NoFieldsReadsNothingButKeepsTheRowCount) {
  // With no fields requested, the row count still comes from the file: 7.
  auto read = read_projected_parquet(file_, {});
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ((*read)->num_rows(), 7);
  EXPECT_EQ((*read)->num_columns(), 0);
}

TEST_F(ParquetReadTest, AMissingColumnIsNamedQuoted) {
  const std::vector<PayloadField> fields = {PayloadField::plain("id"), PayloadField::plain("no\"pe")};
  auto read = read_projected_parquet(file_, fields);
  ASSERT_FALSE(read);
  // The first part quotes and escapes the name (no\"pe), while the second part shows it raw.
  EXPECT_EQ(read.error().to_string(), "missing parquet column \"no\\\"pe\": Missing the 'no\"pe' column");
}

TEST_F(ParquetReadTest, SchemaComesFromTheFooter) {
  // Only the footer is read; field 2 keeps its written name, not an alias.
  auto schema = parquet_schema(file_);
  ASSERT_TRUE(schema) << schema.error().to_string();
  ASSERT_EQ((*schema)->num_fields(), 3);
  EXPECT_EQ((*schema)->field(0)->type()->id(), arrow::Type::UINT64);
  EXPECT_EQ((*schema)->field(1)->type()->id(), arrow::Type::STRING);
  EXPECT_EQ((*schema)->field(2)->name(), "w");
}

TEST_F(ParquetReadTest, ChosenRowGroupsAreReadInTheOrderGiven) {
  auto file = ParquetFile::open(file_);
  ASSERT_TRUE(file) << file.error().to_string();
  ASSERT_EQ(file->num_row_groups(), 3);
  // Column 0 of the file, returned under the name "id".
  const std::vector<ParquetColumn> columns = {{0, "id"}};
  struct Case {
    std::vector<int> groups;
    ArrayPtr ids;
  };
  const std::vector<Case> cases = {
      {{2, 0}, u64s({1, 7, 6, 5})},
      {{1}, u64s({4, 3, 2})},
      {{}, u64s({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.groups));
    auto read = file->read(columns, c.groups);
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_EQ((*read)->num_columns(), 1);
    EXPECT_TRUE((*read)->column(0)->Equals(*c.ids)) << (*read)->column(0)->ToString();
  }
}

TEST_F(ParquetReadTest, AFileWithoutRowsKeepsItsColumns) {
  const std::string empty = write("empty.parquet", batch({{"id", u64s({})}, {"name", strs({})}}));
  const std::vector<PayloadField> fields = {PayloadField::plain("name")};
  // Even with zero rows, the requested column comes back with its written string type.
  auto read = read_projected_parquet(empty, fields);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ((*read)->num_rows(), 0);
  EXPECT_EQ(column_names(**read), (std::vector<std::string>{"name"}));
  EXPECT_EQ((*read)->column(0)->type()->id(), arrow::Type::STRING);
}

// Selected rows against the same rows taken from the written columns: flat numbers with
// nulls decode only the runs (skipping across row-group boundaries), strings are cut down
// after an Arrow read.
TEST_F(ParquetReadTest, SelectedRowsAreTheRowsAtTheirPositions) {
  const int rows = 200'000;
  std::vector<std::optional<int64_t>> longs(rows);
  std::vector<std::optional<std::string>> texts(rows);
  for (int r = 0; r < rows; ++r) {
    if (r % 3 != 0) longs[r] = r;
    if (r % 5 != 0) texts[r] = std::to_string(r);
  }
  const BatchPtr written = batch({{"long", numbers<arrow::Int64Type>(longs)}, {"text", strs(texts)}});
  auto file = ParquetFile::open(write("runs.parquet", written, 70'000));
  ASSERT_TRUE(file) << file.error().to_string();
  // File columns 1 and 0 under new names, in swapped order, so output column 0 is the text column.
  const std::vector<ParquetColumn> columns = {{1, "t"}, {0, "l"}};
  struct Case {
    std::vector<int> groups;
    std::vector<int64_t> positions;  // within the listed groups
    std::vector<int64_t> file_rows;  // the same rows in the file
  };
  const std::vector<Case> cases = {
      {{0, 1, 2}, {}, {}},
      {{0, 1, 2}, {0}, {0}},
      {{0, 1, 2}, {69'999, 70'000, 70'001, 199'999}, {69'999, 70'000, 70'001, 199'999}},
      {{0, 2}, {3, 4, 5, 69'999, 70'000, 129'999}, {3, 4, 5, 69'999, 140'000, 199'999}},
      {{1}, {0, 65'536, 65'537, 69'999}, {70'000, 135'536, 135'537, 139'999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.positions));
    auto read = file->read_rows(columns, c.groups, c.positions);
    ASSERT_TRUE(read) << read.error().to_string();
    std::vector<std::optional<std::string>> want_texts;
    std::vector<std::optional<int64_t>> want_longs;
    for (const int64_t row : c.file_rows) {
      want_texts.push_back(texts[row]);
      want_longs.push_back(longs[row]);
    }
    EXPECT_TRUE((*read)->column(0)->Equals(*strs(want_texts))) << (*read)->column(0)->ToString();
    EXPECT_TRUE((*read)->column(1)->Equals(*numbers<arrow::Int64Type>(want_longs))) << (*read)->column(1)->ToString();
  }
  // Positions must rise strictly; a repeated position is refused.
  auto unordered = file->read_rows(columns, std::vector<int>{0}, std::vector<int64_t>{5, 5});
  ASSERT_FALSE(unordered);
  EXPECT_EQ(unordered.error().to_string(), "out of order");
}

}  // namespace
}  // namespace quorvin
