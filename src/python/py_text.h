#pragma once

#include <string_view>

#include <Python.h>

namespace quorvin::python {

// A new str from UTF-8 text; null with the Python error set. ASCII text, which IDs and
// most state strings are, is copied straight into a new object without decoding.
PyObject* new_str(std::string_view text);

}  // namespace quorvin::python
