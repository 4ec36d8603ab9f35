#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "columns/column_reader.h"
#include "dsl/polars_json_nodes.h"

namespace quorvin::dsl::polars {

namespace {

// The parser keeps non-negative integers as unsigned and negative ones as signed, but a
// value built in memory may hold a non-negative integer as signed: both are accepted.
std::optional<int64_t> as_i64(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

std::optional<uint64_t> as_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const int64_t i = value.get<int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

Result<Value> list_literal(const json& value) {
  if (!value.is_array()) return make_error("List literal must be an Arrow IPC byte array");
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size());
  for (const json& entry : value) {
    const std::optional<uint64_t> byte = as_u64(entry);
    if (!byte) return make_error("Arrow IPC byte array entries must be unsigned integers");
    if (*byte > 255) return make_error("Arrow IPC byte array entries must fit in u8");
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return ipc_list_literal_to_value(bytes);
}

enum class NumberKind { Int, UInt, Float };

// Untyped literals (pl.lit(5)) carry Int, UInt or Float; literals with a dtype of their own
// (pl.lit(5, dtype=pl.UInt8)) carry the dtype's name. Each width reads as the 64-bit value
// kind of its family, like the casts.
struct NumberKey {
  const char* key;
  NumberKind kind;
};
constexpr NumberKey kNumberKeys[] = {
    {"Int", NumberKind::Int},     {"Int8", NumberKind::Int},     {"Int16", NumberKind::Int},
    {"Int32", NumberKind::Int},   {"Int64", NumberKind::Int},    {"UInt", NumberKind::UInt},
    {"UInt8", NumberKind::UInt},  {"UInt16", NumberKind::UInt},  {"UInt32", NumberKind::UInt},
    {"UInt64", NumberKind::UInt}, {"Float", NumberKind::Float},  {"Float32", NumberKind::Float},
    {"Float64", NumberKind::Float},
};

// Polars writes NaN and the infinities as null, so a float literal that is no number has
// lost its value and is refused rather than guessed.
Result<Value> number_literal(const json& value, NumberKind kind) {
  switch (kind) {
    case NumberKind::Int:
      if (const std::optional<int64_t> i = as_i64(value)) return Value::i64(*i);
      return make_error("Int literal must be i64");
    case NumberKind::UInt:
      if (const std::optional<uint64_t> u = as_u64(value)) return Value::u64(*u);
      return make_error("UInt literal must be u64");
    case NumberKind::Float:
      if (value.is_number()) return Value::f64(value.get<double>());
      return make_error("Float literal must be f64");
  }
  return make_error("unsupported literal {}", compact(value));
}

Result<Value> literal_value(const json& payload) {
  if (const json* v = member(payload, "String")) {
    if (!v->is_string()) return make_error("String literal must be string");
    return Value::str(v->get_ref<const std::string&>());
  }
  if (const json* v = member(payload, "Boolean")) {
    if (!v->is_boolean()) return make_error("Boolean literal must be bool");
    return Value::boolean(v->get<bool>());
  }
  // A typed null names its dtype ({"Null":"Int64"}); every null is the one Null value.
  if (member(payload, "Null") != nullptr) return Value::null();
  for (const NumberKey& number : kNumberKeys) {
    if (const json* v = member(payload, number.key)) return number_literal(*v, number.kind);
  }
  if (const json* v = member(payload, "List")) return list_literal(*v);
  return make_error("unsupported literal {}", compact(payload));
}

}  // namespace

Result<ParsedExpr> convert_literal(const json& value) {
  const json* payload = member(value, "Value");
  if (payload == nullptr) payload = member(value, "Scalar");
  if (payload == nullptr) payload = member(value, "Dyn");
  if (payload == nullptr) return make_error("unsupported literal");
  if (!payload->is_object()) return make_error("literal must be object");
  QV_ASSIGN_OR_RETURN(Value literal, literal_value(*payload));
  return ParsedExpr::literal(std::move(literal));
}

}  // namespace quorvin::dsl::polars
