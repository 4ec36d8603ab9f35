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

Result<Value> literal_value(const json& payload) {
  if (const json* v = member(payload, "String")) {
    if (!v->is_string()) return make_error("String literal must be string");
    return Value::str(v->get_ref<const std::string&>());
  }
  if (const json* v = member(payload, "Boolean")) {
    if (!v->is_boolean()) return make_error("Boolean literal must be bool");
    return Value::boolean(v->get<bool>());
  }
  if (member(payload, "Null") != nullptr) return Value::null();
  if (const json* v = member(payload, "Int")) {
    const std::optional<int64_t> i = as_i64(*v);
    if (!i) return make_error("Int literal must be i64");
    return Value::i64(*i);
  }
  if (const json* v = member(payload, "UInt")) {
    const std::optional<uint64_t> u = as_u64(*v);
    if (!u) return make_error("UInt literal must be u64");
    return Value::u64(*u);
  }
  if (const json* v = member(payload, "Float")) {
    if (!v->is_number()) return make_error("Float literal must be f64");
    return Value::f64(v->get<double>());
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
