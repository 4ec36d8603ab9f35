/*
 * Converts Python objects into engine Values and native-kernel JSON, and turns engine Values,
 * states and IDs back into Python objects. Both inbound conversions test in the same order: None,
 * bool, number, str, list, dict. They share read_number, which tries unsigned 64-bit, then signed
 * 64-bit, then double. Nesting in either direction is bounded by the interpreter's recursion
 * limit. Inbound code throws on error, while the PyObject* builders return null with the error
 * set. The argument extractors at the end raise TypeError naming the argument.
 */
#include "python/convert.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "python/errors.h"
#include "python/ids.h"
#include "python/py_text.h"
#include "python/state_dicts.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

// Nested lists and dicts recurse on the C stack; a self-containing list would never end.
// The interpreter's own recursion limit turns both into RecursionError.
class RecursionGuard {
 public:
  // Py_EnterRecursiveCall sets RecursionError when it refuses. Because the constructor then
  // throws, the destructor never runs, so each Leave matches exactly one successful Enter.
  RecursionGuard() {
    if (Py_EnterRecursiveCall(" while converting a nested value")) throw nb::python_error();
  }
  ~RecursionGuard() { Py_LeaveRecursiveCall(); }
  // Copying would call Py_LeaveRecursiveCall twice for a single Enter.
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// The numeric reading both conversions share: an unsigned 64-bit integer if the object
// is one, else a signed one, else a double.
struct Number {
  // Only the field that matches `kind` holds the number; the other two stay 0.
  enum class Kind { kU64, kI64, kF64 } kind;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  double f64 = 0;
};

// Catches objects that define __float__ without being float instances.
bool has_float_slot(PyObject* obj) {
  const PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
  return number != nullptr && number->nb_float != nullptr;
}

// Returns nothing, with the error cleared, when __index__ fails or the value is beyond the largest
// double.
std::optional<Number> integer_number(PyObject* obj) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  nb::object owner = nb::steal(index);
  // PyLong_AsUnsignedLongLong raises OverflowError for any negative value, so -5 fails here and
  // becomes kI64 below.
  const unsigned long long u = PyLong_AsUnsignedLongLong(index);
  // 2**64-1 also comes back as the all-ones value, so only a pending error marks a failure.
  if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
    return Number{Number::Kind::kU64, static_cast<uint64_t>(u), 0, 0};
  }
  PyErr_Clear();
  const long long i = PyLong_AsLongLong(index);
  if (!(i == -1 && PyErr_Occurred())) return Number{Number::Kind::kI64, 0, static_cast<int64_t>(i), 0};
  PyErr_Clear();
  // Beyond both 64-bit ranges: the nearest double, or nothing past the largest double.
  const double d = PyLong_AsDouble(index);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return Number{Number::Kind::kF64, 0, 0, d};
}

std::optional<Number> read_number(PyObject* obj) {
  // A failed integer read falls through to the float test. A huge int has a float slot, so
  // PyFloat_AsDouble then raises OverflowError, which is cleared, and the result is nothing.
  if (PyLong_Check(obj) || PyIndex_Check(obj)) {
    if (auto n = integer_number(obj)) return n;
  }
  if (PyFloat_Check(obj) || has_float_slot(obj)) {
    const double d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return Number{Number::Kind::kF64, 0, 0, d};
  }
  return std::nullopt;
}

// The UTF-8 text of a str, or nothing (with no error left set) for one that has none,
// such as a str holding lone surrogates.
std::optional<std::string_view> utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  // The returned view points into the str's own UTF-8 buffer and stays valid only while the str is
  // alive.
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<size_t>(size));
}

// A dict key that must be a str; `message` is the TypeError otherwise.
std::string_view dict_key(PyObject* key, const char* message) {
  // A str key that can't be encoded as UTF-8 throws the encoding error instead of this TypeError.
  if (!PyUnicode_Check(key)) raise_python(PyExc_TypeError, message);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(key, &size);
  if (data == nullptr) throw nb::python_error();
  return std::string_view(data, static_cast<size_t>(size));
}

[[noreturn]] void raise_cannot_convert(PyObject* obj, const char* target) {
  // For example, a set yields "cannot convert set to DSL value".
  const std::string message = "cannot convert " + py_type_name(obj) + " to " + target;
  raise_python(PyExc_TypeError, message.c_str());
}

Value number_to_value(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kU64:
      return Value::u64(n.u64);
    case Number::Kind::kI64:
      return Value::i64(n.i64);
    case Number::Kind::kF64:
      // Leaves the switch so that every path, even an out-of-range kind, ends in a return.
      break;
  }
  return Value::f64(n.f64);
}

nlohmann::json number_to_json(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kU64:
      return nlohmann::json(n.u64);
    case Number::Kind::kI64:
      return nlohmann::json(n.i64);
    case Number::Kind::kF64:
      break;
  }
  // JSON has no NaN or infinity, so these floats are refused rather than written.
  if (!std::isfinite(n.f64)) raise_python(PyExc_ValueError, "cannot convert non-finite float to JSON");
  return nlohmann::json(n.f64);
}

PyObject* list_to_py(const ValueList& items) {
  return new_list(items.size(), [&](size_t i) { return value_to_py(items[i]); });
}

// Sets dict[key] = value, taking over the reference to `value`.
bool set_item_steal(PyObject* dict, PyObject* key, PyObject* value) {
  // A null value means its builder failed and left the Python error set, which the caller passes
  // on.
  if (value == nullptr) return false;
  const int status = PyDict_SetItem(dict, key, value);
  // PyDict_SetItem takes its own reference, so this one is dropped whether or not the insert
  // worked.
  Py_DECREF(value);
  return status == 0;
}

PyObject* struct_to_py(const StructFields& fields) {
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  for (const StructField& field : fields) {
    PyObject* key = new_str(field.name);
    // value_to_py runs only when `key` was built, because `&&` short-circuits. A later field with
    // the same name overwrites the earlier one.
    const bool ok = key != nullptr && set_item_steal(dict, key, value_to_py(field.value));
    Py_XDECREF(key);
    if (!ok) {
      // Dropping the half-built dict frees the fields already inserted. The error stays set for
      // the caller.
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

// Nested values come from the engine, so their depth is bounded by what a kernel built;
// the guard keeps a pathological state from exhausting the C stack all the same.
template <class Build>
PyObject* guarded(Build&& build) {
  // Unlike RecursionGuard, this version reports refusal by returning null, which suits callers
  // that use the null-with-error convention.
  if (Py_EnterRecursiveCall(" while converting a nested value")) return nullptr;
  PyObject* out = build();
  Py_LeaveRecursiveCall();
  return out;
}

PyObject* owned_ids_to_list(const std::vector<OwnedGraphId>& ids) {
  return new_list(ids.size(), [&](size_t i) { return new_id(ids[i].view()); });
}

}  // namespace

std::string py_type_name(nb::handle obj) {
  // PyType_GetName returns a new reference, which `owner` releases.
  PyObject* name = PyType_GetName(Py_TYPE(obj.ptr()));
  if (name == nullptr) throw nb::python_error();
  nb::object owner = nb::steal(name);
  // The text is copied into a std::string while `owner` still keeps the name alive. A name without
  // UTF-8 text shows as "object".
  const auto text = utf8_of(name);
  return text ? std::string(*text) : std::string("object");
}

Value py_to_value(nb::handle handle) {
  PyObject* obj = handle.ptr();
  if (obj == Py_None) return Value::null();
  // Bool is tested before numbers because bool is an int subclass; otherwise True would read as
  // u64 1.
  if (PyBool_Check(obj)) return Value::boolean(obj == Py_True);
  if (auto n = read_number(obj)) return number_to_value(*n);
  if (PyUnicode_Check(obj)) {
    // A str without UTF-8 text falls past the other branches and raises "cannot convert str to DSL
    // value".
    if (auto text = utf8_of(obj)) return Value::str(*text);
  } else if (PyList_Check(obj)) {
    RecursionGuard guard;
    ValueList items;
    // Converting an item may run Python code that changes the list: index it afresh.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
      // Holding its own reference keeps the item alive even if converting it removes the item from
      // the list.
      nb::object item = nb::borrow(PyList_GET_ITEM(obj, i));
      items.push_back(py_to_value(item));
    }
    return Value::list(std::move(items));
  } else if (PyDict_Check(obj)) {
    RecursionGuard guard;
    StructFields fields;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
      // The key is copied before the value is converted, since converting can run Python code.
      std::string name(dict_key(key, "struct keys must be strings"));
      nb::object held = nb::borrow(value);
      Value converted = py_to_value(held);
      fields.push_back(StructField{std::move(name), std::move(converted)});
    }
    return Value::struct_(std::move(fields));
  }
  raise_cannot_convert(obj, "DSL value");
}

nlohmann::json py_dict_to_json(nb::handle handle) {
  PyObject* obj = handle.ptr();
  if (obj == Py_None) return nlohmann::json(nullptr);
  if (PyBool_Check(obj)) return nlohmann::json(obj == Py_True);
  // Ints beyond 64 bits reach JSON as rounded doubles, just as they do in py_to_value.
  if (auto n = read_number(obj)) return number_to_json(*n);
  if (PyUnicode_Check(obj)) {
    if (auto text = utf8_of(obj)) return nlohmann::json(std::string(*text));
  } else if (PyList_Check(obj)) {
    RecursionGuard guard;
    nlohmann::json array = nlohmann::json::array();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
      nb::object item = nb::borrow(PyList_GET_ITEM(obj, i));
      array.push_back(py_dict_to_json(item));
    }
    return array;
  } else if (PyDict_Check(obj)) {
    RecursionGuard guard;
    nlohmann::json object = nlohmann::json::object();
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
      std::string name(dict_key(key, "params keys must be strings"));
      nb::object held = nb::borrow(value);
      nlohmann::json converted = py_dict_to_json(held);
      object[std::move(name)] = std::move(converted);
    }
    return object;
  }
  raise_cannot_convert(obj, "JSON params");
}

PyObject* value_to_py(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      // Returns None with its reference count raised, as a new reference requires.
      Py_RETURN_NONE;
    case Value::Kind::Bool:
      return PyBool_FromLong(value.bool_value());
    case Value::Kind::I64:
      return PyLong_FromLongLong(value.i64_value());
    case Value::Kind::U64:
      return PyLong_FromUnsignedLongLong(value.u64_value());
    case Value::Kind::F64:
      return PyFloat_FromDouble(value.f64_value());
    case Value::Kind::Str:
      return new_str(value.str_value());
    case Value::Kind::List:
      return guarded([&] { return list_to_py(value.items()); });
    case Value::Kind::Struct:
      return guarded([&] { return struct_to_py(value.fields()); });
  }
  // Reached only for a kind outside the enum; it follows the null-with-error convention like the
  // other builders.
  PyErr_SetString(PyExc_RuntimeError, "unknown value kind");
  return nullptr;
}

nb::object state_to_py(const StateFields& fields) {
  StateDicts dicts(1);
  PyObject* out = dicts.dict(fields);
  // A null from the dict builder means a Python error is already set; python_error throws it.
  if (out == nullptr) throw nb::python_error();
  return nb::steal(out);
}

nb::object owned_ids_to_py(const std::vector<OwnedGraphId>& ids) {
  PyObject* out = owned_ids_to_list(ids);
  if (out == nullptr) throw nb::python_error();
  return nb::steal(out);
}

std::vector<OwnedGraphId> ids_from_python(nb::handle seq, const char* name) {
  PyObject* obj = seq.ptr();
  // A str is refused explicitly, since it is itself a sequence and would otherwise be read
  // character by character.
  if (PyUnicode_Check(obj)) raise_argument_type_error(name, "a str is not a sequence of graph IDs");
  if (!PySequence_Check(obj)) {
    raise_argument_type_error(name, ("'" + py_type_name(seq) + "' object cannot be converted to 'Sequence'").c_str());
  }
  // The length is read once. If the sequence shrinks during the loop, PySequence_GetItem fails and
  // its error is thrown.
  const Py_ssize_t size = PySequence_Size(obj);
  if (size < 0) throw nb::python_error();
  std::vector<OwnedGraphId> ids;
  ids.reserve(static_cast<size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PySequence_GetItem(obj, i);
    if (item == nullptr) throw nb::python_error();
    // Taking over the new reference from PySequence_GetItem releases the item after each ID is
    // converted.
    nb::object owner = nb::steal(item);
    ids.push_back(id_from_python(owner, name));
  }
  return ids;
}

size_t count_from_python(nb::handle value, const char* name) {
  // None is refused here because the optional that depth_from_python returns is dereferenced below
  // without a check.
  if (value.is_none()) raise_argument_type_error(name, "'NoneType' object cannot be interpreted as an integer");
  return *depth_from_python(value, name);
}

bool flag_from_python(nb::handle value, const char* name) {
  // Only True and False pass, so the ints 0 and 1 are refused.
  if (!PyBool_Check(value.ptr())) {
    raise_argument_type_error(name, ("'" + py_type_name(value) + "' object cannot be converted to 'bool'").c_str());
  }
  return value.ptr() == Py_True;
}

std::string str_from_python(nb::handle value, const char* name) {
  // PyUnicode_Check also accepts str subclasses.
  if (!PyUnicode_Check(value.ptr())) {
    raise_argument_type_error(name, ("'" + py_type_name(value) + "' object cannot be converted to 'str'").c_str());
  }
  return utf8_from_str(value);
}

std::string utf8_from_str(nb::handle str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (data == nullptr) throw nb::python_error();
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace quorvin::python
