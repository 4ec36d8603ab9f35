#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nlohmann/json_fwd.hpp>

#include "graph/graph_id.h"
#include "python/errors.h"
#include "traversal/search_result.h"
#include "value/value.h"

// Conversions of values, IDs and states between Python and the engine. The functions
// that take Python objects raise Python exceptions (thrown as nanobind errors); the
// PyObject* builders return a new reference, or null with the Python error set.
namespace quorvin::python {

// The `__name__` of the object's type, as messages show it.
std::string py_type_name(nanobind::handle obj);

// None, bool, int (u64 before i64), float (and ints beyond 64 bits, rounded), str, list
// and dict with str keys; anything else raises TypeError "cannot convert {} to DSL value".
Value py_to_value(nanobind::handle obj);

// Same order of tests as py_to_value, into JSON for native-kernel parameters.
nlohmann::json py_dict_to_json(nanobind::handle obj);

PyObject* value_to_py(const Value& value);

// A new dict of the state's fields in order; a name given twice keeps the later value.
nanobind::object state_to_py(const StateFields& fields);

// A new list: `int`s for an integer graph, `str`s for a string graph.
nanobind::object owned_ids_to_py(const std::vector<OwnedGraphId>& ids);

// Argument extraction: a value of the wrong kind raises TypeError naming the argument.
// Any sequence but a str; each element by the ID rule.
std::vector<OwnedGraphId> ids_from_python(nanobind::handle seq, const char* name);
// A non-negative int (negative ones raise the host's OverflowError).
size_t count_from_python(nanobind::handle value, const char* name);
bool flag_from_python(nanobind::handle value, const char* name);
std::string str_from_python(nanobind::handle value, const char* name);
// The bound C++ object of class `T` (Python name `class_name`) behind `value`.
template <class T>
T& object_from_python(nanobind::handle value, const char* name, const char* class_name) {
  T* object = nullptr;
  if (!nanobind::try_cast<T*>(value, object) || object == nullptr) {
    const std::string message =
        "'" + py_type_name(value) + "' object cannot be converted to '" + class_name + "'";
    raise_argument_type_error(name, message.c_str());
  }
  return *object;
}
// The UTF-8 text of a str object (a str holding lone surrogates raises UnicodeEncodeError).
std::string utf8_from_str(nanobind::handle str);

}  // namespace quorvin::python
