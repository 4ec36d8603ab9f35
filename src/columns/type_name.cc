/*
 * Renders an Arrow DataType as a debug string, which column_view.cc stores as an unsupported
 * view's type_text. Each type writes a fixed name, and parameterised types add their parameters in
 * parentheses. Nested types recurse through append_type and append_field, which writes each child
 * as a Field record with its quoted name, its type, its nullability and its metadata pairs. Type
 * ids without a case fall back to Arrow's ToString.
 */
#include "columns/type_name.h"

#include <arrow/extension_type.h>
#include <arrow/type.h>
#include <arrow/util/key_value_metadata.h>

#include "common/quoted.h"

namespace quorvin {

namespace {

// Declared ahead because append_field and append_type call each other for nested types.
void append_type(std::string& out, const arrow::DataType& type);

// The final return covers a unit value outside the four enumerators.
const char* unit_name(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return "Second";
    case arrow::TimeUnit::MILLI: return "Millisecond";
    case arrow::TimeUnit::MICRO: return "Microsecond";
    case arrow::TimeUnit::NANO: return "Nanosecond";
  }
  return "Second";
}

// A nullable Int32 field with no metadata renders as Field { name: followed by the quoted name,
// then , data_type: Int32, nullable: true, metadata: {} }. Metadata pairs are joined by commas in
// their stored order.
void append_field(std::string& out, const arrow::Field& field) {
  out += "Field { name: ";
  append_quoted(out, field.name());
  out += ", data_type: ";
  append_type(out, *field.type());
  out += field.nullable() ? ", nullable: true, metadata: {" : ", nullable: false, metadata: {";
  if (const auto& meta = field.metadata()) {
    for (int64_t i = 0; i < meta->size(); ++i) {
      if (i > 0) out += ", ";
      append_quoted(out, meta->key(i));
      out += ": ";
      append_quoted(out, meta->value(i));
    }
  }
  out += "} }";
}

// Used for struct fields. It writes a bracketed, comma-separated list of Field records, or empty
// brackets when there are no fields.
void append_fields(std::string& out, const arrow::DataType& type) {
  out += '[';
  for (int i = 0; i < type.num_fields(); ++i) {
    if (i > 0) out += ", ";
    append_field(out, *type.field(i));
  }
  out += ']';
}

// For the list-like types, which have one element field. For example, a list of Int32 renders as
// List(Field { ... data_type: Int32 ... }).
void append_one_field(std::string& out, const char* name, const arrow::DataType& type) {
  out += name;
  out += '(';
  append_field(out, *type.field(0));
  out += ')';
}

// Precision comes first, then scale, so a 128-bit decimal with precision 10 and scale 2 renders as
// Decimal128(10, 2).
void append_decimal(std::string& out, const char* name, const arrow::DataType& type) {
  const auto& dec = static_cast<const arrow::DecimalType&>(type);
  out += name;
  out += '(' + std::to_string(dec.precision()) + ", " + std::to_string(dec.scale()) + ')';
}

// Each member renders as a pair of its type code and its field, and the mode comes last, as in
// Union([(0, Field {...}), (5, Field {...})], Sparse). type_codes is indexed in field order.
void append_union(std::string& out, const arrow::UnionType& type, const char* mode) {
  out += "Union([";
  for (int i = 0; i < type.num_fields(); ++i) {
    if (i > 0) out += ", ";
    out += '(' + std::to_string(type.type_codes()[static_cast<size_t>(i)]) + ", ";
    append_field(out, *type.field(i));
    out += ')';
  }
  out += "], ";
  out += mode;
  out += ')';
}

void append_type(std::string& out, const arrow::DataType& type) {
  using arrow::Type;
  switch (type.id()) {
    case Type::NA: out += "Null"; return;
    case Type::BOOL: out += "Boolean"; return;
    case Type::INT8: out += "Int8"; return;
    case Type::INT16: out += "Int16"; return;
    case Type::INT32: out += "Int32"; return;
    case Type::INT64: out += "Int64"; return;
    case Type::UINT8: out += "UInt8"; return;
    case Type::UINT16: out += "UInt16"; return;
    case Type::UINT32: out += "UInt32"; return;
    case Type::UINT64: out += "UInt64"; return;
    case Type::HALF_FLOAT: out += "Float16"; return;
    case Type::FLOAT: out += "Float32"; return;
    case Type::DOUBLE: out += "Float64"; return;
    case Type::STRING: out += "Utf8"; return;
    case Type::LARGE_STRING: out += "LargeUtf8"; return;
    case Type::STRING_VIEW: out += "Utf8View"; return;
    case Type::BINARY: out += "Binary"; return;
    case Type::LARGE_BINARY: out += "LargeBinary"; return;
    case Type::BINARY_VIEW: out += "BinaryView"; return;
    case Type::FIXED_SIZE_BINARY:
      out += "FixedSizeBinary(" +
             std::to_string(static_cast<const arrow::FixedSizeBinaryType&>(type).byte_width()) + ')';
      return;
    case Type::DATE32: out += "Date32"; return;
    case Type::DATE64: out += "Date64"; return;
    // An empty timezone renders as None; otherwise the quoted zone is wrapped in Some. For
    // example, a millisecond timestamp with no timezone renders as Timestamp(Millisecond, None).
    case Type::TIMESTAMP: {
      const auto& ts = static_cast<const arrow::TimestampType&>(type);
      out += "Timestamp(";
      out += unit_name(ts.unit());
      if (ts.timezone().empty()) {
        out += ", None)";
      } else {
        out += ", Some(";
        append_quoted(out, ts.timezone());
        out += "))";
      }
      return;
    }
    // Both widths share one cast to TimeType, which holds the unit.
    case Type::TIME32:
    case Type::TIME64:
      out += type.id() == Type::TIME32 ? "Time32(" : "Time64(";
      out += unit_name(static_cast<const arrow::TimeType&>(type).unit());
      out += ')';
      return;
    case Type::DURATION:
      out += "Duration(";
      out += unit_name(static_cast<const arrow::DurationType&>(type).unit());
      out += ')';
      return;
    case Type::INTERVAL_MONTHS: out += "Interval(YearMonth)"; return;
    case Type::INTERVAL_DAY_TIME: out += "Interval(DayTime)"; return;
    case Type::INTERVAL_MONTH_DAY_NANO: out += "Interval(MonthDayNano)"; return;
    case Type::DECIMAL32: append_decimal(out, "Decimal32", type); return;
    case Type::DECIMAL64: append_decimal(out, "Decimal64", type); return;
    case Type::DECIMAL128: append_decimal(out, "Decimal128", type); return;
    case Type::DECIMAL256: append_decimal(out, "Decimal256", type); return;
    case Type::LIST: append_one_field(out, "List", type); return;
    case Type::LARGE_LIST: append_one_field(out, "LargeList", type); return;
    case Type::LIST_VIEW: append_one_field(out, "ListView", type); return;
    case Type::LARGE_LIST_VIEW: append_one_field(out, "LargeListView", type); return;
    case Type::FIXED_SIZE_LIST: {
      out += "FixedSizeList(";
      append_field(out, *type.field(0));
      out += ", " + std::to_string(static_cast<const arrow::FixedSizeListType&>(type).list_size()) + ')';
      return;
    }
    case Type::STRUCT:
      out += "Struct(";
      append_fields(out, type);
      out += ')';
      return;
    // A map's single field is its entries struct, and the trailing flag says whether its keys are
    // sorted.
    case Type::MAP:
      out += "Map(";
      append_field(out, *type.field(0));
      out += static_cast<const arrow::MapType&>(type).keys_sorted() ? ", true)" : ", false)";
      return;
    case Type::SPARSE_UNION: append_union(out, static_cast<const arrow::UnionType&>(type), "Sparse"); return;
    case Type::DENSE_UNION: append_union(out, static_cast<const arrow::UnionType&>(type), "Dense"); return;
    // The index type comes first, then the value type, and both are rendered recursively.
    case Type::DICTIONARY: {
      const auto& dict = static_cast<const arrow::DictionaryType&>(type);
      out += "Dictionary(";
      append_type(out, *dict.index_type());
      out += ", ";
      append_type(out, *dict.value_type());
      out += ')';
      return;
    }
    // Field 0 holds the run ends and field 1 holds the values.
    case Type::RUN_END_ENCODED: {
      out += "RunEndEncoded(";
      append_field(out, *type.field(0));
      out += ", ";
      append_field(out, *type.field(1));
      out += ')';
      return;
    }
    // The quoted extension name comes before the rendering of its storage type.
    case Type::EXTENSION: {
      const auto& ext = static_cast<const arrow::ExtensionType&>(type);
      out += "Extension(";
      append_quoted(out, ext.extension_name());
      out += ", ";
      append_type(out, *ext.storage_type());
      out += ')';
      return;
    }
    // Any type id without a case uses Arrow's own ToString, so its form differs from the rest.
    default: out += type.ToString(); return;
  }
}

}  // namespace

// Builds the result in one string that every helper appends to.
std::string arrow_type_debug(const arrow::DataType& type) {
  std::string out;
  append_type(out, type);
  return out;
}

}  // namespace quorvin
