#include "python/errors.h"

#include <string>

namespace nb = nanobind;

namespace quorvin::python {

void raise_value_error(const Error& error) {
  if (error.kind() != ErrorKind::kInvalid) raise_runtime_error(error);
  throw nb::value_error(error.to_string().c_str());
}

void raise_runtime_error(const Error& error) {
  if (error.kind() == ErrorKind::kInterrupted) raise_interrupted();
  raise_python(PyExc_RuntimeError, error.to_string().c_str());
}

void raise_interrupted() {
  // The signal handler that stopped the work left its exception set; should anything
  // have cleared it since, Ctrl-C's own exception stands in.
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw nb::python_error();
}

void raise_python(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw nb::python_error();
}

void raise_argument_type_error(const char* name, const char* message) {
  throw nb::type_error((std::string("argument '") + name + "': " + message).c_str());
}

}  // namespace quorvin::python
