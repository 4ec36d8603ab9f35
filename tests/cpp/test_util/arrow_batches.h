#pragma once

// Terse construction of Arrow arrays and record batches for tests:
//   batch({{"id", u64s({0, 1, null})}, {"name", strs({"a", "b", "c"}, StrLayout::kView)}})

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arrow {
class Array;
class RecordBatch;
}  // namespace arrow

namespace quorvin::testing {

using ArrayPtr = std::shared_ptr<arrow::Array>;
using BatchPtr = std::shared_ptr<arrow::RecordBatch>;

// Marks a null cell in the value lists below.
inline constexpr std::nullopt_t null = std::nullopt;

enum class StrLayout { kUtf8, kLargeUtf8, kUtf8View };

ArrayPtr u64s(const std::vector<std::optional<uint64_t>>& values);
ArrayPtr i64s(const std::vector<std::optional<int64_t>>& values);
ArrayPtr i32s(const std::vector<std::optional<int32_t>>& values);
ArrayPtr f64s(const std::vector<std::optional<double>>& values);
ArrayPtr bools(const std::vector<std::optional<bool>>& values);
ArrayPtr strs(const std::vector<std::optional<std::string>>& values, StrLayout layout = StrLayout::kUtf8);
// Utf8View whose null slots hold views pointing far outside any buffer. Arrow only
// requires the views of valid slots to be sound, so readers must not look at null slots.
ArrayPtr view_strs_with_junk_nulls(const std::vector<std::optional<std::string>>& values);
// Dictionary(Int32, Utf8), one dictionary entry per distinct value.
ArrayPtr dict_strs(const std::vector<std::string>& values);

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
