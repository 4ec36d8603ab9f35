/*
 * Makes Python str objects from UTF-8 text. ASCII text of two or more bytes skips decoding and is
 * copied straight into a compact ASCII str.
 */
#include "python/py_text.h"

#include <cstdint>
#include <cstring>

namespace quorvin::python {

namespace {

// ORs the bytes together eight at a time, then the tail one at a time. Any byte with its high bit
// set, such as the lead byte 0xC3 of "é", marks the text as not ASCII.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

PyObject* new_str(std::string_view text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  // The interpreter keeps one object for each of the one-character strings.
  if (size <= 1 || !is_ascii(text)) return PyUnicode_FromStringAndSize(text.data(), size);
  // A maximum character of 127 asks for a compact ASCII object, whose byte buffer the memcpy
  // fills.
  PyObject* str = PyUnicode_New(size, 127);
  if (str == nullptr) return nullptr;
  std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), text.size());
  return str;
}

}  // namespace quorvin::python
