#pragma once

#include <string_view>

#include <nanobind/nanobind.h>

#include "kernels/expression/traversal_config.h"
#include "python/object_guard.h"
#include "traversal/run_options.h"

namespace quorvin::python {

// The Python class `Traversal`: its own copy of a kernel plus start nodes and options.
// Opaque to Python; every search copies the configuration, so one traversal serves any
// number of searches on any graph.
class PyTraversal {
 public:
  explicit PyTraversal(TraversalConfigBuilder config) : config_(std::move(config)) {}

  const TraversalConfigBuilder& config() const { return config_; }
  const ObjectGuard& guard() const { return guard_; }

 private:
  TraversalConfigBuilder config_;
  ObjectGuard guard_;
};

// "dfs" or "bfs", exactly; anything else raises ValueError.
Strategy parse_strategy(std::string_view text);

void register_traversal(nanobind::module_& m);

}  // namespace quorvin::python
