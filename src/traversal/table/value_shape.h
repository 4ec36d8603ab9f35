#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "value/value.h"

namespace arrow {
class DataType;
}

namespace quorvin {

// The Arrow type of a column of values, learnt from the values themselves: scalars map to
// their Arrow kinds, lists to lists of their items' shape, structs to structs with every
// field name seen (in order of first sight). Nulls fit every shape; a shape that saw only
// nulls is Arrow's null type. Signed and unsigned integers share an Int64 column while
// every unsigned one fits it.
class ValueShape {
 public:
  // Widens the shape to cover `value`; fails when `value` is of another kind than the
  // values seen so far.
  Status merge(const Value& value);
  // The same for every field of a record, as if it were a struct.
  Status merge_fields(const StructFields& fields);

  // Null until a non-null value was merged.
  Value::Kind kind() const { return kind_; }
  // List: the one item shape. Struct: one shape per field, named by `names()`.
  const std::vector<ValueShape>& children() const { return children_; }
  const std::vector<std::string>& names() const { return names_; }

  std::shared_ptr<arrow::DataType> type() const;

 private:
  Status merge_kind(const Value& value);
  Status merge_children(const Value& value);
  ValueShape& field(const std::string& name);

  Value::Kind kind_ = Value::Kind::Null;
  uint64_t largest_u64_ = 0;
  std::vector<ValueShape> children_;
  std::vector<std::string> names_;
};

}  // namespace quorvin
