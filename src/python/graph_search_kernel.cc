/*
 * Binds `Graph.search_kernel`, which runs a natively registered kernel by name and returns its
 * paths as a search result. The Python arguments become `RunOptions` and JSON params, then
 * `dispatch_native_kernel` picks a typed kernel or a legacy one. A typed run reads payloads lazily
 * from the graph's Parquet files or through the graph's typed cache; a legacy run uses the
 * in-memory graph. The argument conversion, `raise_not_typed` and `lazy_parquet_paths` are shared
 * with the batched stream form.
 */
#include "python/graph_search_kernel.h"

#include <string>

#include <nlohmann/json.hpp>

#include "common/quoted.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/ids.h"
#include "python/interrupt.h"
#include "python/search_result.h"
#include "python/traversal.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

const char* const kSearchKernelDoc =
    "Runs the natively registered kernel `name` with the run-time `params`.\n\n"
    "`params` is converted to a JSON value and passed unchanged to the kernel's builder;\n"
    "typed kernels are looked up first, then legacy ones. The Python layer above is\n"
    "responsible for translating node-label-valued params (such as `target`) into engine\n"
    "IDs before the call: no ID remapping happens here. Results are marshalled exactly as\n"
    "by `search`.";

// Lazy graphs read payloads from their files on each run. Other graphs decode into the graph's
// typed cache, so later searches reuse what was decoded. The result is wrapped through
// `from_owned_result`, which takes no graph handle.
nb::object run_typed(PyGraph& self, const RunTypedKernel& runner, RunOptions options) {
  const Repo& repo = self.graph()->repo();
  const ParquetPaths* lazy = lazy_parquet_paths(self);
  // Built before `options` is moved into the runner, since it reads `intermediate_states` from it.
  const PathColumns columns{repo.id_kind(), options.intermediate_states};
  auto result = lazy ? runner.run_parquet_lazy(repo, *lazy, std::move(options))
                     : runner.run_eager_cached(repo, self.typed_cache(), std::move(options));
  if (!result) raise_runtime_error(result.error());
  return to_python(PySearchResult::from_owned_result(std::move(*result), columns));
}

nb::object run_legacy(const PyGraph& self, const std::string& name, const RunKernel* runner, RunOptions options) {
  // A null runner means neither registry knows the name, because the dispatcher tried the typed
  // registry first.
  if (!runner) {
    const std::string message =
        "unknown kernel " + quorvin::quoted(name) + "; no legacy or typed native kernel is registered with that name";
    throw nb::value_error(message.c_str());
  }
  // Read before `options` is moved into the run on the next line.
  const PathColumns columns{self.graph()->repo().id_kind(), options.intermediate_states};
  auto result = runner->run(*self.graph(), std::move(options));
  if (!result) raise_runtime_error(result.error());
  // Unlike the typed path, this passes the shared graph to the result, so paths that read through
  // the graph can keep it alive.
  return to_python(PySearchResult::from_result(std::move(*result), columns, self.graph()));
}

// The whole search runs on this thread with the interpreter lock held; typed searches
// are serial, legacy ones may hand work to the pool, whose threads never touch Python.
nb::object search_kernel(PyGraph& self, nb::handle name, nb::handle params, nb::handle start_nodes,
                         nb::handle max_depth, nb::handle max_paths, nb::handle strategy, nb::handle parallel,
                         nb::handle intermediate_states, nb::handle progress, nb::handle max_visits_per_node) {
  // The shared borrow of the graph's guard lasts until the call returns, covering the whole run.
  auto borrow = self.guard().shared("Graph");
  const std::string kernel_name = str_from_python(name, "name");
  SearchArguments args = search_arguments_from_python(start_nodes, max_depth, max_paths, strategy, parallel,
                                                      intermediate_states, progress, max_visits_per_node);
  // Converted after the options arguments and before the strategy is parsed, so argument errors
  // are reported in signature order.
  const nlohmann::json json_params = py_dict_to_json(params);
  RunOptions options = std::move(args.options);
  options.strategy = parse_strategy(args.strategy);
  // From here until the return, engine polls on this thread run Python's signal handlers, so
  // Ctrl-C can stop the search.
  InterruptibleCall interruptible;
  // Both lambdas capture by reference and the dispatcher calls only one of them, so `options` is
  // moved exactly once.
  return dispatch_native_kernel(
      self, kernel_name, json_params,
      [&](const RunTypedKernel& runner) { return run_typed(self, runner, std::move(options)); },
      [&](const RunKernel* runner) { return run_legacy(self, kernel_name, runner, std::move(options)); });
}

}  // namespace

// Each helper raises for its own argument, so the first bad argument in signature order is the one
// reported.
SearchArguments search_arguments_from_python(nb::handle start_nodes, nb::handle max_depth, nb::handle max_paths,
                                             nb::handle strategy, nb::handle parallel, nb::handle intermediate_states,
                                             nb::handle progress, nb::handle max_visits_per_node) {
  SearchArguments args;
  RunOptions& options = args.options;
  options.start_nodes = ids_from_python(start_nodes, "start_nodes");
  options.max_depth = depth_from_python(max_depth, "max_depth");
  // `max_paths` reuses the depth conversion: None or a non-negative int.
  options.max_paths = depth_from_python(max_paths, "max_paths");
  args.strategy = str_from_python(strategy, "strategy");
  options.parallel = flag_from_python(parallel, "parallel");
  options.intermediate_states = flag_from_python(intermediate_states, "intermediate_states");
  options.progress = flag_from_python(progress, "progress");
  // Zero is not rejected here; the batched form checks it itself.
  options.max_visits_per_node = count_from_python(max_visits_per_node, "max_visits_per_node");
  return args;
}

void raise_not_typed(std::string_view name) {
  const std::string message =
      "file-backed graph search requires a typed native kernel; " + quorvin::quoted(name) + " is not registered as typed";
  throw nb::value_error(message.c_str());
}

// Null both for in-memory graphs and for Parquet graphs whose payloads were loaded eagerly.
const ParquetPaths* lazy_parquet_paths(const PyGraph& graph) {
  const auto& parquet = graph.parquet_payloads();
  return parquet && parquet->lazy ? &parquet->paths : nullptr;
}

void define_graph_search_kernel(nb::class_<PyGraph>& cls) {
  // The defaults given here must match the `nb::sig` text, which is what Python introspection
  // shows.
  cls.def("search_kernel", &search_kernel, nb::arg("name").none(), nb::arg("params").none(),
          nb::arg("start_nodes").none(), nb::arg("max_depth").none() = nb::none(),
          nb::arg("max_paths").none() = nb::none(), nb::arg("strategy").none() = "dfs",
          nb::arg("parallel").none() = true, nb::arg("intermediate_states").none() = false,
          nb::arg("progress").none() = false, nb::arg("max_visits_per_node").none() = 1,
          nb::sig("def search_kernel($self, name, params, start_nodes, max_depth=None, max_paths=None, "
                  "strategy=\"dfs\", parallel=True, intermediate_states=False, progress=False, "
                  "max_visits_per_node=1)"),
          kSearchKernelDoc);
}

}  // namespace quorvin::python
