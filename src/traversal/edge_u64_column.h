#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// An edge payload column read as unsigned integers, bound once per search: reading a
// cell is an index, a bit test and a switch that always goes the same way, with exactly
// the results and messages of EdgeCtx::edge_u64 (which looks the column up, copies its
// reader and builds a Value per call). Cheap to copy; safe to read from many threads.
class EdgeU64Column {
 public:
  // The binding errors of the column readers ("column {} is missing", ...).
  static Result<EdgeU64Column> bind(const arrow::RecordBatch& table, std::string_view column);

  Result<std::optional<uint64_t>> read(uint32_t row) const {
    if (row >= length_) return row_outside();
    if (validity_ != nullptr && !((validity_[(row + offset_) >> 3] >> ((row + offset_) & 7)) & 1)) {
      return std::nullopt;
    }
    switch (kind_) {
      case Kind::kU8: return uint64_t{values_[row]};
      case Kind::kU16: return uint64_t{reinterpret_cast<const uint16_t*>(values_)[row]};
      case Kind::kU32: return uint64_t{reinterpret_cast<const uint32_t*>(values_)[row]};
      case Kind::kU64: return reinterpret_cast<const uint64_t*>(values_)[row];
      case Kind::kI8: return from_signed(reinterpret_cast<const int8_t*>(values_)[row]);
      case Kind::kI16: return from_signed(reinterpret_cast<const int16_t*>(values_)[row]);
      case Kind::kI32: return from_signed(reinterpret_cast<const int32_t*>(values_)[row]);
      case Kind::kI64: return from_signed(reinterpret_cast<const int64_t*>(values_)[row]);
      case Kind::kF32: return from_double(reinterpret_cast<const float*>(values_)[row]);
      case Kind::kF64: return from_double(reinterpret_cast<const double*>(values_)[row]);
      case Kind::kOther: break;
    }
    return read_value(row);
  }

 private:
  enum class Kind : uint8_t { kU8, kU16, kU32, kU64, kI8, kI16, kI32, kI64, kF32, kF64, kOther };
  struct Reader;

  static Result<std::optional<uint64_t>> from_signed(int64_t value) {
    if (value < 0) return negative(value);
    return static_cast<uint64_t>(value);
  }
  static Result<std::optional<uint64_t>> from_double(double value) {
    // 2^64 is the first double past the range; every double below it converts exactly.
    if (value >= 0 && value < 18446744073709551616.0 && value == std::trunc(value)) return static_cast<uint64_t>(value);
    return lossy(value);
  }
  [[gnu::cold]] static Result<std::optional<uint64_t>> negative(int64_t value);
  [[gnu::cold]] static Result<std::optional<uint64_t>> lossy(double value);
  [[gnu::cold]] static Result<std::optional<uint64_t>> row_outside();
  // Cells of the remaining kinds go through the general reader and value conversion.
  Result<std::optional<uint64_t>> read_value(uint32_t row) const;

  std::shared_ptr<const Reader> reader_;  // keeps the buffers alive
  const uint8_t* values_ = nullptr;       // row 0 of a fixed-width column
  const uint8_t* validity_ = nullptr;
  int64_t offset_ = 0;
  uint64_t length_ = 0;
  Kind kind_ = Kind::kOther;
};

}  // namespace quorvin
