#include "python/graph_search.h"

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
nb::object search(const PyGraph& self, nb::handle traversal) {
  auto borrow = self.guard().shared("Graph");
  const PyTraversal& source = object_from_python<PyTraversal>(traversal, "traversal", "Traversal");
  auto traversal_borrow = source.guard().shared("Traversal");
  InterruptibleCall interruptible;
  auto result = search_expression(*self.graph(), source.config());
  if (!result) raise_runtime_error(result.error());
  const PathColumns columns{self.graph()->repo().id_kind(), source.config().options.intermediate_states};
  return to_python(PySearchResult::from_result(std::move(*result), columns));
}

}  // namespace

void define_graph_search(nb::class_<PyGraph>& cls) {
  cls.def("search", &search, nb::arg("traversal").none(), nb::sig("def search($self, traversal)"));
}

}  // namespace quorvin::python
