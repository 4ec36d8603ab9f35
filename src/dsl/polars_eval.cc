#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/quoted.h"
#include "dsl/polars_json_nodes.h"

namespace quorvin::dsl::polars {

namespace {

std::vector<ParsedExpr> one_arg(ParsedExpr arg) {
  std::vector<ParsedExpr> args;
  args.push_back(std::move(arg));
  return args;
}

// From 1.41 on Polars writes some list functions as a function applied to the element
// inside a list evaluation: list.reverse() as Eval(List) over Function "Reverse" of
// Element, list.unique() over Function {"Unique":...}, list.n_unique() as Eval(ListAgg)
// over Agg {"NUnique":"Element"}. Earlier releases write them as ListExpr functions; both
// shapes read as the same operator. `node` is the evaluation's member, `name` the
// function, written bare or as an object keyed by it (its options are not kept).
struct ElementForm {
  std::string_view variant;
  const char* node;
  const char* name;
  ListOp::Kind kind;
};
constexpr ElementForm kElementForms[] = {
    {"List", "Function", "Reverse", ListOp::Kind::Reverse},
    {"List", "Function", "Unique", ListOp::Kind::Unique},
    {"ListAgg", "Agg", "NUnique", ListOp::Kind::NUnique},
};

bool is_element(const json& value) { return value.is_string() && value.get_ref<const std::string&>() == "Element"; }

bool names(const json& function, const char* name) {
  return (function.is_string() && function.get_ref<const std::string&>() == name) || member(function, name) != nullptr;
}

// Whether `node` applies the function `name` to the element alone: a Function node with
// the single input Element, or an Agg node whose member `name` is Element.
bool applies_to_element(const json& node, const char* name) {
  if (const json* function = member(node, "function")) {
    const json* input = member(node, "input");
    return names(*function, name) && input != nullptr && input->is_array() && input->size() == 1 &&
           is_element((*input)[0]);
  }
  const json* operand = member(node, name);
  return operand != nullptr && is_element(*operand);
}

std::optional<ListOp::Kind> element_form(std::string_view variant, const json& evaluation) {
  for (const ElementForm& form : kElementForms) {
    if (form.variant != variant) continue;
    const json* node = member(evaluation, form.node);
    if (node != nullptr && applies_to_element(*node, form.name)) return form.kind;
  }
  return std::nullopt;
}

// list.all() and list.any() arrive as an aggregation evaluated over the list. Only the
// aggregation's kind and option are read: its input is always the element itself.
Result<ParsedExpr> list_aggregation(const json& evaluation, ParsedExpr base) {
  const json* function = path(evaluation, {"Function", "function"});
  if (function == nullptr && member(evaluation, "Agg") != nullptr) {
    return make_error("unsupported ListAgg expression {}", compact(evaluation));
  }
  if (function == nullptr) return make_error("ListAgg must contain a Function");
  if (const json* all = path(*function, {"Boolean", "All"}); all != nullptr && all->is_object()) {
    return ParsedExpr::list(ListOp::all(bool_or(all, "ignore_nulls", true)), one_arg(std::move(base)));
  }
  if (const json* any = path(*function, {"Boolean", "Any"}); any != nullptr && any->is_object()) {
    return ParsedExpr::list(ListOp::any(bool_or(any, "ignore_nulls", true)), one_arg(std::move(base)));
  }
  return make_error("unsupported ListAgg expression {}", compact(evaluation));
}

}  // namespace

Result<ParsedExpr> convert_eval(const json& value) {
  if (!value.is_object()) return make_error("Eval must be an object");
  const json* expr = member(value, "expr");
  if (expr == nullptr) return make_error("Eval missing expr");
  QV_ASSIGN_OR_RETURN(ParsedExpr base, convert_expr(*expr));
  const json* evaluation = member(value, "evaluation");
  if (evaluation == nullptr) return make_error("Eval missing evaluation");
  const json* variant = member(value, "variant");
  if (variant == nullptr || !variant->is_string()) return make_error("Eval missing variant");

  const std::string& kind = variant->get_ref<const std::string&>();
  if (const std::optional<ListOp::Kind> op = element_form(kind, *evaluation)) {
    return ParsedExpr::list(ListOp::plain(*op), one_arg(std::move(base)));
  }
  if (kind == "List") {
    if (const json* filter = member(*evaluation, "Filter")) return convert_filter(*filter, std::move(base));
    QV_ASSIGN_OR_RETURN(ParsedExpr per_element, convert_expr(*evaluation));
    std::vector<ParsedExpr> args = one_arg(std::move(base));
    args.push_back(std::move(per_element));
    return ParsedExpr::list(ListOp::plain(ListOp::Kind::Eval), std::move(args));
  }
  if (kind == "ListAgg") return list_aggregation(*evaluation, std::move(base));
  return make_error("unsupported Eval variant {}", quoted(kind));
}

Result<ParsedExpr> convert_struct_eval(const json& value) {
  if (!value.is_object()) return make_error("StructEval must be an object");
  const json* expr = member(value, "expr");
  if (expr == nullptr) return make_error("StructEval missing expr");
  QV_ASSIGN_OR_RETURN(ParsedExpr base, convert_expr(*expr));
  const json* evaluation = member(value, "evaluation");
  if (evaluation == nullptr || !evaluation->is_array()) return make_error("StructEval missing evaluation");
  // From 2.0 on Polars names the kind of struct evaluation; with_fields is the only one
  // the language has, and earlier releases write no variant for it.
  if (const json* variant = member(value, "variant"); variant != nullptr && *variant != "WithFields") {
    return make_error("unsupported StructEval variant {}", compact(*variant));
  }

  std::vector<std::string> names;
  std::vector<ParsedExpr> args = one_arg(std::move(base));
  for (const json& entry : *evaluation) {
    QV_ASSIGN_OR_RETURN(ParsedExpr field, convert_expr(entry));
    auto* alias = field.get_if<ParsedExpr::Alias>();
    if (alias == nullptr) return make_error("StructEval fields must be aliases");
    names.push_back(std::move(alias->name));
    args.push_back(std::move(*alias->child));
  }
  return ParsedExpr::struct_(StructOp::with_fields(std::move(names)), std::move(args));
}

Result<ParsedExpr> convert_filter(const json& value, ParsedExpr list) {
  if (!value.is_object()) return make_error("Filter must be an object");
  const json* by = member(value, "by");
  if (by == nullptr) return make_error("Filter missing by");
  QV_ASSIGN_OR_RETURN(ParsedExpr predicate, convert_expr(*by));
  std::vector<ParsedExpr> args = one_arg(std::move(list));
  args.push_back(std::move(predicate));
  return ParsedExpr::list(ListOp::plain(ListOp::Kind::Filter), std::move(args));
}

Result<ParsedExpr> convert_explode(const json& value) {
  if (!value.is_object()) return make_error("Explode must be an object");
  const json* options = member(value, "options");
  const bool empty_as_null = bool_or(options, "empty_as_null", true);
  const bool keep_nulls = bool_or(options, "keep_nulls", true);
  const json* input = member(value, "input");
  if (input == nullptr) return make_error("Explode missing input");
  QV_ASSIGN_OR_RETURN(ParsedExpr list, convert_expr(*input));
  return ParsedExpr::list(ListOp::explode(empty_as_null, keep_nulls), one_arg(std::move(list)));
}

}  // namespace quorvin::dsl::polars
