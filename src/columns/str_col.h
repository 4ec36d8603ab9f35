#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "columns/bitmap.h"

namespace arrow {
class Array;
class DataType;
}  // namespace arrow

namespace quorvin {

// A read-only view of a string column in any of Arrow's three layouts (Utf8, LargeUtf8,
// Utf8View). Reading a row is a bit test and an offset lookup; the column stays alive
// as long as the view does.
class StrCol {
 public:
  // Whether `type` is one of the three string layouts.
  static bool is_string_type(const arrow::DataType& type);
  // `array` must have a string type (checked by the caller).
  explicit StrCol(std::shared_ptr<arrow::Array> array);

  int64_t length() const { return length_; }
  bool is_null(int64_t row) const { return bitmap_null(validity_, row + offset_); }
  // The row's string; the caller has ruled out null.
  std::string_view view(int64_t row) const {
    if (layout_ == Layout::kUtf8) {
      const int32_t begin = offsets32_[row];
      return {reinterpret_cast<const char*>(data_) + begin, static_cast<size_t>(offsets32_[row + 1] - begin)};
    }
    return view_slow(row);
  }
  // Two-step prefetch of a row's bytes for batched random lookups: first the offsets,
  // then (once those are cached) the data.
  void prefetch(int64_t row) const {
    if (offsets32_) __builtin_prefetch(offsets32_ + row);
    else if (offsets64_) __builtin_prefetch(offsets64_ + row);
  }
  void prefetch_data(int64_t row) const {
    if (offsets32_) __builtin_prefetch(data_ + offsets32_[row]);
    else if (offsets64_) __builtin_prefetch(data_ + offsets64_[row]);
  }
  std::optional<std::string_view> value(int64_t row) const {
    if (is_null(row)) return std::nullopt;
    return view(row);
  }
  int64_t null_count() const;
  bool has_nulls() const { return validity_ != nullptr; }
  std::string_view key(int64_t row) const { return view(row); }
  const std::shared_ptr<arrow::Array>& array() const { return array_; }

 private:
  std::string_view view_slow(int64_t row) const;

  enum class Layout : uint8_t { kUtf8, kLargeUtf8, kView };
  std::shared_ptr<arrow::Array> array_;
  Layout layout_ = Layout::kUtf8;
  int64_t length_ = 0;
  int64_t offset_ = 0;
  const uint8_t* validity_ = nullptr;
  const int32_t* offsets32_ = nullptr;
  const int64_t* offsets64_ = nullptr;
  const uint8_t* data_ = nullptr;
};

}  // namespace quorvin
