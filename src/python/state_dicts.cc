#include "python/state_dicts.h"

#include "python/convert.h"
#include "python/ids.h"
#include "python/py_text.h"

namespace quorvin::python {

namespace {

// A new dict holds this many keys before its table grows; up to here, inserting into an
// empty dict costs less than copying the template and replacing its values.
constexpr size_t kFreshDictFields = 5;
// State values repeat mostly between neighbouring paths, which share the states of their
// common prefix; a small table keeps those and costs little to set up for a short result.
constexpr size_t kMostValueSlots = size_t{1} << 12;

}  // namespace

StateDicts::StateDicts(size_t states) : values_(states, kMostValueSlots) {}

StateDicts::~StateDicts() {
  for (PyObject* key : keys_) Py_DECREF(key);
  Py_XDECREF(template_);
}

bool StateDicts::has_names_of(const StateFields& fields) const {
  if (template_ == nullptr || fields.size() != names_.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i].first;
    if (name.size() != names_[i].size() || !same_text(name.data(), names_[i].data(), name.size())) return false;
  }
  return true;
}

bool StateDicts::learn_names(const StateFields& fields) {
  Py_CLEAR(template_);
  for (PyObject* key : keys_) Py_DECREF(key);
  keys_.clear();
  names_.clear();
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return false;
  for (const auto& [name, value] : fields) {
    PyObject* key = new_str(name);
    if (key == nullptr) break;
    PyUnicode_InternInPlace(&key);
    keys_.push_back(key);
    names_.push_back(name);
    if (PyDict_SetItem(dict, key, Py_None) != 0) break;
  }
  if (keys_.size() != fields.size() || PyErr_Occurred()) {
    Py_DECREF(dict);
    return false;
  }
  template_ = dict;
  return true;
}

PyObject* StateDicts::value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::U64:
      return values_.u64(value.u64_value());
    case Value::Kind::I64:
      return values_.i64(value.i64_value());
    case Value::Kind::F64:
      return values_.f64(value.f64_value());
    case Value::Kind::Str:
      return values_.str(value.str_value());
    default:
      return value_to_py(value);
  }
}

PyObject* StateDicts::dict(const StateFields& fields) {
  if (fields.empty()) return PyDict_New();
  if (!has_names_of(fields) && !learn_names(fields)) return nullptr;
  PyObject* dict = fields.size() <= kFreshDictFields ? PyDict_New() : PyDict_Copy(template_);
  if (dict == nullptr) return nullptr;
  for (size_t i = 0; i < fields.size(); ++i) {
    PyObject* item = value(fields[i].second);
    const bool ok = item != nullptr && PyDict_SetItem(dict, keys_[i], item) == 0;
    Py_XDECREF(item);
    if (!ok) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

PyObject* StateDicts::list(const std::optional<std::vector<StateFields>>& states) {
  if (!states) Py_RETURN_NONE;
  return new_list(states->size(), [&](size_t i) { return dict((*states)[i]); });
}

}  // namespace quorvin::python
