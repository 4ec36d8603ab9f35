/*
 * Binds `Graph.search_kernel_batches`, the streaming form of `search_kernel`. Arguments are
 * converted by the same helper and dispatched the same way, but the chosen runner returns a batch
 * stream instead of a finished result. That stream is wrapped as a Python `PySearchStream`
 * yielding `batch_size` paths per batch. Each stream receives its own owning handle to the graph,
 * which it keeps after this call returns.
 */
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/quoted.h"
#include "python/convert.h"
#include "python/errors.h"
#include "python/graph_search_kernel.h"
#include "python/stream.h"
#include "python/traversal.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

// A failed start raises through `raise_runtime_error`; a started stream is moved into the new
// Python object.
nb::object stream_to_python(Result<NativeBatchStreamPtr> stream, size_t batch_size) {
  if (!stream) raise_runtime_error(stream.error());
  return nb::cast(PySearchStream(std::move(*stream), batch_size), nb::rv_policy::move);
}

nb::object start_typed(PyGraph& self, const RunTypedKernel& runner, std::shared_ptr<const Graph> graph,
                       RunOptions options, size_t batch_size) {
  // The same choice as `search_kernel`: files for lazy graphs, the graph's typed cache otherwise.
  const ParquetPaths* lazy = lazy_parquet_paths(self);
  return stream_to_python(lazy ? runner.stream_parquet_lazy(std::move(graph), *lazy, std::move(options))
                               : runner.stream_eager_cached(std::move(graph), self.typed_cache(), std::move(options)),
                          batch_size);
}

nb::object start_legacy(const std::string& name, const RunKernel* runner, std::shared_ptr<const Graph> graph,
                        RunOptions options, size_t batch_size) {
  // A null runner means neither a typed nor a legacy kernel has the name.
  if (!runner) throw nb::value_error(("unknown kernel " + quorvin::quoted(name)).c_str());
  return stream_to_python(runner->stream(std::move(graph), std::move(options)), batch_size);
}

// Starts the search and hands it out as a stream; no path is computed before the first
// `next`. The stream holds the graph, so `set_payloads` waits until it is closed.
nb::object search_kernel_batches(PyGraph& self, nb::handle name, nb::handle params, nb::handle start_nodes,
                                 nb::handle max_depth, nb::handle max_paths, nb::handle strategy,
                                 nb::handle parallel, nb::handle intermediate_states, nb::handle progress,
                                 nb::handle max_visits_per_node, nb::handle batch_size) {
  auto borrow = self.guard().shared("Graph");
  const std::string kernel_name = str_from_python(name, "name");
  SearchArguments args = search_arguments_from_python(start_nodes, max_depth, max_paths, strategy, parallel,
                                                      intermediate_states, progress, max_visits_per_node);
  // Both limits are checked before `params` is converted, so for example `batch_size=0` raises
  // ValueError even when `params` is also bad.
  const size_t size = count_from_python(batch_size, "batch_size");
  if (size == 0) throw nb::value_error("batch_size must be at least 1");
  if (args.options.max_visits_per_node == 0) throw nb::value_error("max_visits_per_node must be at least 1");
  const nlohmann::json json_params = py_dict_to_json(params);
  RunOptions options = std::move(args.options);
  options.strategy = parse_strategy(args.strategy);
  // An owning copy of the facade handle, moved into whichever runner is chosen, so the stream
  // holds the graph alive after the borrow above ends.
  std::shared_ptr<const Graph> graph = self.graph();
  return dispatch_native_kernel(
      self, kernel_name, json_params,
      [&](const RunTypedKernel& runner) {
        return start_typed(self, runner, std::move(graph), std::move(options), size);
      },
      [&](const RunKernel* runner) {
        return start_legacy(kernel_name, runner, std::move(graph), std::move(options), size);
      });
}

}  // namespace

// Same defaults as `search_kernel`, plus `batch_size=1024`; the `nb::sig` text must be kept in
// step with them.
void define_graph_search_kernel_batches(nb::class_<PyGraph>& cls) {
  cls.def("search_kernel_batches", &search_kernel_batches, nb::arg("name").none(), nb::arg("params").none(),
          nb::arg("start_nodes").none(), nb::arg("max_depth").none() = nb::none(),
          nb::arg("max_paths").none() = nb::none(), nb::arg("strategy").none() = "dfs",
          nb::arg("parallel").none() = true, nb::arg("intermediate_states").none() = false,
          nb::arg("progress").none() = false, nb::arg("max_visits_per_node").none() = 1,
          nb::arg("batch_size").none() = 1024,
          nb::sig("def search_kernel_batches($self, name, params, start_nodes, max_depth=None, max_paths=None, "
                  "strategy=\"dfs\", parallel=True, intermediate_states=False, progress=False, "
                  "max_visits_per_node=1, batch_size=1024)"));
}

}  // namespace quorvin::python
