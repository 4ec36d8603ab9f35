#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "dsl/column_ref.h"
#include "dsl/expr.h"
#include "value/value.h"

namespace quorvin::dsl {

// A path-search kernel written as expressions, parsed but not bound to any graph: built
// once from the Python side and copied into every search, which binds its own copy.
struct DslKernel {
  Expr<ColumnRef> visit;
  // In the order given; several may update one key, the last one wins.
  std::vector<std::pair<std::string, Expr<ColumnRef>>> next_state;
  Expr<ColumnRef> stop;
  // Sorted by name, bytewise and stably.
  std::vector<std::pair<std::string, Value>> initial_state;

  // Parses the three kinds of expression text in order: visit, every next-state text,
  // stop. A parse error gets the context of the expression it came from.
  static Result<DslKernel> from_polars_json(std::string_view visit,
                                            const std::vector<std::pair<std::string, std::string>>& next_state,
                                            std::string_view stop,
                                            std::vector<std::pair<std::string, Value>> initial_state);
};

}  // namespace quorvin::dsl
