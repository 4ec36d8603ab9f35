#include "kernels/expression/expression_search.h"

#include "kernels/expression/bound_kernel.h"
#include "search/graph_search_adapter.h"
#include "traversal/engine/graph_cursor.h"

namespace quorvin {

Result<SearchResult<StateFields>> search_expression(const Graph& graph, TraversalConfigBuilder config) {
  QV_ASSIGN_OR_RETURN(const dsl::BoundKernel kernel, dsl::BoundKernel::bind(graph.repo(), std::move(config.kernel)));
  auto pair_keys = [&kernel](const StateSlots& state) -> Result<StateFields> { return kernel.state_fields(state); };
  GraphSearchAdapter adapter(graph, kernel, pair_keys);
  return search(adapter, std::move(config.options));
}

}  // namespace quorvin
