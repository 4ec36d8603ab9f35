/*
 * Turns an Arrow type into the display name used in messages. Nested types are named by recursing
 * into the list element type, the dictionary index and value types, and each struct field. Types
 * without a case here fall back to Arrow's own `ToString`.
 */
#include "arrow/type_name.h"

#include <arrow/type.h>

namespace quorvin::arrow_util {

namespace {
std::string time_unit(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return "Second";
    case arrow::TimeUnit::MILLI: return "Millisecond";
    case arrow::TimeUnit::MICRO: return "Microsecond";
    case arrow::TimeUnit::NANO: return "Nanosecond";
  }
  // Reached only for a unit outside the four enumerators.
  return "?";
}
}  // namespace

std::string type_display_name(const arrow::DataType& type) {
  using arrow::Type;
  switch (type.id()) {
    case Type::NA: return "Null";
    case Type::BOOL: return "Boolean";
    case Type::INT8: return "Int8";
    case Type::INT16: return "Int16";
    case Type::INT32: return "Int32";
    case Type::INT64: return "Int64";
    case Type::UINT8: return "UInt8";
    case Type::UINT16: return "UInt16";
    case Type::UINT32: return "UInt32";
    case Type::UINT64: return "UInt64";
    case Type::HALF_FLOAT: return "Float16";
    case Type::FLOAT: return "Float32";
    case Type::DOUBLE: return "Float64";
    case Type::STRING: return "Utf8";
    case Type::LARGE_STRING: return "LargeUtf8";
    case Type::STRING_VIEW: return "Utf8View";
    case Type::BINARY: return "Binary";
    case Type::LARGE_BINARY: return "LargeBinary";
    case Type::BINARY_VIEW: return "BinaryView";
    case Type::FIXED_SIZE_BINARY:
      return "FixedSizeBinary(" +
             std::to_string(static_cast<const arrow::FixedSizeBinaryType&>(type).byte_width()) + ")";
    case Type::DATE32: return "Date32";
    case Type::DATE64: return "Date64";
    case Type::TIMESTAMP: {
      const auto& ts = static_cast<const arrow::TimestampType&>(type);
      return "Timestamp(" + time_unit(ts.unit()) + ", " +
             (ts.timezone().empty() ? std::string("None") : "Some(\"" + ts.timezone() + "\")") + ")";
    }
    case Type::DECIMAL128: {
      const auto& d = static_cast<const arrow::Decimal128Type&>(type);
      return "Decimal128(" + std::to_string(d.precision()) + ", " + std::to_string(d.scale()) + ")";
    }
    case Type::LIST:
      return "List(" + type_display_name(*static_cast<const arrow::ListType&>(type).value_type()) + ")";
    case Type::LARGE_LIST:
      return "LargeList(" + type_display_name(*static_cast<const arrow::LargeListType&>(type).value_type()) +
             ")";
    case Type::DICTIONARY: {
      const auto& d = static_cast<const arrow::DictionaryType&>(type);
      return "Dictionary(" + type_display_name(*d.index_type()) + ", " + type_display_name(*d.value_type()) +
             ")";
    }
    case Type::STRUCT: {
      std::string out = "Struct(";
      for (int i = 0; i < type.num_fields(); ++i) {
        if (i) out += ", ";
        // The separator is added before every field but the first. For example, struct<x: int64,
        // s: utf8> prints as `Struct(x: Int64, s: Utf8)`.
        out += type.field(i)->name() + ": " + type_display_name(*type.field(i)->type());
      }
      return out + ")";
    }
    default:
      // Covers list views, fixed-size lists and every other unlisted type. Names nested inside
      // these use Arrow's own spelling rather than the names above.
      return type.ToString();
  }
}

}  // namespace quorvin::arrow_util
