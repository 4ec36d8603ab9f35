#pragma once

#include "common/result.h"
#include "graph/graph.h"
#include "kernels/expression/traversal_config.h"
#include "traversal/search_result.h"
#include "value/state_value.h"

namespace quorvin {

// An expression-kernel search over `graph`: binds the kernel to the graph (a binding error
// comes before any start node is looked at), then runs the whole search, in parallel where
// the options allow. States leave as (key, value) lists sorted by key.
Result<SearchResult<StateFields>> search_expression(const Graph& graph, TraversalConfigBuilder config);

}  // namespace quorvin
