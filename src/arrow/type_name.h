#pragma once

#include <string>

namespace arrow {
class DataType;
}

namespace quorvin::arrow_util {

// The display name messages use for an Arrow type: "Int64", "Utf8", "LargeUtf8",
// "List(Int64)", "Dictionary(Int32, Utf8)", ...
std::string type_display_name(const arrow::DataType& type);

}  // namespace quorvin::arrow_util
