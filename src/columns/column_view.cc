/*
 * Binds an Arrow array into a ColumnView of raw pointers and converts its cells to Values.
 * column_type_of and has_concrete_kind decide whether an array is readable. make_view then records
 * its validity bitmap, value buffer, offsets or string data, recursing into list elements and
 * struct fields. Reads go through view_value, which checks support and nullness first and then
 * dispatches on type to a fixed-width load, a string extraction or a recursive list or struct
 * conversion. String and list reads check offsets and views against buffer sizes and return
 * corrupt_array_error rather than read past them.
 */
#include "columns/column_view.h"

#include <algorithm>
#include <cstring>

#include <arrow/array.h>
#include <arrow/type.h>

#include "columns/type_name.h"

namespace quorvin {

// Maps Arrow type ids one to one onto ColumnType. Every other id, such as dictionaries, binaries
// or temporal types, yields nullopt, so make_view marks such arrays unsupported.
std::optional<ColumnType> column_type_of(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL: return ColumnType::Boolean;
    case arrow::Type::INT8: return ColumnType::Int8;
    case arrow::Type::INT16: return ColumnType::Int16;
    case arrow::Type::INT32: return ColumnType::Int32;
    case arrow::Type::INT64: return ColumnType::Int64;
    case arrow::Type::UINT8: return ColumnType::UInt8;
    case arrow::Type::UINT16: return ColumnType::UInt16;
    case arrow::Type::UINT32: return ColumnType::UInt32;
    case arrow::Type::UINT64: return ColumnType::UInt64;
    case arrow::Type::FLOAT: return ColumnType::Float32;
    case arrow::Type::DOUBLE: return ColumnType::Float64;
    case arrow::Type::STRING: return ColumnType::Utf8;
    case arrow::Type::LARGE_STRING: return ColumnType::LargeUtf8;
    case arrow::Type::STRING_VIEW: return ColumnType::Utf8View;
    case arrow::Type::LIST: return ColumnType::List;
    case arrow::Type::LARGE_LIST: return ColumnType::LargeList;
    case arrow::Type::STRUCT: return ColumnType::Struct;
    default: return std::nullopt;
  }
}

namespace {

// A dynamic_cast test, so it answers by the array object's class rather than by its type id.
template <class A>
bool is_a(const arrow::Array& array) {
  return dynamic_cast<const A*>(&array) != nullptr;
}

// Arrow's raw_values already points at row 0 of a sliced array, so callers index these bytes by
// row without adding the array offset.
template <class A>
const uint8_t* raw_bytes(const arrow::Array& array) {
  return reinterpret_cast<const uint8_t*>(static_cast<const A&>(array).raw_values());
}

// Only the fixed-width numeric types and Utf8View are read this way; any other type gives nullptr.
const uint8_t* fixed_values(const arrow::Array& array, ColumnType type) {
  switch (type) {
    case ColumnType::Int8: return raw_bytes<arrow::Int8Array>(array);
    case ColumnType::Int16: return raw_bytes<arrow::Int16Array>(array);
    case ColumnType::Int32: return raw_bytes<arrow::Int32Array>(array);
    case ColumnType::Int64: return raw_bytes<arrow::Int64Array>(array);
    case ColumnType::UInt8: return raw_bytes<arrow::UInt8Array>(array);
    case ColumnType::UInt16: return raw_bytes<arrow::UInt16Array>(array);
    case ColumnType::UInt32: return raw_bytes<arrow::UInt32Array>(array);
    case ColumnType::UInt64: return raw_bytes<arrow::UInt64Array>(array);
    case ColumnType::Float32: return raw_bytes<arrow::FloatArray>(array);
    case ColumnType::Float64: return raw_bytes<arrow::DoubleArray>(array);
    case ColumnType::Utf8View: return raw_bytes<arrow::StringViewArray>(array);
    default: return nullptr;
  }
}

// The offsets come from Arrow already adjusted to row 0, while data points at the start of the
// character buffer, because offsets hold absolute byte positions in it. A missing data buffer
// leaves data null and data_size 0, so any non-empty cell then fails the bounds check in
// offset_string.
template <class A>
void bind_strings(ColumnView& v, const arrow::Array& array) {
  const auto& strings = static_cast<const A&>(array);
  v.offsets = reinterpret_cast<const uint8_t*>(strings.raw_value_offsets());
  if (const auto& buf = strings.value_data()) {
    v.data = buf->data();
    v.data_size = buf->size();
  }
}

// In Arrow's view layout, validity sits at buffers[0] and the views at buffers[1], so the data
// buffers start at index 2. A null buffer is still pushed, as an empty ViewBuffer, so that each
// view's buffer_index keeps pointing at the right slot.
void bind_view_buffers(ColumnView& v, const arrow::Array& array) {
  const auto& buffers = array.data()->buffers;
  for (size_t i = 2; i < buffers.size(); ++i) {
    ViewBuffer b;
    if (buffers[i]) b = {buffers[i]->data(), buffers[i]->size()};
    v.view_buffers.push_back(b);
  }
}

// The child binds the whole element array, because list offsets index into it directly.
template <class A>
void bind_list(ColumnView& v, const arrow::Array& array) {
  const auto& list = static_cast<const A&>(array);
  v.offsets = reinterpret_cast<const uint8_t*>(list.raw_value_offsets());
  v.children.push_back(make_view(*list.values()));
}

// Taking the smaller of the schema's and the array's field counts keeps names and children the
// same length, which struct_value relies on when it pairs names[i] with children[i].
void bind_struct(ColumnView& v, const arrow::Array& array) {
  const auto& structs = static_cast<const arrow::StructArray&>(array);
  const int n = std::min(structs.struct_type()->num_fields(), structs.num_fields());
  for (int i = 0; i < n; ++i) {
    v.names.push_back(structs.struct_type()->field(i)->name());
    v.children.push_back(make_view(*structs.field(i)));
  }
}

}  // namespace

// make_view needs both a mapped type id and this class match before its static_casts to the
// concrete array class.
bool has_concrete_kind(const arrow::Array& array, ColumnType type) {
  switch (type) {
    case ColumnType::Boolean: return is_a<arrow::BooleanArray>(array);
    case ColumnType::Int8: return is_a<arrow::Int8Array>(array);
    case ColumnType::Int16: return is_a<arrow::Int16Array>(array);
    case ColumnType::Int32: return is_a<arrow::Int32Array>(array);
    case ColumnType::Int64: return is_a<arrow::Int64Array>(array);
    case ColumnType::UInt8: return is_a<arrow::UInt8Array>(array);
    case ColumnType::UInt16: return is_a<arrow::UInt16Array>(array);
    case ColumnType::UInt32: return is_a<arrow::UInt32Array>(array);
    case ColumnType::UInt64: return is_a<arrow::UInt64Array>(array);
    case ColumnType::Float32: return is_a<arrow::FloatArray>(array);
    case ColumnType::Float64: return is_a<arrow::DoubleArray>(array);
    case ColumnType::Utf8: return is_a<arrow::StringArray>(array);
    case ColumnType::LargeUtf8: return is_a<arrow::LargeStringArray>(array);
    case ColumnType::Utf8View: return is_a<arrow::StringViewArray>(array);
    case ColumnType::List: return is_a<arrow::ListArray>(array);
    case ColumnType::LargeList: return is_a<arrow::LargeListArray>(array);
    case ColumnType::Struct: return is_a<arrow::StructArray>(array);
  }
  // Reached only for a value outside the enumerators.
  return false;
}

ColumnView make_view(const arrow::Array& array) {
  ColumnView v;
  v.length = array.length();
  const std::optional<ColumnType> type = column_type_of(*array.type());
  if (!type || !has_concrete_kind(array, *type)) {
    v.supported = false;
    v.type_text = arrow_type_debug(*array.type());
    return v;
  }
  v.type = *type;
  v.offset = array.offset();
  v.validity = array.null_bitmap_data();
  switch (v.type) {
    case ColumnType::Boolean:
      if (const auto& bits = static_cast<const arrow::BooleanArray&>(array).values()) v.values = bits->data();
      break;
    case ColumnType::Utf8: bind_strings<arrow::StringArray>(v, array); break;
    case ColumnType::LargeUtf8: bind_strings<arrow::LargeStringArray>(v, array); break;
    case ColumnType::Utf8View:
      v.values = fixed_values(array, v.type);
      bind_view_buffers(v, array);
      break;
    case ColumnType::List: bind_list<arrow::ListArray>(v, array); break;
    case ColumnType::LargeList: bind_list<arrow::LargeListArray>(v, array); break;
    case ColumnType::Struct: bind_struct(v, array); break;
    default: v.values = fixed_values(array, v.type); break;
  }
  return v;
}

std::unexpected<Error> corrupt_array_error() {
  return internal_error("Arrow offsets or string views point outside their buffers");
}

namespace {

// Reads the row's offsets and checks them against data_size before slicing. With offsets {0,3,3,8}
// and data_size 8, row 1 is empty and row 2 is bytes 3 to 8; an end of 9 gives nullopt. The row
// must be below the array's length, since row + 1 is read too.
template <class O>
std::optional<std::string_view> offset_string(const ColumnView& v, int64_t row) noexcept {
  const O* offsets = reinterpret_cast<const O*>(v.offsets);
  const O start = offsets[row];
  const O end = offsets[row + 1];
  if (start < 0 || end < start || end > v.data_size) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(v.data) + start, static_cast<size_t>(end - start));
}

// A view holds its own bytes when is_inline says so. Otherwise buffer_index and offset locate them
// in view_buffers, and the index, the offset and the offset plus size are all checked before
// slicing. Widening the offset to int64 keeps offset + size from overflowing.
std::optional<std::string_view> view_string_cell(const ColumnView& v, int64_t row) noexcept {
  const auto& view = reinterpret_cast<const arrow::BinaryViewType::c_type*>(v.values)[row];
  const int32_t size = view.size();
  if (size < 0) return std::nullopt;
  if (view.is_inline()) {
    return std::string_view(reinterpret_cast<const char*>(view.inlined.data.data()), static_cast<size_t>(size));
  }
  const int32_t index = view.ref.buffer_index;
  const int32_t offset = view.ref.offset;
  if (index < 0 || static_cast<size_t>(index) >= v.view_buffers.size() || offset < 0) return std::nullopt;
  const ViewBuffer& buf = v.view_buffers[static_cast<size_t>(index)];
  if (int64_t{offset} + size > buf.size) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(buf.data) + offset, static_cast<size_t>(size));
}

// Offsets are widened to int64 and checked against the child's full length. Each item goes back
// through view_value, so nested lists, structs and null items convert at any depth.
template <class O>
Result<Value> list_value(const ColumnView& v, int64_t row) {
  const O* offsets = reinterpret_cast<const O*>(v.offsets);
  const int64_t start = offsets[row];
  const int64_t end = offsets[row + 1];
  const ColumnView& child = v.children.front();
  if (start < 0 || end < start || end > child.length) return corrupt_array_error();
  ValueList items;
  // An unsupported child fails on its first item; its length may be anything (a null
  // array of any length takes no bytes), so it must not size the reservation.
  if (child.supported) items.reserve(static_cast<size_t>(end - start));
  for (int64_t i = start; i < end; ++i) {
    QV_ASSIGN_OR_RETURN(Value item, view_value(child, i));
    items.push_back(std::move(item));
  }
  return Value::list(std::move(items));
}

// Every field reads the same row of its child. A null struct row has already been answered as Null
// by view_value, while a null child cell still yields a Null field.
Result<Value> struct_value(const ColumnView& v, int64_t row) {
  StructFields fields;
  fields.reserve(v.children.size());
  for (size_t i = 0; i < v.children.size(); ++i) {
    QV_ASSIGN_OR_RETURN(Value item, view_value(v.children[i], row));
    fields.push_back(StructField{v.names[i], std::move(item)});
  }
  return Value::struct_(std::move(fields));
}

// Gives corrupt_array_error when the offsets or the view leave their buffers.
Result<Value> string_value(const ColumnView& v, int64_t row) {
  const std::optional<std::string_view> text = view_string(v, row);
  if (!text) return corrupt_array_error();
  return Value::str(*text);
}

}  // namespace

// Dispatches by string layout; any type that is not a string gives nullopt.
std::optional<std::string_view> view_string(const ColumnView& v, int64_t row) noexcept {
  switch (v.type) {
    case ColumnType::Utf8: return offset_string<int32_t>(v, row);
    case ColumnType::LargeUtf8: return offset_string<int64_t>(v, row);
    case ColumnType::Utf8View: return view_string_cell(v, row);
    default: return std::nullopt;
  }
}

// Support is checked before nullness, so an unsupported view fails even on a null cell. Signed
// integers widen to i64, unsigned ones to u64, and both float widths to f64.
Result<Value> view_value(const ColumnView& v, int64_t row) {
  if (!v.supported) return make_error("unsupported list/struct value type: {}", v.type_text);
  if (view_is_null(v, row)) return Value();
  switch (v.type) {
    case ColumnType::Boolean: return Value::boolean(bitmap_bit(v.values, v.offset + row));
    case ColumnType::Int8: return Value::i64(view_fixed<int8_t>(v, row));
    case ColumnType::Int16: return Value::i64(view_fixed<int16_t>(v, row));
    case ColumnType::Int32: return Value::i64(view_fixed<int32_t>(v, row));
    case ColumnType::Int64: return Value::i64(view_fixed<int64_t>(v, row));
    case ColumnType::UInt8: return Value::u64(view_fixed<uint8_t>(v, row));
    case ColumnType::UInt16: return Value::u64(view_fixed<uint16_t>(v, row));
    case ColumnType::UInt32: return Value::u64(view_fixed<uint32_t>(v, row));
    case ColumnType::UInt64: return Value::u64(view_fixed<uint64_t>(v, row));
    case ColumnType::Float32: return Value::f64(view_fixed<float>(v, row));
    case ColumnType::Float64: return Value::f64(view_fixed<double>(v, row));
    case ColumnType::Utf8:
    case ColumnType::LargeUtf8:
    case ColumnType::Utf8View: return string_value(v, row);
    case ColumnType::List: return list_value<int32_t>(v, row);
    case ColumnType::LargeList: return list_value<int64_t>(v, row);
    case ColumnType::Struct: return struct_value(v, row);
  }
  // Reached only for a type value outside the enumerators.
  return internal_error("unknown column type");
}

}  // namespace quorvin
