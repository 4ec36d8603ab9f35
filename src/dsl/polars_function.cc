/*
 * Converts a Polars Function node into a parsed expression. The function member is tried against
 * Boolean scalar functions, string predicates, ListExpr and then StructExpr, and the first family
 * that recognises it decides the operator. The input array then becomes the arguments through
 * convert_all. Names are matched by comparing them with the operators' own name functions, so an
 * enumerator is recognised only when it is listed in the local tables here.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/quoted.h"
#include "dsl/polars_json_nodes.h"

namespace quorvin::dsl::polars {

namespace {

// Only a bare string under Boolean is read here. Object forms such as All or Any yield nullopt,
// and convert_function then reports them as unsupported.
std::optional<ScalarOp> boolean_function(const json& function) {
  const json* name = member(function, "Boolean");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const std::string& text = name->get_ref<const std::string&>();
  if (text == "Not") return ScalarOp::Not;
  if (text == "IsNull") return ScalarOp::IsNull;
  if (text == "IsNotNull") return ScalarOp::IsNotNull;
  return std::nullopt;
}

// Polars writes a string function with options as an object keyed by its name
// ({"Contains":{"literal":false,...}}) and one without options as the bare name
// ("StartsWith"); both name the same operator, and the options are not kept.
std::optional<StringOp> string_function(const json& function) {
  const json* expr = member(function, "StringExpr");
  if (expr == nullptr) return std::nullopt;
  constexpr StringOp kOps[] = {StringOp::Contains, StringOp::StartsWith, StringOp::EndsWith};
  for (StringOp op : kOps) {
    // The name is copied into a std::string because member takes a null-terminated key. Since
    // member gives null on a non-object, a bare-string expr can match only through the second
    // test.
    const std::string name(string_op_name(op));
    if (member(*expr, name.c_str()) != nullptr) return op;
    if (expr->is_string() && expr->get_ref<const std::string&>() == name) return op;
  }
  return std::nullopt;
}

// A missing payload, an object or any other non-boolean gives the fallback.
bool bool_value_or(const json& value, bool fallback) { return value.is_boolean() ? value.get<bool>() : fallback; }

// Stops with the caller's message at the first non-string entry; an empty array gives an empty
// list.
Result<std::vector<std::string>> string_list(const json& array, const char* message) {
  std::vector<std::string> names;
  names.reserve(array.size());
  for (const json& entry : array) {
    if (!entry.is_string()) return make_error(message);
    names.push_back(entry.get<std::string>());
  }
  return names;
}

Result<ListOp> plain_list_function(const std::string& name) {
  using K = ListOp::Kind;
  // Only these kinds can be named by a bare string. Kinds written as objects are handled in
  // list_function.
  constexpr K kPlain[] = {K::Sum,     K::Min,    K::Max,     K::Mean,     K::Median,    K::Shift,
                          K::Slice,   K::Concat, K::Length,  K::ArgMin,   K::ArgMax,    K::Reverse,
                          K::NUnique, K::DropNulls, K::GatherEvery, K::CountMatches};
  for (K kind : kPlain) {
    if (list_op_name(kind) == name) return ListOp::plain(kind);
  }
  return make_error("unsupported Polars list function {}", quoted(name));
}

std::optional<SetOperationKind> set_operation(std::string_view name) {
  constexpr SetOperationKind kKinds[] = {SetOperationKind::Union, SetOperationKind::Intersection,
                                         SetOperationKind::Difference, SetOperationKind::SymmetricDifference};
  for (SetOperationKind kind : kKinds) {
    if (set_operation_name(kind) == name) return kind;
  }
  return std::nullopt;
}

Result<ListOp> list_function(const json& expr) {
  if (expr.is_string()) return plain_list_function(expr.get_ref<const std::string&>());
  if (!expr.is_object()) return make_error("ListExpr must be string or object");
  // nulls_equal defaults to true when it is absent, not boolean, or the payload is not an object.
  if (const json* v = member(expr, "Contains")) return ListOp::contains(bool_or(v, "nulls_equal", true));
  // Get's payload is the flag itself, and it is false unless it is a boolean.
  if (const json* v = member(expr, "Get")) return ListOp::get(bool_value_or(*v, false));
  if (member(expr, "Unique") != nullptr) return ListOp::plain(ListOp::Kind::Unique);
  // A Sort whose payload is not an object falls through to the final unsupported error. Both flags
  // default to false.
  if (const json* v = member(expr, "Sort"); v != nullptr && v->is_object()) {
    return ListOp::sort(bool_or(v, "descending", false), bool_or(v, "nulls_last", false));
  }
  if (const json* v = member(expr, "SetOperation"); v != nullptr && v->is_string()) {
    const std::string& name = v->get_ref<const std::string&>();
    const std::optional<SetOperationKind> kind = set_operation(name);
    if (!kind) return make_error("unsupported list set operation {}", quoted(name));
    return ListOp::set_operation(*kind);
  }
  if (const json* v = member(expr, "Join")) return ListOp::join(bool_value_or(*v, true));
  if (const json* v = member(expr, "ToStruct"); v != nullptr && v->is_array()) {
    QV_ASSIGN_OR_RETURN(std::vector<std::string> names, string_list(*v, "ToStruct field names must be strings"));
    return ListOp::to_struct(std::move(names));
  }
  return make_error("unsupported Polars list function {}", compact(expr));
}

Result<StructOp> struct_function(const json& expr) {
  // JsonEncode arrives as a bare string and the other kinds as keyed objects. Any other string
  // fails every check and reaches the error.
  if (expr.is_string() && expr.get_ref<const std::string&>() == "JsonEncode") return StructOp::json_encode();
  if (const json* v = member(expr, "FieldByName"); v != nullptr && v->is_string()) {
    return StructOp::field_by_name(v->get<std::string>());
  }
  if (const json* v = member(expr, "RenameFields"); v != nullptr && v->is_array()) {
    QV_ASSIGN_OR_RETURN(std::vector<std::string> names, string_list(*v, "RenameFields names must be strings"));
    return StructOp::rename_fields(std::move(names));
  }
  return make_error("unsupported Polars struct function {}", compact(expr));
}

}  // namespace

Result<ParsedExpr> convert_function(const json& value) {
  if (!value.is_object()) return make_error("Function must be an object");
  const json* input = member(value, "input");
  if (input == nullptr || !input->is_array()) return make_error("Function missing input array");
  const json* function = member(value, "function");
  if (function == nullptr) return make_error("Function missing function");

  // Only Boolean functions check their input count. The other families pass on whatever inputs
  // arrive; string evaluation, for example, reports a missing argument when it runs.
  if (const std::optional<ScalarOp> op = boolean_function(*function)) {
    if (input->size() != 1) return make_error("expected {} function inputs, got {}", 1, input->size());
    QV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, convert_all(*input));
    return ParsedExpr::scalar(*op, std::move(args));
  }
  if (const std::optional<StringOp> op = string_function(*function)) {
    QV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, convert_all(*input));
    return ParsedExpr::string(*op, std::move(args));
  }
  if (const json* list = member(*function, "ListExpr")) {
    // The operator is resolved before the inputs are converted, so an unsupported function is
    // reported without converting its arguments.
    QV_ASSIGN_OR_RETURN(ListOp op, list_function(*list));
    QV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, convert_all(*input));
    return ParsedExpr::list(std::move(op), std::move(args));
  }
  if (const json* structure = member(*function, "StructExpr")) {
    QV_ASSIGN_OR_RETURN(StructOp op, struct_function(*structure));
    QV_ASSIGN_OR_RETURN(std::vector<ParsedExpr> args, convert_all(*input));
    return ParsedExpr::struct_(std::move(op), std::move(args));
  }
  return make_error("unsupported Polars function {}", compact(*function));
}

}  // namespace quorvin::dsl::polars
