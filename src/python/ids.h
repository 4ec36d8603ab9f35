#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "graph/graph_id.h"

namespace quorvin::python {

// An `int` that fits u64 becomes Int, a `str` becomes Text; anything else (negative ints
// included) raises TypeError "graph IDs must be int or str" naming the argument.
OwnedGraphId id_from_python(nanobind::handle value, const char* name);

// None or a non-negative int.
std::optional<size_t> depth_from_python(nanobind::handle value, const char* name);

// A new list of `count` items, item i being the new reference make(i) returns; null with
// the Python error set when the list or an item cannot be made.
template <class Make>
PyObject* new_list(size_t count, Make&& make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (!list) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    PyObject* item = make(i);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// The same as an object; a failure raises the Python error.
template <class Make>
nanobind::object build_list(size_t count, Make&& make) {
  PyObject* list = new_list(count, std::forward<Make>(make));
  if (!list) throw nanobind::python_error();
  return nanobind::steal(list);
}

// An `int` or a `str`, by the ID's kind; null with the Python error set on failure.
PyObject* new_id(GraphId id);

// New Python lists, built directly with the C API: converting millions of IDs is often
// the largest cost a caller sees. The integer form also serves degree lists.
nanobind::object ids_to_python(const std::vector<uint64_t>& ids);
nanobind::object ids_to_python(const std::vector<GraphId>& ids);

}  // namespace quorvin::python
