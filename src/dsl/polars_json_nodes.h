#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "dsl/column_ref.h"
#include "dsl/expr.h"

// The node converters of the Polars JSON reader, shared by its source files. Each takes
// the value of the member that selected it. They recurse through `convert_expr`, which
// expects a value whose nesting depth has already been checked.
namespace quorvin::dsl::polars {

using json = nlohmann::json;
using ParsedExpr = Expr<ColumnRef>;

Result<ParsedExpr> convert_expr(const json& value);

Result<ParsedExpr> convert_column(const json& value);
Result<ParsedExpr> convert_literal(const json& value);
Result<ParsedExpr> convert_binary(const json& value);
Result<ParsedExpr> convert_cast(const json& value);
Result<ParsedExpr> convert_alias(const json& value);
Result<ParsedExpr> convert_ternary(const json& value);
Result<ParsedExpr> convert_rx(const json& value);
Result<ParsedExpr> convert_function(const json& value);
Result<ParsedExpr> convert_eval(const json& value);
Result<ParsedExpr> convert_struct_eval(const json& value);
// A Filter node over `list`: the Eval base, or Element for a Filter on its own.
Result<ParsedExpr> convert_filter(const json& value, ParsedExpr list);
Result<ParsedExpr> convert_explode(const json& value);

// The member `key` of an object, or nullptr when `value` is no object or lacks it.
const json* member(const json& value, const char* key);
// Follows `keys` through nested objects; nullptr as soon as one is missing.
const json* path(const json& value, std::initializer_list<const char*> keys);
// The bool member `key` of `object`; `fallback` when there is no object, no such member or
// the member is not a bool.
bool bool_or(const json* object, const char* key, bool fallback);
// The value as compact JSON, members ordered by name, for messages.
std::string compact(const json& value);
// Converts every entry of an array, in order.
Result<std::vector<ParsedExpr>> convert_all(const json& array);

}  // namespace quorvin::dsl::polars
