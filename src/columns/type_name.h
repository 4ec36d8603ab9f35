#pragma once

#include <string>

#include <arrow/type_fwd.h>

namespace quorvin {

// The debug form in which messages name an Arrow data type: Int64, Float16, Utf8View,
// Timestamp(Second, None), Dictionary(Int32, Utf8), List(Field { ... }), ...
std::string arrow_type_debug(const arrow::DataType& type);

}  // namespace quorvin
