/*
 * Builds a DslKernel from expression texts: the initial state is sorted by name first, then each
 * text is parsed in turn, and the first parse error is returned at once without parsing the rest.
 */
#include "kernels/expression/dsl_kernel.h"

#include <algorithm>

#include "dsl/polars_json.h"

namespace quorvin::dsl {

Result<DslKernel> DslKernel::from_polars_json(std::string_view visit,
                                              const std::vector<std::pair<std::string, std::string>>& next_state,
                                              std::string_view stop,
                                              std::vector<std::pair<std::string, Value>> initial_state) {
  DslKernel kernel;
  kernel.initial_state = std::move(initial_state);
  // A stable sort keeps duplicate names in their given order, so two entries named "x" stay as
  // they came.
  std::stable_sort(kernel.initial_state.begin(), kernel.initial_state.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QV_ASSIGN_OR_RETURN(kernel.visit, with_context(parse_polars_json(visit), "invalid visit expression"));
  // Entries keep the input order, which the rule that the last update of a key wins relies on.
  kernel.next_state.reserve(next_state.size());
  for (const auto& [name, text] : next_state) {
    QV_ASSIGN_OR_RETURN(Expr<ColumnRef> expr,
                        with_context(parse_polars_json(text), "invalid next_state expression"));
    kernel.next_state.emplace_back(name, std::move(expr));
  }
  QV_ASSIGN_OR_RETURN(kernel.stop, with_context(parse_polars_json(stop), "invalid stop expression"));
  return kernel;
}

}  // namespace quorvin::dsl
