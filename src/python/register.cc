/*
 * Initializes the extension module. It installs the worker pool sized to the available parallelism
 * and sets the module docstring. It then registers every class, and only after that adds the
 * `__repr__` methods, because those look up the already-registered types. Last it adds
 * `pool_thread_count`.
 */
#include "python/register.h"

#include "common/thread_pool.h"
#include "python/graph.h"
#include "python/kernel.h"
#include "python/repr.h"
#include "python/search_result.h"
#include "python/stream.h"
#include "python/traversal.h"

namespace nb = nanobind;

namespace quorvin::python {

static const char* const kModuleDoc =
    "The canonical Python extension of quorvin.\n\n"
    "All binding logic lives in the quorvin library behind its Python feature. Extensions\n"
    "that add native kernels use the library's plug-in registration; the example plug-in\n"
    "project shows how.";

void register_module(nb::module_ m) {
  // A pool that already exists (another interpreter, an earlier import) stays in use.
  (void)install_global_pool(available_parallelism());
  m.doc() = kModuleDoc;

  register_graph(m);
  register_kernel(m);
  register_traversal(m);
  register_search_result(m);
  register_search_stream(m);
  register_search_stats(m);
  register_search_path(m);
  // Must follow all the register calls, since each repr is attached to a type that has to be
  // registered by then.
  define_reprs();

  m.def(
      "pool_thread_count",
      [] {
        ThreadPool* pool = global_pool();
        // With no global pool installed, the count is reported as 1.
        return pool ? pool->thread_count() : size_t{1};
      },
      nb::sig("def pool_thread_count()"));
}

}  // namespace quorvin::python
