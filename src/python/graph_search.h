#pragma once

#include <nanobind/nanobind.h>

#include "python/graph.h"

namespace quorvin::python {

void define_graph_search(nanobind::class_<PyGraph>& cls);

// Adds `Graph.search` in its place among the members: `.def(GraphSearchMethod())`.
struct GraphSearchMethod : nanobind::def_visitor<GraphSearchMethod> {
  template <class Class, class... Extra>
  static void execute(Class& cls, const Extra&...) {
    define_graph_search(cls);
  }
};

}  // namespace quorvin::python
