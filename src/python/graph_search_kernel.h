#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nanobind/nanobind.h>
#include <nlohmann/json.hpp>

#include "kernels/native/registry.h"
#include "python/errors.h"
#include "python/graph.h"
#include "traversal/run_options.h"

namespace quorvin::python {

void define_graph_search_kernel(nanobind::class_<PyGraph>& cls);
void define_graph_search_kernel_batches(nanobind::class_<PyGraph>& cls);

// Adds `Graph.search_kernel` and `Graph.search_kernel_batches` in their place among the
// members: `.def(GraphSearchKernelMethods())`.
struct GraphSearchKernelMethods : nanobind::def_visitor<GraphSearchKernelMethods> {
  template <class Class, class... Extra>
  static void execute(Class& cls, const Extra&...) {
    define_graph_search_kernel(cls);
    define_graph_search_kernel_batches(cls);
  }
};

// The options arguments of the native-kernel searches, converted in signature order.
// The strategy is only checked to be a str here; the caller parses it after `params`.
struct SearchArguments {
  RunOptions options;
  std::string strategy;
};
SearchArguments search_arguments_from_python(nanobind::handle start_nodes, nanobind::handle max_depth,
                                             nanobind::handle max_paths, nanobind::handle strategy,
                                             nanobind::handle parallel, nanobind::handle intermediate_states,
                                             nanobind::handle progress, nanobind::handle max_visits_per_node);

// The ValueError for a name without a typed kernel on a graph opened from Parquet.
[[noreturn]] void raise_not_typed(std::string_view name);

// The graph's files when its payloads are read lazily from them, else null.
const ParquetPaths* lazy_parquet_paths(const PyGraph& graph);

// Runs the kernel `name`: typed kernels first, on every kind of graph, as
// `typed(RunTypedKernel&)`; otherwise, on an in-memory graph, `legacy(RunKernel*)`, whose
// runner is null when no legacy kernel has the name either. Builder errors are ValueErrors.
template <class Typed, class Legacy>
nanobind::object dispatch_native_kernel(const PyGraph& graph, const std::string& name, const nlohmann::json& params,
                                        Typed&& typed, Legacy&& legacy) {
  if (const TypedKernelEntry* entry = find_typed_kernel(name)) {
    const std::unique_ptr<RunTypedKernel> runner = value_or_raise(entry->build(params));
    return typed(*runner);
  }
  if (graph.parquet_payloads()) raise_not_typed(name);
  const std::unique_ptr<RunKernel> runner = value_or_raise(try_build_kernel(name, params));
  return legacy(runner.get());
}

}  // namespace quorvin::python
