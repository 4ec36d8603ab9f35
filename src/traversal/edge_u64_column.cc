/*
 * Binds an edge payload column so that cells can be read as unsigned integers without building
 * Values. For fixed-width types it keeps raw pointers to the value and validity buffers. The cold
 * paths send rejected values and all other column types through `as_u64`, so the messages stay the
 * same as the general path.
 */
#include "traversal/edge_u64_column.h"

#include <arrow/array.h>
#include <arrow/record_batch.h>

#include "columns/column_reader.h"
#include "traversal/edge_ctx.h"

namespace quorvin {

struct EdgeU64Column::Reader {
  ColumnReader column;
};

namespace {

// The fixed-width kinds read straight from their buffer.
std::optional<int> fixed_kind(ColumnType type) {
  using T = ColumnType;
  switch (type) {
    // The numbers follow the order of `Kind`, kU8 through kF64, because `bind` casts them straight
    // to it.
    case T::UInt8: return 0;
    case T::UInt16: return 1;
    case T::UInt32: return 2;
    case T::UInt64: return 3;
    case T::Int8: return 4;
    case T::Int16: return 5;
    case T::Int32: return 6;
    case T::Int64: return 7;
    case T::Float32: return 8;
    case T::Float64: return 9;
    default: return std::nullopt;
  }
}

}  // namespace

Result<EdgeU64Column> EdgeU64Column::bind(const arrow::RecordBatch& table, std::string_view column) {
  QV_ASSIGN_OR_RETURN(ColumnReader reader, ColumnReader::bind(table, column));
  EdgeU64Column out;
  const arrow::ArrayData& data = *reader.array()->data();
  out.length_ = static_cast<uint64_t>(data.length);
  out.offset_ = data.offset;
  // With no nulls the bitmap is not kept, so `read` skips the bit test.
  out.validity_ = reader.array()->null_count() == 0 || !data.buffers[0] ? nullptr : data.buffers[0]->data();
  if (const auto kind = fixed_kind(reader.type()); kind && data.buffers.size() > 1 && data.buffers[1]) {
    out.kind_ = static_cast<Kind>(*kind);
    // The array offset is applied to the value pointer here, so `read` indexes by row. The
    // validity bitmap is left unshifted, which is why `read` adds `offset_` to the row there.
    out.values_ = data.buffers[1]->data() + data.offset * reader.array()->type()->byte_width();
  }
  // The reader holds the array, which keeps both buffers alive for every copy of the column.
  out.reader_ = std::make_shared<const Reader>(Reader{std::move(reader)});
  return out;
}

Result<std::optional<uint64_t>> EdgeU64Column::negative(int64_t value) {
  return as_u64(Value::i64(value));
}

Result<std::optional<uint64_t>> EdgeU64Column::lossy(double value) { return as_u64(Value::f64(value)); }

Result<std::optional<uint64_t>> EdgeU64Column::row_outside() { return internal_error("column row out of range"); }

Result<std::optional<uint64_t>> EdgeU64Column::read_value(uint32_t row) const {
  QV_ASSIGN_OR_RETURN(Value cell, reader_->column.value(row));
  return as_u64(std::move(cell));
}

}  // namespace quorvin
