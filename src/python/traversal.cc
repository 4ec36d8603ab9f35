/*
 * Builds the Python class `Traversal`. Its `__init__` converts each argument with a converter
 * named after the parameter, so errors can name it. It copies the kernel while holding a shared
 * borrow of the source `Kernel`. The result is stored as a configuration builder.
 */
#include "python/traversal.h"

#include <optional>
#include <string>

#include "common/quoted.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/ids.h"
#include "python/kernel.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {


void construct(PyTraversal* self, nb::handle kernel, nb::handle start_nodes, nb::handle max_depth,
               nb::handle max_paths, nb::handle strategy, nb::handle parallel, nb::handle intermediate_states,
               nb::handle progress, nb::handle max_visits_per_node) {
  // The borrow is held for the whole construction, so the kernel cannot be taken exclusively while
  // its copy is made.
  const PyKernel& source = object_from_python<PyKernel>(kernel, "kernel", "Kernel");
  auto borrow = source.guard().shared("Kernel");
  RunOptions options;
  options.start_nodes = ids_from_python(start_nodes, "start_nodes");
  options.max_depth = depth_from_python(max_depth, "max_depth");
  options.max_paths = depth_from_python(max_paths, "max_paths");
  // The text is read here, but it is only parsed after the other options. A bad value in a later
  // argument is therefore reported before an unknown strategy name.
  const std::string strategy_text = str_from_python(strategy, "strategy");
  options.parallel = flag_from_python(parallel, "parallel");
  options.intermediate_states = flag_from_python(intermediate_states, "intermediate_states");
  options.progress = flag_from_python(progress, "progress");
  options.max_visits_per_node = count_from_python(max_visits_per_node, "max_visits_per_node");
  options.strategy = parse_strategy(strategy_text);
  // The instance is built in place in nanobind's storage. Any exception before this line leaves it
  // unconstructed.
  new (self) PyTraversal(TraversalConfigBuilder{source.kernel(), std::move(options)});
}

}  // namespace

Strategy parse_strategy(std::string_view text) {
  if (text == "dfs") return Strategy::kDfs;
  if (text == "bfs") return Strategy::kBfs;
  const std::string message = "unknown traversal strategy " + quoted(text) + "; expected 'dfs' or 'bfs'";
  throw nb::value_error(message.c_str());
}

void register_traversal(nb::module_& m) {
  // A docstring that starts with "Name(signature)\n--\n\n" is how CPython reads a text signature
  // for the class.
  nb::class_<PyTraversal>(m, "Traversal", nb::is_final(),
                          "Traversal(kernel, start_nodes, max_depth=None, max_paths=None, strategy=\"dfs\", "
                          "parallel=True, intermediate_states=False, progress=False, max_visits_per_node=1)\n--\n\n")
      .def("__init__", &construct, nb::arg("kernel").none(), nb::arg("start_nodes").none(),
           nb::arg("max_depth").none() = nb::none(), nb::arg("max_paths").none() = nb::none(),
           nb::arg("strategy").none() = "dfs", nb::arg("parallel").none() = true,
           nb::arg("intermediate_states").none() = false, nb::arg("progress").none() = false,
           nb::arg("max_visits_per_node").none() = 1);
}

}  // namespace quorvin::python
