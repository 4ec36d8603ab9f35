/*
 * Turns Polars expression JSON into the language's expression tree. parse_polars_json parses the
 * text, and parse_expr rejects input nested too deeply. convert_expr then dispatches on the node's
 * key to one converter per kind, and each converter recurses back into convert_expr for its
 * children. The helpers member, path and bool_or return null or a fallback instead of failing,
 * which leaves each caller to choose its own error.
 */
#include "dsl/polars_json.h"

#include <string>
#include <utility>
#include <vector>

#include "common/quoted.h"
#include "dsl/polars_json_nodes.h"

namespace quorvin::dsl {

namespace polars {

// Gives null for a non-object as well as for an absent key, so callers can probe any value without
// checking its type first.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Descends one object level per key. For example, path(v, {"Function","function"}) is
// v["Function"]["function"], or null as soon as a level is missing or not an object.
const json* path(const json& value, std::initializer_list<const char*> keys) {
  const json* at = &value;
  for (const char* key : keys) {
    at = member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// A null object, a missing key and a non-boolean value all give the fallback, so a mistyped option
// is silently defaulted.
bool bool_or(const json* object, const char* key, bool fallback) {
  const json* v = object == nullptr ? nullptr : member(*object, key);
  return v != nullptr && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string compact(const json& value) {
  // Replacing invalid UTF-8 keeps dump() from throwing on values built in memory; text
  // that went through the parser is valid already.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Entries are converted in order, and the first failure is returned.
Result<std::vector<ParsedExpr>> convert_all(const json& array) {
  std::vector<ParsedExpr> out;
  out.reserve(array.size());
  for (const json& entry : array) {
    QV_ASSIGN_OR_RETURN(ParsedExpr expr, convert_expr(entry));
    out.push_back(std::move(expr));
  }
  return out;
}

namespace {

// Binary operators by their Polars names, which are also our enumerator names.
constexpr ScalarOp kBinaryOps[] = {
    ScalarOp::And,   ScalarOp::Or,       ScalarOp::Eq,       ScalarOp::NotEq,  ScalarOp::Lt,      ScalarOp::LtEq,
    ScalarOp::Gt,    ScalarOp::GtEq,     ScalarOp::Plus,     ScalarOp::Minus,  ScalarOp::Multiply, ScalarOp::Divide,
    ScalarOp::Modulus, ScalarOp::BitAnd, ScalarOp::BitOr,    ScalarOp::BitXor,
};

std::optional<ScalarOp> binary_op(std::string_view name) {
  // Polars writes Python's `/` as TrueDivide: the same always-float division as Divide.
  if (name == "TrueDivide") return ScalarOp::Divide;
  // An operator is recognised only if it is listed in kBinaryOps and its Polars name equals
  // scalar_op_name.
  for (ScalarOp op : kBinaryOps) {
    if (scalar_op_name(op) == name) return op;
  }
  return std::nullopt;
}

// Every signed width widens to CastI64, every unsigned width to CastU64, and both float widths to
// CastF64. For example, "Int16" gives CastI64.
std::optional<ScalarOp> cast_op(std::string_view dtype) {
  if (dtype == "Boolean") return ScalarOp::CastBool;
  if (dtype == "Int8" || dtype == "Int16" || dtype == "Int32" || dtype == "Int64") return ScalarOp::CastI64;
  if (dtype == "UInt8" || dtype == "UInt16" || dtype == "UInt32" || dtype == "UInt64") return ScalarOp::CastU64;
  if (dtype == "Float32" || dtype == "Float64") return ScalarOp::CastF64;
  if (dtype == "Utf8" || dtype == "String") return ScalarOp::CastStr;
  return std::nullopt;
}

// Converts the member `key` of `object`, failing with `missing` when it is absent.
Result<ParsedExpr> convert_member(const json& object, const char* key, const char* missing) {
  const json* child = member(object, key);
  if (child == nullptr) return make_error(missing);
  return convert_expr(*child);
}

// Whether the nesting of arrays and objects in `value` goes deeper than `limit`. Walks
// with an explicit stack, so that the check itself cannot overflow the call stack.
bool nested_deeper_than(const json& value, size_t limit) {
  std::vector<std::pair<const json*, size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // A container at stacked depth d counts as d + 1 levels, and scalars add none. With limit 2,
    // [[[]]] fails at the innermost array, which counts as level 3.
    auto [at, depth] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const json& child : *at) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

Result<ParsedExpr> convert_column(const json& value) {
  if (!value.is_string()) return make_error("Column must be a string");
  const std::string& text = value.get_ref<const std::string&>();
  // An empty name means the list element, the same as a bare "Element" expression.
  if (text.empty()) return ParsedExpr::element();
  // The id columns are matched whole before the dot split, so "src.id" is an id reference and not
  // a Src field named id.
  if (text == "src.id") return ParsedExpr::column({ColumnRef::SrcId{}});
  if (text == "dest.id") return ParsedExpr::column({ColumnRef::DestId{}});
  if (text == "edge.id") return ParsedExpr::column({ColumnRef::EdgeId{}});
  // Only the first dot splits the name: "edge.a.b" gives scope edge and field "a.b".
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return make_error("column {} must use scope.field", quoted(text));
  const std::string_view scope(text.data(), dot);
  std::string field = text.substr(dot + 1);
  if (scope == "src") return ParsedExpr::column({ColumnRef::Src{std::move(field)}});
  if (scope == "dest") return ParsedExpr::column({ColumnRef::Dest{std::move(field)}});
  if (scope == "edge") return ParsedExpr::column({ColumnRef::Edge{std::move(field)}});
  if (scope == "state") return ParsedExpr::column({ColumnRef::State{std::move(field)}});
  return make_error("unknown column scope {} in {}", quoted(scope), quoted(text));
}

Result<ParsedExpr> convert_binary(const json& value) {
  const json* op = member(value, "op");
  if (op == nullptr || !op->is_string()) return make_error("binary op must be a string");
  const std::string& name = op->get_ref<const std::string&>();
  const std::optional<ScalarOp> scalar = binary_op(name);
  // The op is checked before either side is converted, so an unknown op is reported even when the
  // operands are malformed.
  if (!scalar) return make_error("unsupported binary op {}", quoted(name));
  QV_ASSIGN_OR_RETURN(ParsedExpr left, convert_member(value, "left", "BinaryExpr missing left"));
  QV_ASSIGN_OR_RETURN(ParsedExpr right, convert_member(value, "right", "BinaryExpr missing right"));
  std::vector<ParsedExpr> args;
  args.push_back(std::move(left));
  args.push_back(std::move(right));
  return ParsedExpr::scalar(*scalar, std::move(args));
}

Result<ParsedExpr> convert_cast(const json& value) {
  const json* dtype = member(value, "dtype");
  if (dtype == nullptr) return make_error("Cast missing dtype");
  const json* literal = member(*dtype, "Literal");
  // Only a dtype written as {"Literal": name} is accepted; a non-object dtype lands in the same
  // error.
  if (literal == nullptr || !literal->is_string()) return make_error("only literal cast dtypes are supported");
  const std::string& name = literal->get_ref<const std::string&>();
  const std::optional<ScalarOp> cast = cast_op(name);
  if (!cast) return make_error("unsupported cast dtype {}", quoted(name));
  QV_ASSIGN_OR_RETURN(ParsedExpr input, convert_member(value, "expr", "Cast missing expr"));
  std::vector<ParsedExpr> args;
  args.push_back(std::move(input));
  return ParsedExpr::scalar(*cast, std::move(args));
}

Result<ParsedExpr> convert_alias(const json& value) {
  // Alias is a two-element array holding the expression and then the name. The name is checked
  // before the child is converted.
  if (value.size() != 2) return make_error("expected {} function inputs, got {}", 2, value.size());
  if (!value[1].is_string()) return make_error("Alias name must be a string");
  QV_ASSIGN_OR_RETURN(ParsedExpr child, convert_expr(value[0]));
  return ParsedExpr::alias(value[1].get<std::string>(), std::move(child));
}

Result<ParsedExpr> convert_ternary(const json& value) {
  if (!value.is_object()) return make_error("Ternary must be an object");
  QV_ASSIGN_OR_RETURN(ParsedExpr predicate, convert_member(value, "predicate", "Ternary missing predicate"));
  QV_ASSIGN_OR_RETURN(ParsedExpr truthy, convert_member(value, "truthy", "Ternary missing truthy"));
  QV_ASSIGN_OR_RETURN(ParsedExpr falsy, convert_member(value, "falsy", "Ternary missing falsy"));
  return ParsedExpr::ternary(std::move(predicate), std::move(truthy), std::move(falsy));
}

Result<ParsedExpr> convert_rx(const json& value) {
  if (!value.is_object()) return make_error("Rx expression must be an object");
  const json* mask_if_any = member(value, "MaskIfAny");
  if (mask_if_any == nullptr) return make_error("unsupported Rx expression");
  if (!mask_if_any->is_object()) return make_error("MaskIfAny expression must be an object");
  QV_ASSIGN_OR_RETURN(ParsedExpr input, convert_member(*mask_if_any, "value", "MaskIfAny missing value"));
  QV_ASSIGN_OR_RETURN(ParsedExpr mask, convert_member(*mask_if_any, "mask", "MaskIfAny missing mask"));
  const json* then = member(*mask_if_any, "then");
  // The then expression may appear under then or then_value, and then wins when both are present.
  if (then == nullptr) then = member(*mask_if_any, "then_value");
  if (then == nullptr) return make_error("MaskIfAny missing then");
  QV_ASSIGN_OR_RETURN(ParsedExpr then_expr, convert_expr(*then));
  std::vector<ParsedExpr> args;
  args.push_back(std::move(input));
  args.push_back(std::move(mask));
  args.push_back(std::move(then_expr));
  return ParsedExpr::scalar(ScalarOp::MaskIfAny, std::move(args));
}

Result<ParsedExpr> convert_expr(const json& value) {
  if (value.is_string()) {
    // A bare "Element" is the only expression that is not an object.
    if (value.get_ref<const std::string&>() == "Element") return ParsedExpr::element();
    return make_error("expected expression object");
  }
  if (!value.is_object()) return make_error("expected expression object");
  // The first member present decides, in this order.
  if (const json* v = member(value, "Column")) return convert_column(*v);
  if (const json* v = member(value, "Literal")) return convert_literal(*v);
  // BinaryExpr, Cast and Alias match only with the payload shape their converters need; any other
  // shape falls through to the later keys.
  if (const json* v = member(value, "BinaryExpr"); v != nullptr && v->is_object()) return convert_binary(*v);
  if (const json* v = member(value, "Cast"); v != nullptr && v->is_object()) return convert_cast(*v);
  if (const json* v = member(value, "Alias"); v != nullptr && v->is_array()) return convert_alias(*v);
  if (const json* v = member(value, "Ternary")) return convert_ternary(*v);
  if (const json* v = member(value, "Rx")) return convert_rx(*v);
  if (const json* v = member(value, "Function")) return convert_function(*v);
  if (const json* v = member(value, "Eval")) return convert_eval(*v);
  if (const json* v = member(value, "StructEval")) return convert_struct_eval(*v);
  // A Filter outside an Eval filters the element expression as its list.
  if (const json* v = member(value, "Filter")) return convert_filter(*v, ParsedExpr::element());
  if (const json* v = member(value, "Explode")) return convert_explode(*v);
  return make_error("unsupported Polars expression JSON: {}", compact(value));
}

}  // namespace polars

Result<Expr<ColumnRef>> parse_expr(const nlohmann::json& json) {
  // The depth check runs before conversion because convert_expr recurses once per nesting level.
  if (polars::nested_deeper_than(json, kMaxPolarsJsonDepth)) {
    return make_error("Polars expression JSON is nested deeper than {} levels", kMaxPolarsJsonDepth);
  }
  return polars::convert_expr(json);
}

Result<Expr<ColumnRef>> parse_polars_json(std::string_view text) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Parse failures come back through Result carrying the library's message instead of
    // propagating as exceptions.
    return make_error(e.what());
  }
  return parse_expr(json);
}

}  // namespace quorvin::dsl
