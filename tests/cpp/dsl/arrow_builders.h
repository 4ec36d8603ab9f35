/*
 * Each array helper appends its cells one by one through the matching Arrow builder, turning
 * std::nullopt into a null, and then finishes it; check and unwrap turn a failed Arrow Status or
 * Result into a gtest failure carrying Arrow's message. bitmap converts a vector of flags into a
 * validity buffer, which lists and structs attach only when the flags are non-empty, and batch_of
 * pairs names with arrays into a RecordBatch.
 */
#pragma once

// Small builders of Arrow arrays and batches for the reader tests.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/util/bit_util.h>
#include <gtest/gtest.h>

namespace quorvin::dsl::testing {

// Reports a failed Result with its status text, then moves the value out.
template <class T>
T unwrap(arrow::Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.status().ToString();
  return std::move(result).ValueOrDie();
}

inline void check(const arrow::Status& status) { ASSERT_TRUE(status.ok()) << status.ToString(); }

// c_type is the C++ type behind the Arrow type, int64_t for Int64Type, so cells are written as
// plain numbers.
template <class ArrowType>
std::shared_ptr<arrow::Array> numbers(const std::vector<std::optional<typename ArrowType::c_type>>& cells) {
  arrow::NumericBuilder<ArrowType> b;
  for (const auto& c : cells) check(c ? b.Append(*c) : b.AppendNull());
  return unwrap(b.Finish());
}

inline std::shared_ptr<arrow::Array> bools(const std::vector<std::optional<bool>>& cells) {
  arrow::BooleanBuilder b;
  for (const auto& c : cells) check(c ? b.Append(*c) : b.AppendNull());
  return unwrap(b.Finish());
}

// Builder picks the layout, such as StringBuilder, LargeStringBuilder, StringViewBuilder or
// BinaryBuilder, while the cells stay std::string.
template <class Builder>
std::shared_ptr<arrow::Array> strings(const std::vector<std::optional<std::string>>& cells) {
  Builder b;
  for (const auto& c : cells) check(c ? b.Append(*c) : b.AppendNull());
  return unwrap(b.Finish());
}

inline std::shared_ptr<arrow::Buffer> bitmap(const std::vector<bool>& valid) {
  // AllocateEmptyBitmap returns every bit cleared, so only valid entries are set: {true, false,
  // true} sets bits 0 and 2 and leaves row 1 null.
  auto buf = unwrap(arrow::AllocateEmptyBitmap(static_cast<int64_t>(valid.size())));
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i]) arrow::bit_util::SetBit(buf->mutable_data(), static_cast<int64_t>(i));
  }
  return buf;
}

// A list array over `values`; a nullopt offset entry makes that row null (its offset is
// the previous one).
template <class ListArrayT = arrow::ListArray, class Offset = int32_t>
std::shared_ptr<arrow::Array> lists(const std::vector<Offset>& offsets, const std::vector<bool>& valid,
                                    std::shared_ptr<arrow::Array> values) {
  using OffsetType = std::conditional_t<sizeof(Offset) == 4, arrow::Int32Type, arrow::Int64Type>;
  // numbers takes optional cells; every offset is present, so the offsets array has no nulls.
  std::vector<std::optional<Offset>> cells(offsets.begin(), offsets.end());
  auto offsets_array = numbers<OffsetType>(cells);
  std::shared_ptr<arrow::Buffer> nulls;
  // Empty flags leave nulls unset and every row valid; otherwise there is one flag per list row,
  // one fewer than the offsets, so offsets {0, 2, 3} take two flags.
  if (!valid.empty()) nulls = bitmap(valid);
  return unwrap(ListArrayT::FromArrays(*offsets_array, *values, arrow::default_memory_pool(), nulls));
}

inline std::shared_ptr<arrow::Array> structs(const std::vector<std::string>& names,
                                             const std::vector<std::shared_ptr<arrow::Array>>& children,
                                             const std::vector<bool>& valid = {}) {
  std::shared_ptr<arrow::Buffer> nulls;
  // As for lists, empty flags mean every struct row is valid.
  if (!valid.empty()) nulls = bitmap(valid);
  return unwrap(arrow::StructArray::Make(children, names, nulls));
}

inline std::shared_ptr<arrow::RecordBatch> batch_of(
    const std::vector<std::pair<std::string, std::shared_ptr<arrow::Array>>>& columns) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  // The row count is taken from the last column, so all columns are expected to share one length;
  // with no columns the batch has zero rows.
  int64_t rows = 0;
  for (const auto& [name, array] : columns) {
    fields.push_back(arrow::field(name, array->type()));
    arrays.push_back(array);
    rows = array->length();
  }
  return arrow::RecordBatch::Make(arrow::schema(fields), rows, arrays);
}

}  // namespace quorvin::dsl::testing
