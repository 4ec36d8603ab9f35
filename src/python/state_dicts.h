#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <Python.h>

#include "python/shared_scalars.h"
#include "value/state_value.h"

namespace quorvin::python {

// Python dicts for the states of one conversion. The states of one search name the same
// fields in the same order, so the first one fixes the names: each an interned str (dict
// lookups by a literal name then compare pointers), and a template dict of them. A state
// of more fields than a new dict holds before it grows is a copy of the template with its
// values put in, which takes over the template's hash table at once instead of growing
// one key by key; a smaller one fills a new dict. Scalar values are shared within the
// conversion as IDs are.
class StateDicts {
 public:
  // `states` is about how many states are converted: it sizes the shared values.
  explicit StateDicts(size_t states);
  StateDicts(const StateDicts&) = delete;
  StateDicts& operator=(const StateDicts&) = delete;
  ~StateDicts();

  // A new dict in field order; a name given twice keeps the later value. Null with the
  // Python error set on failure.
  PyObject* dict(const StateFields& fields);
  // None, or a new list of dicts.
  PyObject* list(const std::optional<std::vector<StateFields>>& states);

 private:
  bool has_names_of(const StateFields& fields) const;
  // Makes the template for the names of `fields`; false with the Python error set.
  bool learn_names(const StateFields& fields);
  PyObject* value(const Value& value);

  std::vector<std::string> names_;
  // One interned str per field position (a name given twice appears twice).
  std::vector<PyObject*> keys_;
  PyObject* template_ = nullptr;
  SharedScalars values_;
};

}  // namespace quorvin::python
