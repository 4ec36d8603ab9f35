/*
 * Binds an Arrow column to a reader that answers per-row null checks, value reads and fast
 * comparisons against a literal. `bind` finds the column by name; `bind_array` rejects unsupported
 * types, arrays whose concrete class disagrees with the type, and arrays that fail `Validate`. It
 * then builds one shared `ColumnView` that keeps the array alive. `eval_scalar_literal` checks the
 * row range, handles nulls, then compares according to the cell kind. It answers Declined for
 * lists, structs and unlisted kinds. The free functions at the end convert whole arrays or single
 * rows to values through `make_view`, without the binding checks.
 */
#include "columns/column_reader.h"

#include <cmath>
#include <utility>

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "columns/column_view.h"
#include "columns/type_name.h"
#include "common/quoted.h"

namespace quorvin {

namespace {

// Error paths stay out of line so the per-row comparison inlines into one small function.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> row_out_of_range() {
  return internal_error("column row out of range");
}

}  // namespace

ColumnReader::ColumnReader(std::shared_ptr<const ColumnView> view) noexcept : view_(std::move(view)) {}

Result<ColumnReader> ColumnReader::bind(const arrow::RecordBatch& batch, std::string_view name) {
  const auto& fields = batch.schema()->fields();
  // Fields are scanned in schema order, so with duplicate names the first column wins.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->name() == name) return bind_array(batch.column(static_cast<int>(i)), name);
  }
  return make_error("column {} is missing", quoted(name));
}

Result<ColumnReader> ColumnReader::bind_array(std::shared_ptr<arrow::Array> array, std::string_view name) {
  if (!array) return make_error("column {} is missing", quoted(name));
  const std::optional<ColumnType> type = column_type_of(*array->type());
  if (!type) return make_error("unsupported DSL column type for {}: {}", quoted(name), arrow_type_debug(*array->type()));
  // Validate() checks the buffers against the declared layout without scanning the
  // data, so later reads never index past a buffer the array claims to have.
  if (!has_concrete_kind(*array, *type) || !array->Validate().ok()) {
    return make_error("column {} does not match its Arrow type", quoted(name));
  }
  // The view is built first, and then the array is moved into it, so the buffers live as long as
  // the view. Reader copies share that one view through the shared pointer.
  auto view = std::make_shared<ColumnView>(make_view(*array));
  view->array = std::move(array);
  return ColumnReader(std::move(view));
}

ColumnType ColumnReader::type() const noexcept { return view_->type; }
int64_t ColumnReader::length() const noexcept { return view_->length; }
const std::shared_ptr<arrow::Array>& ColumnReader::array() const noexcept { return view_->array; }

// No range check here; callers must pass a row in [0, length).
bool ColumnReader::is_null(int64_t row) const noexcept { return view_is_null(*view_, row); }

Result<Value> ColumnReader::value(int64_t row) const {
  if (row < 0 || row >= view_->length) return row_out_of_range();
  return view_value(*view_, row);
}

namespace {

FastCompare null_answer(CompareOp op, bool both_null) {
  switch (op) {
    // Only equality and inequality have a boolean answer with nulls. For example, null == 5 gives
    // False, null == null gives True and null < 5 gives Null.
    case CompareOp::Eq: return fast_bool(both_null);
    case CompareOp::NotEq: return fast_bool(!both_null);
    default: return FastCompare::Null;
  }
}

// Kinds that never compare: equal is false, not equal true, orderings fail.
Result<FastCompare> mismatch_answer(CompareOp op) {
  if (op == CompareOp::Eq) return FastCompare::False;
  if (op == CompareOp::NotEq) return FastCompare::True;
  // Orderings between different kinds become the cannot-compare error.
  return cannot_compare();
}

// cell op literal, or literal op cell when reversed, for two values of one ordered kind.
// The caller has dealt with NaN: every pair here is comparable.
template <class T>
[[gnu::always_inline]] inline FastCompare ordered_answer(CompareOp op, const T& cell, const T& literal, bool reversed) {
  const T& left = reversed ? literal : cell;
  const T& right = reversed ? cell : literal;
  switch (op) {
    case CompareOp::Eq: return fast_bool(left == right);
    case CompareOp::NotEq: return fast_bool(!(left == right));
    case CompareOp::Lt: return fast_bool(left < right);
    // Every operator is built from `==` and `<` alone, with operands swapped or negated, so `T`
    // needs only those two operators.
    case CompareOp::LtEq: return fast_bool(!(right < left));
    case CompareOp::Gt: return fast_bool(right < left);
    case CompareOp::GtEq: return fast_bool(!(left < right));
  }
  // Reached only for an operator value outside the six enumerators.
  return FastCompare::Declined;
}

[[gnu::always_inline]] inline Result<FastCompare> numeric_answer(CompareOp op, double cell, const Value& literal, bool reversed) {
  if (!literal.is_numeric()) [[unlikely]] return mismatch_answer(op);
  const double lit = literal.numeric_as_f64();
  // The cell is already a double. An empty answer from `compare_numbers` becomes a cannot-compare
  // error rather than a boolean.
  const std::optional<bool> answer = reversed ? compare_numbers(op, lit, cell) : compare_numbers(op, cell, lit);
  if (!answer) [[unlikely]] return cannot_compare();
  return fast_bool(*answer);
}

Result<FastCompare> string_answer(CompareOp op, const ColumnView& v, int64_t row, const Value& literal,
                                  bool reversed) {
  if (!literal.is_str()) return mismatch_answer(op);
  const std::optional<std::string_view> cell = view_string(v, row);
  // An empty result means the string could not be read from the buffers, which is reported as a
  // corrupt array.
  if (!cell) return corrupt_array_error();
  return ordered_answer(op, *cell, literal.str_value(), reversed);
}

template <class T>
Result<FastCompare> fixed_answer(const ColumnView& v, int64_t row, CompareOp op, const Value& literal,
                                 bool reversed) {
  return numeric_answer(op, static_cast<double>(view_fixed<T>(v, row)), literal, reversed);
}

}  // namespace

Result<FastCompare> ColumnReader::eval_scalar_literal(int64_t row, CompareOp op, const Value& literal,
                                                      bool reversed) const {
  const ColumnView& v = *view_;
  switch (v.type) {
    case ColumnType::List:
    case ColumnType::LargeList:
    case ColumnType::Struct: return FastCompare::Declined;
    default: break;
  }
  // The unsigned casts also catch negative rows: -1 becomes the largest value and fails the test.
  if (static_cast<uint64_t>(row) >= static_cast<uint64_t>(v.length)) [[unlikely]] return row_out_of_range();
  const bool cell_null = view_is_null(v, row);
  // Nulls are handled before the kind check, so a null literal against a string column gives the
  // null answer, not a mismatch.
  if (cell_null || literal.is_null()) [[unlikely]] return null_answer(op, cell_null && literal.is_null());
  switch (v.type) {
    case ColumnType::Boolean:
      if (!literal.is_bool()) return mismatch_answer(op);
      // The bit is read at `offset + row` because a sliced array's bitmap starts before its first
      // row; false orders before true.
      return ordered_answer(op, bitmap_bit(v.values, v.offset + row), literal.bool_value(), reversed);
    case ColumnType::Utf8:
    case ColumnType::LargeUtf8:
    case ColumnType::Utf8View: return string_answer(op, v, row, literal, reversed);
    case ColumnType::Int8: return fixed_answer<int8_t>(v, row, op, literal, reversed);
    case ColumnType::Int16: return fixed_answer<int16_t>(v, row, op, literal, reversed);
    case ColumnType::Int32: return fixed_answer<int32_t>(v, row, op, literal, reversed);
    case ColumnType::Int64: return fixed_answer<int64_t>(v, row, op, literal, reversed);
    case ColumnType::UInt8: return fixed_answer<uint8_t>(v, row, op, literal, reversed);
    case ColumnType::UInt16: return fixed_answer<uint16_t>(v, row, op, literal, reversed);
    case ColumnType::UInt32: return fixed_answer<uint32_t>(v, row, op, literal, reversed);
    case ColumnType::UInt64: return fixed_answer<uint64_t>(v, row, op, literal, reversed);
    case ColumnType::Float32: return fixed_answer<float>(v, row, op, literal, reversed);
    case ColumnType::Float64: return fixed_answer<double>(v, row, op, literal, reversed);
    default: return FastCompare::Declined;
  }
}

Result<ValueList> array_to_values(const arrow::Array& array) {
  const ColumnView v = make_view(array);
  ValueList out;
  if (v.supported) out.reserve(static_cast<size_t>(array.length()));  // see list_value
  for (int64_t row = 0; row < array.length(); ++row) {
    QV_ASSIGN_OR_RETURN(Value item, view_value(v, row));
    out.push_back(std::move(item));
  }
  return out;
}

Result<Value> array_row_to_value(const arrow::Array& array, int64_t row) {
  if (row < 0 || row >= array.length()) return row_out_of_range();
  return view_value(make_view(array), row);
}

Result<Value> struct_row_to_value(const arrow::StructArray& array, int64_t row) {
  // A struct array takes the same path as any other array.
  return array_row_to_value(array, row);
}

}  // namespace quorvin
