#pragma once

// Terse construction of Arrow arrays and record batches for tests:
//   batch({{"id", u64s({0, 1, null})}, {"name", strs({"a", "b", "c"}, StrLayout::kUtf8View)}})
//   batch({{"x", numbers<arrow::Int8Type>({1, null})}, {"l", lists({0, 2, 2}, {true, false}, f64s({1, 2}))}})
// Builders throw std::runtime_error if Arrow refuses a fixture, which fails the calling test.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arrow/result.h>
#include <arrow/status.h>
#include <gtest/gtest.h>

namespace arrow {
class Array;
class Buffer;
class LargeListArray;
class ListArray;
class RecordBatch;
}  // namespace arrow

namespace quorvin::testing {

using ArrayPtr = std::shared_ptr<arrow::Array>;
using BatchPtr = std::shared_ptr<arrow::RecordBatch>;

// For Arrow calls made in a test body: record a failure instead of throwing.
template <class T>
T unwrap(arrow::Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.status().ToString();
  return std::move(result).ValueOrDie();
}

inline void check(const arrow::Status& status) { ASSERT_TRUE(status.ok()) << status.ToString(); }

// Marks a null cell in the value lists below.
inline constexpr std::nullopt_t null = std::nullopt;

// Any numeric Arrow type (arrow::Int8Type ... arrow::DoubleType, arrow::HalfFloatType).
template <class ArrowType>
ArrayPtr numbers(const std::vector<std::optional<typename ArrowType::c_type>>& values);

ArrayPtr u64s(const std::vector<std::optional<uint64_t>>& values);
ArrayPtr i64s(const std::vector<std::optional<int64_t>>& values);
ArrayPtr i32s(const std::vector<std::optional<int32_t>>& values);
ArrayPtr f64s(const std::vector<std::optional<double>>& values);
ArrayPtr bools(const std::vector<std::optional<bool>>& values);

// Builder is one of arrow::StringBuilder, LargeStringBuilder, StringViewBuilder, BinaryBuilder.
template <class Builder>
ArrayPtr strings(const std::vector<std::optional<std::string>>& values);

enum class StrLayout { kUtf8, kLargeUtf8, kUtf8View };

ArrayPtr strs(const std::vector<std::optional<std::string>>& values, StrLayout layout = StrLayout::kUtf8);
// Utf8View whose null slots hold views pointing far outside any buffer. Arrow only
// requires the views of valid slots to be sound, so readers must not look at null slots.
ArrayPtr view_strs_with_junk_nulls(const std::vector<std::optional<std::string>>& values);
// Dictionary(Int32, Utf8), one dictionary entry per distinct value.
ArrayPtr dict_strs(const std::vector<std::string>& values);

// A validity bitmap with bit i set where valid[i].
std::shared_ptr<arrow::Buffer> bitmap(const std::vector<bool>& valid);

// A list array over `values` with the given offsets (one more than the rows); row i is null
// where valid[i] is false, and an empty `valid` means no nulls. ListArrayT/Offset is
// arrow::ListArray/int32_t or arrow::LargeListArray/int64_t.
template <class ListArrayT = arrow::ListArray, class Offset = int32_t>
ArrayPtr lists(const std::vector<Offset>& offsets, const std::vector<bool>& valid, ArrayPtr values);

// A struct array with one field per name; nulls as in lists().
ArrayPtr structs(const std::vector<std::string>& names, const std::vector<ArrayPtr>& children,
                 const std::vector<bool>& valid = {});

struct Col {
  std::string name;
  ArrayPtr array;
};

// The row count is the first column's length; every column must have it.
BatchPtr batch(const std::vector<Col>& columns);
// A batch with no columns at all and `rows` rows.
BatchPtr empty_batch(int64_t rows);
// `b` with schema-level metadata {key: value}.
BatchPtr with_schema_metadata(const BatchPtr& b, const std::string& key, const std::string& value);

}  // namespace quorvin::testing
