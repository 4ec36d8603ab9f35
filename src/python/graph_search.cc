#include "python/graph_search.h"

#include <nanobind/stl/string.h>

#include "kernels/expression/expression_search.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/interrupt.h"
#include "python/search_result.h"
#include "python/traversal.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

// The whole search runs on this thread with the interpreter lock held; parallel work
// goes to the pool, whose threads never touch Python.
nb::object search_as(const PyGraph& self, nb::handle traversal, dsl::BoundKernel::Execution execution) {
  auto borrow = self.guard().shared("Graph");
  const PyTraversal& source = object_from_python<PyTraversal>(traversal, "traversal", "Traversal");
  auto traversal_borrow = source.guard().shared("Traversal");
  InterruptibleCall interruptible;
  auto result = search_expression(*self.graph(), source.config(), execution);
  if (!result) raise_runtime_error(result.error());
  const PathColumns columns{self.graph()->repo().id_kind(), source.config().options.intermediate_states};
  return to_python(PySearchResult::from_result(std::move(*result), columns, self.graph()));
}

nb::object search(const PyGraph& self, nb::handle traversal) {
  return search_as(self, traversal, dsl::BoundKernel::Execution::kCompiledWherePossible);
}

// For differential tests: the same search with every transition interpreted.
nb::object search_interpreted(const PyGraph& self, nb::handle traversal) {
  return search_as(self, traversal, dsl::BoundKernel::Execution::kInterpreter);
}

// For tests: how `search` would run the traversal's kernel on this graph.
std::string kernel_execution(const PyGraph& self, nb::handle traversal) {
  auto borrow = self.guard().shared("Graph");
  const PyTraversal& source = object_from_python<PyTraversal>(traversal, "traversal", "Traversal");
  auto traversal_borrow = source.guard().shared("Traversal");
  auto execution = expression_execution(*self.graph(), source.config());
  if (!execution) raise_runtime_error(execution.error());
  return *execution;
}

}  // namespace

void define_graph_search(nb::class_<PyGraph>& cls) {
  cls.def("search", &search, nb::arg("traversal").none(), nb::sig("def search($self, traversal)"));
  cls.def("_search_interpreted", &search_interpreted, nb::arg("traversal").none(),
          nb::sig("def _search_interpreted($self, traversal)"),
          "`search` with every transition interpreted (for tests comparing the two).");
  cls.def("_kernel_execution", &kernel_execution, nb::arg("traversal").none(),
          nb::sig("def _kernel_execution($self, traversal)"),
          "How `search` runs the kernel: \"compiled: ...\" or \"interpreted: <reason>\".");
}

}  // namespace quorvin::python
