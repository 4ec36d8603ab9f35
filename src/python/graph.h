#pragma once

#include <memory>

#include <nanobind/nanobind.h>

#include "graph/graph.h"
#include "python/object_guard.h"

namespace quorvin::python {

// The Python class `Graph`: a thin shell over the shared graph facade. Searches and
// streams hold further handles to the same facade, so it may outlive this object.
class PyGraph {
 public:
  explicit PyGraph(std::shared_ptr<Graph> graph) : graph_(std::move(graph)) {}
  ~PyGraph();
  PyGraph(const PyGraph&) = delete;
  PyGraph& operator=(const PyGraph&) = delete;

  const std::shared_ptr<Graph>& graph() const { return graph_; }
  const ObjectGuard& guard() const { return guard_; }

 private:
  std::shared_ptr<Graph> graph_;
  ObjectGuard guard_;
};

void register_graph(nanobind::module_& m);

}  // namespace quorvin::python
