#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "dsl/column_ref.h"
#include "dsl/expr.h"

namespace quorvin::dsl {

// The deepest nesting of JSON arrays and objects the reader accepts. The text comes from
// callers we do not control, and reading, printing, binding and evaluating a tree all
// recurse once per level, so the depth is bounded before any of that happens. Every
// expression level of Polars' JSON takes at least two JSON levels, which leaves room for
// about a thousand nested expressions: far beyond anything written by hand, while the
// recursion stays well inside a worker thread's stack.
inline constexpr size_t kMaxPolarsJsonDepth = 2048;

// Parses the text as JSON and converts it with `parse_expr`. Text that is not valid JSON
// fails with the JSON parser's own message.
Result<Expr<ColumnRef>> parse_polars_json(std::string_view text);

// Converts one JSON value in Polars' expression form into a tree whose column leaves are
// unresolved `ColumnRef`s. Only a fixed subset of Polars' vocabulary is accepted; anything
// else fails with a message naming the unsupported piece. The first error found is the
// result. A value nested deeper than kMaxPolarsJsonDepth fails before it is examined.
Result<Expr<ColumnRef>> parse_expr(const nlohmann::json& json);

}  // namespace quorvin::dsl
