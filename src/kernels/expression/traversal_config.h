#pragma once

#include <utility>
#include <vector>

#include "graph/graph_id.h"
#include "kernels/expression/dsl_kernel.h"
#include "traversal/run_options.h"

namespace quorvin {

// An expression kernel and the options to run it with: what Graph::search takes.
struct TraversalConfigBuilder {
  dsl::DslKernel kernel;
  RunOptions options;

  // Replaces the start nodes, in the given order.
  template <class Range>
  TraversalConfigBuilder with_start_nodes(const Range& ids) && {
    options.start_nodes.clear();
    for (const auto& id : ids) options.start_nodes.push_back(OwnedGraphId(id));
    return std::move(*this);
  }
};

}  // namespace quorvin
