#pragma once

#include "common/result.h"
#include "graph/graph.h"
#include "kernels/expression/bound_kernel.h"
#include "kernels/expression/traversal_config.h"
#include "traversal/search_result.h"
#include "value/state_value.h"

namespace quorvin {

// An expression-kernel search over `graph`: binds the kernel to the graph (a binding error
// comes before any start node is looked at), then runs the whole search, in parallel where
// the options allow. States leave as (key, value) lists sorted by key. A kernel that
// compiles runs compiled over fixed-width states unless `execution` asks for the
// interpreter; results, counters and errors are the same either way. With progress on,
// one line tells which way it runs.
Result<SearchResult<StateFields>> search_expression(
    const Graph& graph, TraversalConfigBuilder config,
    dsl::BoundKernel::Execution execution = dsl::BoundKernel::Execution::kCompiledWherePossible);

// How `search_expression` would run the configuration's kernel on `graph` (the bound
// kernel's `execution()` text), or the binding error.
Result<std::string> expression_execution(const Graph& graph, const TraversalConfigBuilder& config);

}  // namespace quorvin
