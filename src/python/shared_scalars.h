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
  PyObject* u64(uint64_t value) {
    // Inline: an integer graph's IDs all come this way, and most are found.
    Slot& slot = this->slot(mix(value ^ kU64Tag));
    if (slot.object != nullptr && slot.size == kU64Tag && slot.word == value) return Py_NewRef(slot.object);
    return new_u64(slot, value);
  }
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

  // No text is this long, so these mark the numbers.
  static constexpr uint64_t kU64Tag = ~uint64_t{0};
  static constexpr uint64_t kNegativeTag = kU64Tag - 1;
  static constexpr uint64_t kF64Tag = kU64Tag - 2;

  // Multiplying carries every bit of the value into the top bits, which pick the slot.
  static uint64_t mix(uint64_t value) { return value * 0x9E3779B97F4A7C15ull; }
  static uint64_t text_hash(std::string_view text);
  Slot& slot(uint64_t hash) { return slots_[hash >> shift_]; }
  PyObject* new_u64(Slot& slot, uint64_t value);
  PyObject* keep(Slot& slot, uint64_t word, uint64_t size, PyObject* object);
  // The number with bits `word` of the kind `tag`, made by `make` when it is not held.
  template <class Make>
  PyObject* number(uint64_t word, uint64_t tag, Make&& make);

  std::unique_ptr<Slot[]> slots_;
  size_t count_ = 0;
  int shift_ = 64;
};

}  // namespace quorvin::python
