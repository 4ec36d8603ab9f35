#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "columns/bitmap.h"
#include "common/result.h"

namespace arrow {
class Array;
class RecordBatch;
}  // namespace arrow

namespace quorvin {

// One cell of an integer payload column as an unsigned integer: absent when null; a
// negative signed value fails with "cannot read negative value {} as u64", a column of
// any non-integer type with "{} must be an integer column, got {}". `row` must be within
// the column.
Result<std::optional<uint64_t>> read_u64(const arrow::Array& column, int64_t row, std::string_view name);

// The same reading with the column bound once: its raw values and validity bitmap, so a
// record decoder pays an index and a bit test per cell.
class U64PayloadColumn {
 public:
  // The batch's first column named `alias`; "missing payload column {}" over the Arrow
  // error when there is none.
  static Result<U64PayloadColumn> bind(const arrow::RecordBatch& batch, std::string_view alias);

  Result<std::optional<uint64_t>> read(int64_t row) const {
    if (bitmap_null(validity_, row + offset_)) return std::nullopt;
    switch (width_) {
      case Width::kU8: return uint64_t{values_[row]};
      case Width::kU16: return uint64_t{reinterpret_cast<const uint16_t*>(values_)[row]};
      case Width::kU32: return uint64_t{reinterpret_cast<const uint32_t*>(values_)[row]};
      case Width::kU64: return reinterpret_cast<const uint64_t*>(values_)[row];
      case Width::kI8: return signed_cell(reinterpret_cast<const int8_t*>(values_)[row]);
      case Width::kI16: return signed_cell(reinterpret_cast<const int16_t*>(values_)[row]);
      case Width::kI32: return signed_cell(reinterpret_cast<const int32_t*>(values_)[row]);
      case Width::kI64: return signed_cell(reinterpret_cast<const int64_t*>(values_)[row]);
      case Width::kNotInteger: break;
    }
    return not_integer();
  }

 private:
  enum class Width : uint8_t { kU8, kU16, kU32, kU64, kI8, kI16, kI32, kI64, kNotInteger };

  static Result<std::optional<uint64_t>> signed_cell(int64_t value) {
    if (value < 0) return negative(value);
    return static_cast<uint64_t>(value);
  }
  [[gnu::cold]] static Result<std::optional<uint64_t>> negative(int64_t value);
  [[gnu::cold]] Result<std::optional<uint64_t>> not_integer() const;

  std::shared_ptr<arrow::Array> array_;
  std::string name_;
  const uint8_t* values_ = nullptr;  // row 0 of the column
  const uint8_t* validity_ = nullptr;
  int64_t offset_ = 0;
  Width width_ = Width::kNotInteger;
};

// The decoder of a record made of one unsigned column, read under the alias
// `Record::kAlias`; a null cell reads as 0.
template <class Record>
struct U64RecordDecoder {
  U64PayloadColumn column;

  static Result<U64RecordDecoder> bind(const arrow::RecordBatch& batch) {
    QV_ASSIGN_OR_RETURN(U64PayloadColumn bound, U64PayloadColumn::bind(batch, Record::kAlias));
    return U64RecordDecoder{std::move(bound)};
  }
  Result<Record> decode(int64_t row) const {
    QV_ASSIGN_OR_RETURN(const std::optional<uint64_t> value, column.read(row));
    return Record{value.value_or(0)};
  }
};

}  // namespace quorvin
