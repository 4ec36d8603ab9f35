#pragma once

// The raw, bound form of one Arrow array, shared by the column readers and the generic
// cell conversion. Internal to the readers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "columns/bitmap.h"
#include "columns/column_reader.h"
#include "common/result.h"
#include "value/value.h"

namespace quorvin {

struct ViewBuffer {
  const uint8_t* data = nullptr;
  int64_t size = 0;
};

// Pointers are taken once from the array. Nested
// arrays are bound the same way, to any depth: a list keeps its element array as its one
// child, a struct one child per field. An array of a kind no reader exists for binds as
// unsupported and fails only when a cell of it is read.
struct ColumnView {
  ColumnType type = ColumnType::Boolean;
  bool supported = true;
  std::string type_text;  // the debug form of an unsupported type
  std::shared_ptr<arrow::Array> array;  // set on a column's view only: keeps every buffer alive
  int64_t length = 0;
  int64_t offset = 0;                // bit position of row 0 in `validity` and boolean `values`
  const uint8_t* validity = nullptr;  // null when every cell is valid
  const uint8_t* values = nullptr;    // fixed-width values, string views or bits of row 0
  const uint8_t* offsets = nullptr;   // int32 or int64 offsets of row 0
  const uint8_t* data = nullptr;      // string bytes of Utf8 and LargeUtf8
  int64_t data_size = 0;
  std::vector<ViewBuffer> view_buffers;  // Utf8View data buffers
  std::vector<ColumnView> children;
  std::vector<std::string> names;  // struct field names, one per child
};

// The reader kind of an Arrow type, or nothing when kernels cannot read it.
std::optional<ColumnType> column_type_of(const arrow::DataType& type);
// Whether the array object is the concrete array class its type calls for.
bool has_concrete_kind(const arrow::Array& array, ColumnType type);
// Binds an array of any kind; never fails (unsupported kinds bind as unsupported). The
// view's pointers stay valid while `array` (which owns its children's buffers) lives.
ColumnView make_view(const arrow::Array& array);

inline bool view_is_null(const ColumnView& v, int64_t row) noexcept { return bitmap_null(v.validity, v.offset + row); }

template <class T>
inline T view_fixed(const ColumnView& v, int64_t row) noexcept {
  return reinterpret_cast<const T*>(v.values)[row];
}

// The bytes of a string cell of a valid row, or nothing when the array's offsets or views
// point outside its buffers.
std::optional<std::string_view> view_string(const ColumnView& v, int64_t row) noexcept;

// A valid row of a supported view, or an unsupported view's error.
Result<Value> view_value(const ColumnView& v, int64_t row);

// The error for offsets or string views that leave their buffers.
std::unexpected<Error> corrupt_array_error();

}  // namespace quorvin
