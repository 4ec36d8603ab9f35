#pragma once

#include <nanobind/nanobind.h>

namespace quorvin::python {

// The module's execution step: sets up the global worker pool (keeping one that already
// exists), then adds the classes and functions in their fixed order.
void register_module(nanobind::module_ m);

}  // namespace quorvin::python
