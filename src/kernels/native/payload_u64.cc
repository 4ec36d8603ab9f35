/*
 * Reads cells of Arrow integer arrays as unsigned 64-bit values, with nulls as absent values and
 * negative signed values as errors. read_u64 dispatches on the type for each call.
 * U64PayloadColumn::bind resolves the type and buffers once, so the inline read only indexes raw
 * memory. It keeps the array alive through a shared pointer that owns the buffers its raw pointers
 * address.
 */
#include "kernels/native/payload_u64.h"

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "columns/field.h"
#include "columns/type_name.h"
#include "common/quoted.h"

namespace quorvin {

namespace {

std::unexpected<Error> negative_error(int64_t value) { return make_error("cannot read negative value {} as u64", value); }

std::unexpected<Error> not_integer_error(std::string_view name, const arrow::DataType& type) {
  return make_error("{} must be an integer column, got {}", quorvin::quoted(name), arrow_type_debug(type));
}

template <class T>
Result<std::optional<uint64_t>> cell(const arrow::Array& column, int64_t row) {
  // GetValues applies the array's offset, so `row` is a logical row.
  const T value = column.data()->GetValues<T>(1)[row];
  // The negativity check is compiled only for signed types, where it is meaningful.
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) return negative_error(value);
  }
  return static_cast<uint64_t>(value);
}

}  // namespace

Result<std::optional<uint64_t>> read_u64(const arrow::Array& column, int64_t row, std::string_view name) {
  // The bounds check comes first so the null test never reads outside the validity bitmap.
  if (row < 0 || row >= column.length()) return internal_error("payload row within the column");
  if (column.IsNull(row)) return std::nullopt;
  switch (column.type_id()) {
    case arrow::Type::INT8: return cell<int8_t>(column, row);
    case arrow::Type::INT16: return cell<int16_t>(column, row);
    case arrow::Type::INT32: return cell<int32_t>(column, row);
    case arrow::Type::INT64: return cell<int64_t>(column, row);
    case arrow::Type::UINT8: return cell<uint8_t>(column, row);
    case arrow::Type::UINT16: return cell<uint16_t>(column, row);
    case arrow::Type::UINT32: return cell<uint32_t>(column, row);
    case arrow::Type::UINT64: return cell<uint64_t>(column, row);
    default: return not_integer_error(name, *column.type());
  }
}

Result<U64PayloadColumn> U64PayloadColumn::bind(const arrow::RecordBatch& batch, std::string_view alias) {
  std::shared_ptr<arrow::Array> array = arrow_util::first_column(batch, alias);
  if (!array) {
    return with_context(Result<U64PayloadColumn>(make_error("Missing the '{}' column", alias)),
                        format_message("missing payload column {}", quorvin::quoted(alias)));
  }
  U64PayloadColumn column;
  column.name_ = std::string(alias);
  const arrow::ArrayData& data = *array->data();
  column.offset_ = data.offset;
  // A bitmap address is kept only when there are nulls to test; read() indexes it with row +
  // offset_ because the pointer is not shifted.
  column.validity_ = array->null_count() == 0 || !data.buffers[0] ? nullptr : data.buffers[0]->data();
  switch (array->type_id()) {
    case arrow::Type::UINT8: column.width_ = Width::kU8; break;
    case arrow::Type::UINT16: column.width_ = Width::kU16; break;
    case arrow::Type::UINT32: column.width_ = Width::kU32; break;
    case arrow::Type::UINT64: column.width_ = Width::kU64; break;
    case arrow::Type::INT8: column.width_ = Width::kI8; break;
    case arrow::Type::INT16: column.width_ = Width::kI16; break;
    case arrow::Type::INT32: column.width_ = Width::kI32; break;
    case arrow::Type::INT64: column.width_ = Width::kI64; break;
    // Binding succeeds for a non-integer column; the type error is raised by each read instead.
    default: column.width_ = Width::kNotInteger; break;
  }
  if (column.width_ != Width::kNotInteger) {
    // Checks the buffers against the declared layout without scanning the data, so a
    // read never indexes past a buffer the array claims to have.
    if (!array->Validate().ok()) return make_error("column {} does not match its Arrow type", quorvin::quoted(alias));
    const int bytes = array->type()->byte_width();
    // values_ is advanced past the array offset so read() indexes by logical row; for example,
    // offset 3 of an int32 column starts 12 bytes into the buffer.
    if (data.buffers.size() > 1 && data.buffers[1]) column.values_ = data.buffers[1]->data() + data.offset * bytes;
  }
  // Owning the array keeps values_ and validity_ pointing at live buffers.
  column.array_ = std::move(array);
  return column;
}

// The error paths are out of line, which keeps the inline read small.
Result<std::optional<uint64_t>> U64PayloadColumn::negative(int64_t value) { return negative_error(value); }

Result<std::optional<uint64_t>> U64PayloadColumn::not_integer() const { return not_integer_error(name_, *array_->type()); }

}  // namespace quorvin
