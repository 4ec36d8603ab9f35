#pragma once

#include "common/result.h"
#include "traversal/table/value_shape.h"
#include "value/value.h"

namespace arrow {
class ArrayBuilder;
}

namespace quorvin {

// Appends `value` to `builder`, a builder made for `shape.type()` (arrow::MakeBuilder)
// from a shape that covers the value. A null value, or a struct field the value lacks,
// appends a null.
Status append_value(arrow::ArrayBuilder& builder, const ValueShape& shape, const Value& value);
// One struct row from a record's fields; `builder` is a struct builder for `shape`.
Status append_fields(arrow::ArrayBuilder& builder, const ValueShape& shape, const StructFields& fields);

}  // namespace quorvin
