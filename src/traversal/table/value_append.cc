/*
 * Writes Values into Arrow array builders by following a ValueShape learnt beforehand from the
 * same values. append_value settles nulls and the widening of U64 values into an Int64 column,
 * then downcasts the builder to the typed builder for the shape's kind; lists and structs recurse
 * through append_list and append_fields, which first open a row on the parent builder and then
 * fill its child builders. Every downcast trusts that the builder was made from this very shape.
 */
#include "traversal/table/value_append.h"

#include <arrow/builder.h>

#include "common/arrow_status.h"

namespace quorvin {

namespace {

template <class Builder, class T>
Status append_scalar(arrow::ArrayBuilder& builder, T value) {
  // The static_cast is unchecked, so a builder of another type than Builder is undefined
  // behaviour, not an error.
  return from_arrow(static_cast<Builder&>(builder).Append(value));
}

// Linear scan in record order; with duplicate names the first one wins, and nullptr means the
// record lacks the field.
const Value* find_field(const StructFields& fields, const std::string& name) {
  for (const StructField& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

Status append_list(arrow::ArrayBuilder& builder, const ValueShape& shape, const ValueList& items) {
  auto& list = static_cast<arrow::ListBuilder&>(builder);
  // Opening the list slot first makes every item appended to value_builder() belong to this row;
  // an empty list becomes an empty, non-null entry.
  QV_RETURN_IF_ERROR(from_arrow(list.Append()));
  for (const Value& item : items) QV_RETURN_IF_ERROR(append_value(*list.value_builder(), shape.children()[0], item));
  return {};
}

}  // namespace

Status append_value(arrow::ArrayBuilder& builder, const ValueShape& shape, const Value& value) {
  // A shape of kind Null has Arrow's null type, whose builder takes only nulls, so any value goes
  // in as null there.
  if (value.is_null() || shape.kind() == Value::Kind::Null) return from_arrow(builder.AppendNull());
  // The shape merges U64 into I64 only when every U64 it saw fits, e.g. values 5 (U64) and -2
  // (I64) give an Int64 column and 5 is appended as int64 5.
  if (shape.kind() == Value::Kind::I64 && value.is_u64()) {
    return append_scalar<arrow::Int64Builder>(builder, static_cast<int64_t>(value.u64_value()));
  }
  // Apart from that widening the kinds must match exactly; a mismatch is reported rather than
  // written into the wrong builder.
  if (value.kind() != shape.kind()) return internal_error("value outside its column's shape");
  switch (value.kind()) {
    case Value::Kind::Bool:
      return append_scalar<arrow::BooleanBuilder>(builder, value.bool_value());
    case Value::Kind::I64:
      return append_scalar<arrow::Int64Builder>(builder, value.i64_value());
    case Value::Kind::U64:
      return append_scalar<arrow::UInt64Builder>(builder, value.u64_value());
    case Value::Kind::F64:
      return append_scalar<arrow::DoubleBuilder>(builder, value.f64_value());
    case Value::Kind::Str:
      return append_scalar<arrow::StringBuilder>(builder, value.str_value());
    case Value::Kind::List:
      return append_list(builder, shape, value.items());
    case Value::Kind::Struct:
      return append_fields(builder, shape, value.fields());
    // Null values already returned at the top, so this case falls through to the error.
    case Value::Kind::Null:
      break;
  }
  return internal_error("value outside its column's shape");
}

Status append_fields(arrow::ArrayBuilder& builder, const ValueShape& shape, const StructFields& fields) {
  auto& record = static_cast<arrow::StructBuilder&>(builder);
  QV_RETURN_IF_ERROR(from_arrow(record.Append()));
  static const Value kAbsent;
  // Walks the shape's names, not the record's, so fields the shape never saw are skipped.
  for (size_t i = 0; i < shape.names().size(); ++i) {
    const Value* value = find_field(fields, shape.names()[i]);
    QV_RETURN_IF_ERROR(append_value(*record.field_builder(static_cast<int>(i)), shape.children()[i],
                                    value != nullptr ? *value : kAbsent));
  }
  return {};
}

}  // namespace quorvin
