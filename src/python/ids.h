#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nanobind/nanobind.h>

#include "graph/graph_id.h"

namespace quorvin::python {

// An `int` that fits u64 becomes Int, a `str` becomes Text; anything else (negative ints
// included) raises TypeError "graph IDs must be int or str" naming the argument.
OwnedGraphId id_from_python(nanobind::handle value, const char* name);

// None or a non-negative int.
std::optional<size_t> depth_from_python(nanobind::handle value, const char* name);

// A new list of `count` items, item i being the new reference make(i) returns (null
// with a Python error set on failure).
template <class Make>
nanobind::object build_list(size_t count, Make&& make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (!list) throw nanobind::python_error();
  nanobind::object owner = nanobind::steal(list);
  for (size_t i = 0; i < count; ++i) {
    PyObject* item = make(i);
    if (!item) throw nanobind::python_error();
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return owner;
}

// New Python lists, built directly with the C API: converting millions of IDs is often
// the largest cost a caller sees. The integer form also serves degree lists.
nanobind::object ids_to_python(const std::vector<uint64_t>& ids);
nanobind::object ids_to_python(const std::vector<GraphId>& ids);

}  // namespace quorvin::python
