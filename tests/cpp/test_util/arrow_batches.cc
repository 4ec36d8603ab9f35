/*
 * Test helpers that turn plain C++ vectors into Arrow arrays and record batches, where an empty
 * optional becomes a null entry. Every Arrow status or result passes through ok_or_throw, so a
 * helper either returns a value or throws std::runtime_error, and misuse such as a batch without
 * columns or with columns of unequal length throws std::logic_error. The numeric, boolean and
 * string helpers share one append loop. List, struct and dictionary arrays are assembled from
 * those arrays plus an optional validity bitmap. batch() and the junk-view helper run ValidateFull
 * before they return.
 */
#include "test_util/arrow_batches.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <type_traits>

#include <arrow/api.h>
#include <arrow/util/bit_util.h>
#include <arrow/util/key_value_metadata.h>

namespace quorvin::testing {

namespace {

// On success the value is moved out of the result; on failure the Arrow status text becomes the
// exception message.
template <class T>
T ok_or_throw(arrow::Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.status().ToString());
  return std::move(result).ValueOrDie();
}

void ok_or_throw(const arrow::Status& status) {
  if (!status.ok()) throw std::runtime_error(status.ToString());
}

// Appends each present value, or a null for an empty optional, in order, then finishes the
// builder. It works for any builder whose Append takes T.
template <class Builder, class T>
ArrayPtr build(Builder& builder, const std::vector<std::optional<T>>& values) {
  for (const auto& v : values) {
    if (v) {
      ok_or_throw(builder.Append(*v));
    } else {
      ok_or_throw(builder.AppendNull());
    }
  }
  return ok_or_throw(builder.Finish());
}

// An empty `valid` means no validity buffer, which Arrow reads as every entry being valid.
std::shared_ptr<arrow::Buffer> bitmap_or_none(const std::vector<bool>& valid) {
  return valid.empty() ? nullptr : bitmap(valid);
}

}  // namespace

// Numeric arrays of any Arrow type, produced through the shared append loop; the explicit
// instantiations below emit the element types this file compiles.
template <class ArrowType>
ArrayPtr numbers(const std::vector<std::optional<typename ArrowType::c_type>>& values) {
  arrow::NumericBuilder<ArrowType> builder;
  return build(builder, values);
}

template ArrayPtr numbers<arrow::Int8Type>(const std::vector<std::optional<int8_t>>&);
template ArrayPtr numbers<arrow::Int16Type>(const std::vector<std::optional<int16_t>>&);
template ArrayPtr numbers<arrow::Int32Type>(const std::vector<std::optional<int32_t>>&);
template ArrayPtr numbers<arrow::Int64Type>(const std::vector<std::optional<int64_t>>&);
template ArrayPtr numbers<arrow::UInt8Type>(const std::vector<std::optional<uint8_t>>&);
template ArrayPtr numbers<arrow::UInt16Type>(const std::vector<std::optional<uint16_t>>&);
template ArrayPtr numbers<arrow::UInt32Type>(const std::vector<std::optional<uint32_t>>&);
template ArrayPtr numbers<arrow::UInt64Type>(const std::vector<std::optional<uint64_t>>&);
template ArrayPtr numbers<arrow::HalfFloatType>(const std::vector<std::optional<arrow::HalfFloatType::c_type>>&);
template ArrayPtr numbers<arrow::FloatType>(const std::vector<std::optional<float>>&);
template ArrayPtr numbers<arrow::DoubleType>(const std::vector<std::optional<double>>&);

// Shorthands for the element types the tests use most.
ArrayPtr u64s(const std::vector<std::optional<uint64_t>>& values) { return numbers<arrow::UInt64Type>(values); }
ArrayPtr i64s(const std::vector<std::optional<int64_t>>& values) { return numbers<arrow::Int64Type>(values); }
ArrayPtr i32s(const std::vector<std::optional<int32_t>>& values) { return numbers<arrow::Int32Type>(values); }
ArrayPtr f64s(const std::vector<std::optional<double>>& values) { return numbers<arrow::DoubleType>(values); }

ArrayPtr bools(const std::vector<std::optional<bool>>& values) {
  arrow::BooleanBuilder builder;
  return build(builder, values);
}

template <class Builder>
ArrayPtr strings(const std::vector<std::optional<std::string>>& values) {
  Builder builder;
  return build(builder, values);
}

template ArrayPtr strings<arrow::StringBuilder>(const std::vector<std::optional<std::string>>&);
template ArrayPtr strings<arrow::LargeStringBuilder>(const std::vector<std::optional<std::string>>&);
template ArrayPtr strings<arrow::StringViewBuilder>(const std::vector<std::optional<std::string>>&);
template ArrayPtr strings<arrow::BinaryBuilder>(const std::vector<std::optional<std::string>>&);

// Picks the builder for the requested string layout.
ArrayPtr strs(const std::vector<std::optional<std::string>>& values, StrLayout layout) {
  switch (layout) {
    case StrLayout::kUtf8: return strings<arrow::StringBuilder>(values);
    case StrLayout::kLargeUtf8: return strings<arrow::LargeStringBuilder>(values);
    case StrLayout::kUtf8View: return strings<arrow::StringViewBuilder>(values);
  }
  // Reached only for a layout value outside the enum.
  throw std::logic_error("unknown string layout");
}

// Allocates a zeroed bitmap and sets bit i for each true entry, so {true, false, true} sets bits 0
// and 2.
std::shared_ptr<arrow::Buffer> bitmap(const std::vector<bool>& valid) {
  auto buf = ok_or_throw(arrow::AllocateEmptyBitmap(static_cast<int64_t>(valid.size())));
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i]) arrow::bit_util::SetBit(buf->mutable_data(), static_cast<int64_t>(i));
  }
  return buf;
}

// Offsets mark list boundaries into `values`: offsets {0, 2, 3} make the lists [v0, v1] and [v2].
// Four-byte offsets select Int32, any other width Int64.
template <class ListArrayT, class Offset>
ArrayPtr lists(const std::vector<Offset>& offsets, const std::vector<bool>& valid, ArrayPtr values) {
  using OffsetType = std::conditional_t<sizeof(Offset) == 4, arrow::Int32Type, arrow::Int64Type>;
  const auto offsets_array = numbers<OffsetType>({offsets.begin(), offsets.end()});
  return ok_or_throw(
      ListArrayT::FromArrays(*offsets_array, *values, arrow::default_memory_pool(), bitmap_or_none(valid)));
}

template ArrayPtr lists<arrow::ListArray, int32_t>(const std::vector<int32_t>&, const std::vector<bool>&, ArrayPtr);
template ArrayPtr lists<arrow::LargeListArray, int64_t>(const std::vector<int64_t>&, const std::vector<bool>&,
                                                        ArrayPtr);

// Children and names are paired by position; an empty `valid` leaves every struct row valid.
ArrayPtr structs(const std::vector<std::string>& names, const std::vector<ArrayPtr>& children,
                 const std::vector<bool>& valid) {
  return ok_or_throw(arrow::StructArray::Make(children, names, bitmap_or_none(valid)));
}

// Builds a valid view array, then rewrites the views of the null slots so that their size, buffer
// index and offset point nowhere. The views of present strings are left untouched.
ArrayPtr view_strs_with_junk_nulls(const std::vector<std::optional<std::string>>& values) {
  const auto clean = strs(values, StrLayout::kUtf8View);
  auto data = clean->data()->Copy();
  // ArrayData::Copy shares its buffers, so the views are copied into a new buffer first; editing
  // them in place would also change `clean`.
  auto views = ok_or_throw(arrow::AllocateBuffer(data->buffers[1]->size()));
  std::memcpy(views->mutable_data(), data->buffers[1]->data(), data->buffers[1]->size());
  auto* view = reinterpret_cast<arrow::BinaryViewType::c_type*>(views->mutable_data());
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i]) continue;
    view[i].ref.size = 1000;
    std::memcpy(view[i].ref.prefix.data(), "junk", 4);
    view[i].ref.buffer_index = 99;
    view[i].ref.offset = 1 << 30;
  }
  data->buffers[1] = std::move(views);
  auto array = arrow::MakeArray(data);
  // The edited array must still pass full validation, or the helper throws.
  ok_or_throw(array->ValidateFull());
  return array;
}

// Codes are assigned in first-seen order, so {"b", "a", "b"} gives the dictionary ["b", "a"] and
// the indices [0, 1, 0]. No entry is ever null.
ArrayPtr dict_strs(const std::vector<std::string>& values) {
  std::map<std::string, int32_t> codes;
  std::vector<std::optional<std::string>> dictionary;
  std::vector<std::optional<int32_t>> indices;
  for (const auto& v : values) {
    auto [it, fresh] = codes.emplace(v, static_cast<int32_t>(dictionary.size()));
    if (fresh) dictionary.push_back(v);
    indices.push_back(it->second);
  }
  return ok_or_throw(arrow::DictionaryArray::FromArrays(arrow::dictionary(arrow::int32(), arrow::utf8()),
                                                        i32s(indices), strs(dictionary)));
}

// Takes the row count from the first column, requires every column to match it, and validates the
// finished batch.
BatchPtr batch(const std::vector<Col>& columns) {
  if (columns.empty()) throw std::logic_error("batch() needs a column; use empty_batch()");
  arrow::FieldVector fields;
  std::vector<ArrayPtr> arrays;
  for (const auto& c : columns) {
    if (c.array->length() != columns.front().array->length()) {
      throw std::logic_error("column '" + c.name + "' has a different length");
    }
    fields.push_back(arrow::field(c.name, c.array->type()));
    arrays.push_back(c.array);
  }
  auto b = arrow::RecordBatch::Make(arrow::schema(fields), columns.front().array->length(), arrays);
  ok_or_throw(b->ValidateFull());
  return b;
}

// A batch with no columns that still reports the given row count.
BatchPtr empty_batch(int64_t rows) {
  return arrow::RecordBatch::Make(arrow::schema(arrow::FieldVector{}), rows, std::vector<ArrayPtr>{});
}

// Replaces the schema metadata with this single key-value pair, returning a new batch.
BatchPtr with_schema_metadata(const BatchPtr& b, const std::string& key, const std::string& value) {
  return b->ReplaceSchemaMetadata(arrow::key_value_metadata({key}, {value}));
}

}  // namespace quorvin::testing
