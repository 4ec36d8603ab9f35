// The graph facade's expression-kernel search.

#include "dsl/bound_kernel.h"
#include "graph/graph.h"
#include "traversal/engine/graph_cursor.h"
#include "traversal/graph_search_adapter.h"
#include "traversal/traversal_config.h"

namespace quorvin {

Result<SearchResult<StateFields>> Graph::search(TraversalConfigBuilder config) const {
  // Binding fails before any search starts; pair_keys captures kernel by reference, so kernel must
  // outlive the search call below.
  QV_ASSIGN_OR_RETURN(const dsl::BoundKernel kernel, dsl::BoundKernel::bind(repo(), std::move(config.kernel)));
  auto pair_keys = [&kernel](const dsl::StateSlots& state) -> Result<StateFields> {
    return kernel.state_fields(state);
  };
  GraphSearchAdapter adapter(*this, kernel, pair_keys);
  // The options are moved in, so config must not be used after this call.
  return quorvin::search(adapter, std::move(config.options));
}

}  // namespace quorvin
