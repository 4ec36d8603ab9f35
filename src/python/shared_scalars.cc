/*
 * Caches Python int, float and str objects by value in a direct-mapped table, so repeated scalars
 * share one object. Each slot holds one reference, and a new value whose hash lands on an occupied
 * slot replaces the old one. Numbers are keyed by their 64-bit word, with a tag in the size field
 * that keeps unsigned, negative and floating values apart. Strings are keyed by a pointer to the
 * cached str's own ASCII buffer and its length. The destructor drops every held reference.
 */
#include "python/shared_scalars.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "python/py_text.h"

namespace quorvin::python {

using text_words::load32;
using text_words::load64;

// A hash for the short texts IDs mostly are: whole words, the last one overlapping the
// one before, and no call into a general hash that walks the text byte by byte.
uint64_t SharedScalars::text_hash(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // Seeding with n + 1 folds the length into the hash. For 12 bytes, one loop step mixes bytes 0
  // to 7, then the final word covers bytes 4 to 11, overlapping them.
  uint64_t hash = mix(n + 1);
  if (n >= 8) {
    // The condition i + 8 < n stops before the last full word, which the overlapping load after
    // the loop always covers.
    for (size_t i = 0; i + 8 < n; i += 8) hash = mix(std::rotl(hash, 29) ^ load64(p + i));
    return mix(std::rotl(hash, 29) ^ load64(p + n - 8));
  }
  // For 4 to 7 bytes, the first and last four bytes are mixed, overlapping when n < 8. For n = 5
  // these are bytes 0 to 3 and 1 to 4.
  if (n >= 4) return mix(hash ^ (load32(p) << 32 | load32(p + n - 4)));
  if (n == 0) return hash;
  const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
  // For 1 to 3 bytes, the first, middle and last bytes are packed into one word.
  return mix(hash ^ (byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1)));
}

SharedScalars::SharedScalars(size_t values, size_t most) {
  // The slot count is a power of two between 16 and max(most, 16). For values 100 and most 1000
  // that gives 128 slots, and then a shift of 64 - 7 = 57.
  count_ = std::bit_ceil(std::clamp<size_t>(values, 16, std::max<size_t>(most, 16)));
  shift_ = 64 - std::countr_zero(count_);
  slots_ = std::make_unique<Slot[]>(count_);
}

SharedScalars::~SharedScalars() {
  for (size_t i = 0; i < count_; ++i) Py_XDECREF(slots_[i].object);
}

PyObject* SharedScalars::keep(Slot& slot, uint64_t word, uint64_t size, PyObject* object) {
  // The old object's reference is dropped. The new object gets one extra reference for the cache,
  // while the caller keeps the one that is returned.
  Py_XDECREF(slot.object);
  slot = Slot{word, size, object};
  Py_INCREF(object);
  return object;
}

template <class Make>
PyObject* SharedScalars::number(uint64_t word, uint64_t tag, Make&& make) {
  Slot& slot = this->slot(mix(word ^ tag));
  // A hit needs the same tag as well as the same word, so an integer and a double with equal bits
  // do not match.
  if (slot.object != nullptr && slot.size == tag && slot.word == word) {
    Py_INCREF(slot.object);
    return slot.object;
  }
  PyObject* object = make();
  if (object == nullptr) return nullptr;
  return keep(slot, word, tag, object);
}

PyObject* SharedScalars::new_u64(Slot& slot, uint64_t value) {
  PyObject* object = PyLong_FromUnsignedLongLong(value);
  if (object == nullptr) return nullptr;
  return keep(slot, value, kU64Tag, object);
}

PyObject* SharedScalars::i64(int64_t value) {
  // Non-negative values go through `u64`, so 5 as int64 and 5 as uint64 share one slot.
  if (value >= 0) return u64(static_cast<uint64_t>(value));
  return number(static_cast<uint64_t>(value), kNegativeTag, [&] { return PyLong_FromLongLong(value); });
}

PyObject* SharedScalars::f64(double value) {
  // Keyed by exact bits, so 0.0 and -0.0 use separate entries.
  return number(std::bit_cast<uint64_t>(value), kF64Tag, [&] { return PyFloat_FromDouble(value); });
}

PyObject* SharedScalars::str(std::string_view text) {
  Slot& slot = this->slot(text_hash(text));
  // The stored word points at the cached str's bytes, which are compared with the new text of the
  // same length.
  if (slot.object != nullptr && slot.size == text.size() &&
      same_text(std::bit_cast<const char*>(slot.word), text.data(), text.size())) {
    Py_INCREF(slot.object);
    return slot.object;
  }
  PyObject* object = new_str(text);
  // Non-ASCII strings are returned uncached, because their data is not the UTF-8 bytes that
  // `same_text` would compare.
  if (object == nullptr || !PyUnicode_IS_ASCII(object)) return object;
  // The cache's own reference keeps the buffer alive for as long as the slot points into it.
  return keep(slot, std::bit_cast<uint64_t>(PyUnicode_DATA(object)), text.size(), object);
}

}  // namespace quorvin::python
