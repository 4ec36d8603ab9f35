#pragma once

#include <cstdint>
#include <memory>

#include "columns/bitmap.h"

namespace arrow {
class Array;
}

namespace quorvin {

// A read-only view of a UInt64 column: raw values plus the validity bitmap.
class U64Col {
 public:
  // `array` must be a UInt64Array (checked by the caller).
  explicit U64Col(std::shared_ptr<arrow::Array> array);

  int64_t length() const { return length_; }
  bool has_nulls() const { return validity_ != nullptr; }
  bool is_null(int64_t row) const { return bitmap_null(validity_, row + offset_); }
  uint64_t key(int64_t row) const { return values_[row]; }
  void prefetch(int64_t row) const { __builtin_prefetch(values_ + row); }
  const uint64_t* values() const { return values_; }
  const std::shared_ptr<arrow::Array>& array() const { return array_; }

 private:
  std::shared_ptr<arrow::Array> array_;
  int64_t length_ = 0;
  int64_t offset_ = 0;
  const uint8_t* validity_ = nullptr;
  const uint64_t* values_ = nullptr;
};

}  // namespace quorvin
