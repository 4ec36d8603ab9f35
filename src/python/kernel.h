#pragma once

#include <string>

#include <nanobind/nanobind.h>

#include "kernels/expression/dsl_kernel.h"
#include "python/object_guard.h"

namespace quorvin::python {

// The Python class `Kernel`: an expression kernel parsed once at construction. Opaque to
// Python; `Traversal` copies the parsed kernel out of it.
class PyKernel {
 public:
  explicit PyKernel(dsl::DslKernel kernel) : kernel_(std::move(kernel)) {}

  const dsl::DslKernel& kernel() const { return kernel_; }
  const ObjectGuard& guard() const { return guard_; }

 private:
  dsl::DslKernel kernel_;
  ObjectGuard guard_;
};

// The JSON text of one expression: a str is taken as it is; otherwise the object's
// `meta.serialize(format="json")`. Objects without `meta` raise TypeError.
std::string serialize_polars_expr(nanobind::handle obj);

void register_kernel(nanobind::module_& m);

}  // namespace quorvin::python
