/*
 * Converts graph IDs and size arguments between Python objects and the engine directly through the
 * C API. Int IDs map to Python ints and text IDs to str. Depth-like arguments accept None or a
 * non-negative int, raising TypeError or OverflowError with CPython-style messages.
 */
#include "python/ids.h"

#include <string>

#include "python/errors.h"
#include "python/py_text.h"

namespace nb = nanobind;

namespace quorvin::python {

PyObject* new_id(GraphId id) {
  if (id.is_int()) return PyLong_FromUnsignedLongLong(id.int_value());
  return new_str(id.text_value());
}

OwnedGraphId id_from_python(nb::handle value, const char* name) {
  PyObject* obj = value.ptr();
  if (PyLong_Check(obj)) {
    const unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    // A result of -1 with an error set means the int was negative or above 2^64-1. The error is
    // cleared so the TypeError below replaces the OverflowError.
    if (!(v == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return OwnedGraphId::Int(v);
    PyErr_Clear();
  } else if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    // Fails for a str that cannot be encoded as UTF-8, such as one holding a lone surrogate.
    if (!data) throw nb::python_error();
    return OwnedGraphId::Text(std::string(data, static_cast<size_t>(size)));
  }
  raise_argument_type_error(name, "graph IDs must be int or str");
}

std::optional<size_t> depth_from_python(nb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  PyObject* obj = value.ptr();
  if (!PyLong_Check(obj)) {
    const std::string message = "'" + std::string(nb::type_name(value.type()).c_str()) +
                                "' object cannot be interpreted as an integer";
    raise_argument_type_error(name, message.c_str());
  }
  const size_t v = PyLong_AsSize_t(obj);
  // SIZE_MAX is also a valid result, so only the pending error tells an overflow apart from it.
  if (v == static_cast<size_t>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    // The sign picks the message: -3 gives "can't convert negative int to unsigned", 2**70 gives
    // "int too big to convert".
    const std::string message = std::string("argument '") + name + "': " +
                                (_PyLong_Sign(obj) < 0 ? "can't convert negative int to unsigned"
                                                       : "int too big to convert");
    raise_python(PyExc_OverflowError, message.c_str());
  }
  return v;
}

nb::object ids_to_python(const std::vector<uint64_t>& ids) {
  return build_list(ids.size(), [&](size_t i) { return PyLong_FromUnsignedLongLong(ids[i]); });
}

nb::object ids_to_python(const std::vector<GraphId>& ids) {
  return build_list(ids.size(), [&](size_t i) { return new_id(ids[i]); });
}

}  // namespace quorvin::python
