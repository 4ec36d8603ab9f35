/*
 * Learns an Arrow type from values merged one at a time into a tree of ValueShapes. merge skips
 * nulls, fixes or checks the kind in merge_kind, then recurses through merge_children into the
 * single list item shape or into per-field shapes; type() reads the finished tree back as an Arrow
 * DataType. Errors from nested merges are wrapped with the field name or "list item".
 */
#include "traversal/table/value_shape.h"

#include <algorithm>
#include <limits>

#include <arrow/type.h>

#include "common/quoted.h"

namespace quorvin {

Status ValueShape::merge(const Value& value) {
  // A null widens nothing, which is why a column of nulls keeps kind Null.
  if (value.is_null()) return {};
  QV_RETURN_IF_ERROR(merge_kind(value));
  return merge_children(value);
}

Status ValueShape::merge_kind(const Value& value) {
  // Recorded before the kind check, so a later integer conflict sees every unsigned value so far:
  // U64 2^63 followed by I64 -1 fails, U64 7 followed by I64 -3 becomes I64.
  if (value.is_u64()) largest_u64_ = std::max(largest_u64_, value.u64_value());
  if (kind_ == Value::Kind::Null) {
    kind_ = value.kind();
    // The item shape slot must exist before merge_children indexes children_[0]; an empty list
    // still gets it, making the type list<null>.
    if (kind_ == Value::Kind::List) children_.resize(1);
    return {};
  }
  if (kind_ == value.kind()) return {};
  const bool integers = (kind_ == Value::Kind::I64 || kind_ == Value::Kind::U64) && (value.is_i64() || value.is_u64());
  // Once I64, a later U64 beyond INT64_MAX raises largest_u64_ and fails here on the next call.
  if (integers && largest_u64_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    kind_ = Value::Kind::I64;
    return {};
  }
  if (integers) return make_error("mixes I64 values with U64 values beyond I64");
  return make_error("mixes {} and {} values", kind_name(kind_), kind_name(value.kind()));
}

Status ValueShape::merge_fields(const StructFields& fields) {
  // A record merged into a fresh shape turns it into a Struct, as merge would for a struct value.
  if (kind_ == Value::Kind::Null) kind_ = Value::Kind::Struct;
  if (kind_ != Value::Kind::Struct) return make_error("mixes {} and Struct values", kind_name(kind_));
  for (const StructField& field : fields) {
    // field() adds the name on first sight, so the merge also fixes the field order.
    QV_RETURN_IF_ERROR(with_context(this->field(field.name).merge(field.value), "field " + quoted(field.name)));
  }
  return {};
}

Status ValueShape::merge_children(const Value& value) {
  if (value.is_list()) {
    // Every item widens the same shared item shape.
    for (const Value& item : value.items()) QV_RETURN_IF_ERROR(with_context(children_[0].merge(item), "list item"));
  } else if (value.is_struct()) {
    return merge_fields(value.fields());
  }
  return {};
}

ValueShape& ValueShape::field(const std::string& name) {
  const auto it = std::find(names_.begin(), names_.end(), name);
  // names_ and children_ are parallel, so the name's index is its child's index.
  if (it != names_.end()) return children_[static_cast<size_t>(it - names_.begin())];
  names_.push_back(name);
  return children_.emplace_back();
}

std::shared_ptr<arrow::DataType> ValueShape::type() const {
  switch (kind_) {
    case Value::Kind::Null:
      return arrow::null();
    case Value::Kind::Bool:
      return arrow::boolean();
    case Value::Kind::I64:
      return arrow::int64();
    case Value::Kind::U64:
      return arrow::uint64();
    case Value::Kind::F64:
      return arrow::float64();
    case Value::Kind::Str:
      return arrow::utf8();
    case Value::Kind::List:
      // children_[0] exists because merge_kind sized it on becoming List.
      return arrow::list(children_[0].type());
    case Value::Kind::Struct:
      break;
  }
  // Struct fields come out in order of first sight, each typed by its child.
  arrow::FieldVector fields;
  for (size_t i = 0; i < names_.size(); ++i) fields.push_back(arrow::field(names_[i], children_[i].type()));
  return arrow::struct_(std::move(fields));
}

}  // namespace quorvin
