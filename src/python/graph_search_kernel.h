#pragma once

#include <nanobind/nanobind.h>

#include "python/graph.h"

namespace quorvin::python {

void define_graph_search_kernel(nanobind::class_<PyGraph>& cls);

// Adds `Graph.search_kernel` in its place among the members: `.def(GraphSearchKernelMethod())`.
struct GraphSearchKernelMethod : nanobind::def_visitor<GraphSearchKernelMethod> {
  template <class Class, class... Extra>
  static void execute(Class& cls, const Extra&...) {
    define_graph_search_kernel(cls);
  }
};

}  // namespace quorvin::python
