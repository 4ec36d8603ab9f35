/*
 * Builds the Python `Kernel` from four arguments: a visit expression, a stop expression, a dict of
 * next-state expressions and a dict of initial state values. Each expression becomes Polars JSON
 * text, and a str is taken as that text without change. Each initial value becomes a library
 * Value, and the parsed DslKernel is then constructed in the instance's storage. Dict items are
 * read in dict order, so the next-state entries keep the order the caller gave them.
 */
#include "python/kernel.h"

#include <utility>
#include <vector>

#include "python/convert.h"
#include "python/errors.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

using NamedTexts = std::vector<std::pair<std::string, std::string>>;
using NamedValues = std::vector<std::pair<std::string, Value>>;

// Dicts and their subclasses pass. Anything else raises a TypeError that names the argument.
void require_dict(nb::handle value, const char* name) {
  if (PyDict_Check(value.ptr())) return;
  raise_argument_type_error(name, ("'" + py_type_name(value) + "' object cannot be converted to 'dict'").c_str());
}

// Calls `convert(key text, value)` for every item in the dict's order; keys must be str.
template <class Convert>
void for_each_item(nb::handle dict, const char* key_message, Convert&& convert) {
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // PyDict_Next hands out borrowed references. Each is held as an owned object so the key and
  // value stay alive while `convert` runs Python code, such as the `serialize` call.
  while (PyDict_Next(dict.ptr(), &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) raise_python(PyExc_TypeError, key_message);
    nb::object held_key = nb::borrow(key);
    nb::object held_value = nb::borrow(value);
    convert(utf8_from_str(held_key), held_value);
  }
}

// The arguments accept None, which then fails `require_dict` or `serialize_polars_expr` with a
// TypeError. Placement new runs last, so any raise before it leaves the instance unconstructed.
void construct(PyKernel* self, nb::handle visit, nb::handle next_state, nb::handle stop, nb::handle initial_state) {
  require_dict(next_state, "next_state");
  require_dict(initial_state, "initial_state");
  NamedTexts next_texts;
  for_each_item(next_state, "next_state keys must be strings", [&](std::string name, nb::handle expr) {
    next_texts.emplace_back(std::move(name), serialize_polars_expr(expr));
  });
  NamedValues initial;
  for_each_item(initial_state, "initial_state keys must be strings", [&](std::string name, nb::handle value) {
    initial.emplace_back(std::move(name), py_to_value(value));
  });
  const std::string visit_text = serialize_polars_expr(visit);
  const std::string stop_text = serialize_polars_expr(stop);
  // A failure to parse the JSON texts or the state becomes a Python exception.
  auto kernel = value_or_raise(dsl::DslKernel::from_polars_json(visit_text, next_texts, stop_text, std::move(initial)));
  new (self) PyKernel(std::move(kernel));
}

}  // namespace

// A str is returned as its UTF-8 text. Other objects go through `meta.serialize(format="json")`,
// and a result that is not a str raises a TypeError.
std::string serialize_polars_expr(nb::handle obj) {
  if (PyUnicode_Check(obj.ptr())) return utf8_from_str(obj);
  PyObject* meta = PyObject_GetAttrString(obj.ptr(), "meta");
  if (meta == nullptr) {
    // The AttributeError from the failed lookup is cleared so that only the TypeError below is
    // raised.
    PyErr_Clear();
    raise_python(PyExc_TypeError, "expected a Polars Expr or serialized Polars expression JSON");
  }
  nb::object serialize = nb::steal(meta).attr("serialize");
  nb::object json = serialize(nb::arg("format") = "json");
  if (!PyUnicode_Check(json.ptr())) {
    raise_python(PyExc_TypeError, ("'" + py_type_name(json) + "' object cannot be converted to 'str'").c_str());
  }
  return utf8_from_str(json);
}

void register_kernel(nb::module_& m) {
  // The `--` line in the docstring is CPython's convention for a text signature. `is_final`
  // forbids subclassing in Python.
  nb::class_<PyKernel>(m, "Kernel", nb::is_final(), "Kernel(visit, next_state, stop, initial_state)\n--\n\n")
      .def("__init__", &construct, nb::arg("visit").none(), nb::arg("next_state").none(), nb::arg("stop").none(),
           nb::arg("initial_state").none());
}

}  // namespace quorvin::python
