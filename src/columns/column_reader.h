#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <arrow/type_fwd.h>

#include "common/result.h"
#include "value/compare_op.h"
#include "value/value.h"

namespace quorvin {

// The Arrow types a kernel can read, one reader kind each.
enum class ColumnType : uint8_t {
  Boolean,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float32,
  Float64,
  Utf8,
  LargeUtf8,
  Utf8View,
  List,
  LargeList,
  Struct,
};

struct ColumnView;

// A typed reader over one Arrow payload column. Binding resolves the column by name and
// takes the raw value buffers, offsets and validity bitmap once (down through nested
// lists and structs), so reading a cell is an index and a bit test. A reader is cheap to
// copy (one shared reference) and may be read from many threads at once; it keeps the
// column's buffers alive.
class ColumnReader {
 public:
  // The first column named exactly `name`. Fails with "column {} is missing",
  // "unsupported DSL column type for {}: {}" or "column {} does not match its Arrow type".
  static Result<ColumnReader> bind(const arrow::RecordBatch& batch, std::string_view name);
  // A reader over a column array that is already at hand; `name` only fills messages.
  static Result<ColumnReader> bind_array(std::shared_ptr<arrow::Array> array, std::string_view name);

  ColumnType type() const noexcept;
  int64_t length() const noexcept;
  const std::shared_ptr<arrow::Array>& array() const noexcept;

  // Whether the cell is null; row < length().
  bool is_null(int64_t row) const noexcept;
  // The cell as a Value; a null cell is Null. Strings are copied into a new buffer, lists
  // and structs are converted to any depth. A row outside the column is an internal error.
  Result<Value> value(int64_t row) const;
  // `cell op literal` (or `literal op cell` when reversed) straight from the raw cell,
  // without building a Value. Always the answer compare_values would give for
  // value(row); list and struct columns answer Declined.
  Result<FastCompare> eval_scalar_literal(int64_t row, CompareOp op, const Value& literal,
                                          bool reversed) const;

 private:
  explicit ColumnReader(std::shared_ptr<const ColumnView> view) noexcept;

  std::shared_ptr<const ColumnView> view_;
};

// One Value per element of any Arrow array, in order.
Result<ValueList> array_to_values(const arrow::Array& array);
// One element of any Arrow array, converted as ColumnReader::value converts a cell. An
// unsupported array kind fails with "unsupported list/struct value type: {}".
Result<Value> array_row_to_value(const arrow::Array& array, int64_t row);
// One row of a struct array as a Struct of (child name, value) in schema order.
Result<Value> struct_row_to_value(const arrow::StructArray& array, int64_t row);

// Decodes a list literal sent as the bytes of an Arrow IPC stream: every row of the one
// column of its first batch, as one List. The bytes are untrusted: anything malformed is
// reported as an error, never read past.
Result<Value> ipc_list_literal_to_value(std::span<const uint8_t> bytes);

}  // namespace quorvin
