#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include <Python.h>

namespace quorvin::python {

// A new str from UTF-8 text; null with the Python error set. ASCII text, which IDs and
// most state strings are, is copied straight into a new object without decoding.
PyObject* new_str(std::string_view text);

namespace text_words {

inline uint64_t load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint64_t load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace text_words

// Whether two texts of `n` bytes are equal, compared a word at a time in place of a call
// to memcmp: field names and IDs are mostly shorter than two words.
inline bool same_text(const char* a, const char* b, size_t n) {
  using text_words::load32;
  using text_words::load64;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace quorvin::python
