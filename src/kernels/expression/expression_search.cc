/*
 * Binds an expression kernel to a graph and runs the search through a graph adapter. The kernel
 * runs compiled with a fixed state capacity of 2 or 8 slots when its program fits, and otherwise
 * runs on the bound kernel itself.
 */
#include "kernels/expression/expression_search.h"

#include "common/format.h"
#include "kernels/expression/compiled_kernel.h"
#include "search/graph_search_adapter.h"
#include "traversal/engine/graph_cursor.h"
#include "traversal/progress.h"

namespace quorvin {

namespace {

template <class K>
Result<SearchResult<StateFields>> search_with(const Graph& graph, const K& kernel, RunOptions options) {
  // The adapter turns each final state into its key/value list through the kernel; the lambda
  // borrows the kernel, which outlives the search call below.
  auto pair_keys = [&kernel](const typename K::State& state) -> Result<StateFields> {
    return kernel.state_fields(state);
  };
  GraphSearchAdapter adapter(graph, kernel, pair_keys);
  return search(adapter, std::move(options));
}

}  // namespace

Result<SearchResult<StateFields>> search_expression(const Graph& graph, TraversalConfigBuilder config,
                                                    dsl::BoundKernel::Execution execution) {
  QV_ASSIGN_OR_RETURN(const dsl::BoundKernel kernel,
                      dsl::BoundKernel::bind(graph.repo(), std::move(config.kernel), execution));
  // The note is written after binding succeeds and before the search starts.
  if (config.options.progress) progress_note(format_message("kernel {}", kernel.execution()));
  // With no compiled program, control falls through to the interpreted bound kernel below.
  if (const dsl::compiled::CompiledProgram* program = kernel.compiled()) {
    // Two capacities keep the number of search instantiations small; the wider one still
    // makes an entry far smaller than a slot vector.
    if (program->slot_count() <= 2) {
      // For example, a program with 2 slots takes capacity 2, one with 5 takes capacity 8, and one
      // with 9 skips both and runs on the bound kernel.
      return search_with(graph, dsl::CompiledKernel<2>(kernel), std::move(config.options));
    }
    if (program->slot_count() <= 8) {
      return search_with(graph, dsl::CompiledKernel<8>(kernel), std::move(config.options));
    }
  }
  return search_with(graph, kernel, std::move(config.options));
}

Result<std::string> expression_execution(const Graph& graph, const TraversalConfigBuilder& config) {
  // Binds without an execution argument and reports only the chosen way; no search runs.
  QV_ASSIGN_OR_RETURN(const dsl::BoundKernel kernel, dsl::BoundKernel::bind(graph.repo(), config.kernel));
  return kernel.execution();
}

}  // namespace quorvin
