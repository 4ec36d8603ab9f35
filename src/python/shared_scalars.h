#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <Python.h>

#include "graph/graph_id.h"

namespace quorvin::python {

// Python ints, floats and strs made once per conversion and handed out again for the same
// value. The paths of one result repeat their IDs (every path of a start begins at it,
// sibling paths share their prefix) and often their state values, so sharing one
// immutable object per value saves both its allocation now and its release when the
// result is dropped.
//
// The table is direct-mapped: a value has one slot, and a new value there replaces the
// old one, whose object stays alive in whatever holds it. A lookup therefore costs the
// same however many distinct values pass, and the table never grows.
class SharedScalars {
 public:
  // Room for about `values` distinct values at once, and for no more than `most`.
  SharedScalars(size_t values, size_t most);
  SharedScalars(const SharedScalars&) = delete;
  SharedScalars& operator=(const SharedScalars&) = delete;
  ~SharedScalars();

  // New references; null with the Python error set when an object cannot be made. A str
  // is shared only when it is ASCII: its object then holds the bytes the slot compares.
  PyObject* u64(uint64_t value);
  PyObject* i64(int64_t value);
  // By bit pattern: 0.0 and -0.0, or two NaNs of different payloads, stay apart.
  PyObject* f64(double value);
  PyObject* str(std::string_view text);
  // An `int` or a `str`, by the ID's kind.
  PyObject* id(GraphId id) { return id.is_int() ? u64(id.int_value()) : str(id.text_value()); }

 private:
  struct Slot {
    // The integer, or the address of the text inside the slot's str object.
    uint64_t word = 0;
    // The length of the text, or a tag no length reaches naming the kind of number.
    uint64_t size = 0;
    PyObject* object = nullptr;
  };

  Slot& slot(uint64_t hash) { return slots_[hash >> shift_]; }
  PyObject* keep(Slot& slot, uint64_t word, uint64_t size, PyObject* object);
  // The number with bits `word` of the kind `tag`, made by `make` when it is not held.
  template <class Make>
  PyObject* number(uint64_t word, uint64_t tag, Make&& make);

  std::unique_ptr<Slot[]> slots_;
  size_t count_ = 0;
  int shift_ = 64;
};

}  // namespace quorvin::python
