/*
 * Escapes text for messages. Quotes and backslashes get a backslash, and control bytes get a short
 * escape. Every other byte, including non-ASCII bytes, passes through unchanged.
 */
#include "common/quoted.h"

namespace quorvin {

namespace {

void append_control(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  out += "\\u{";
  if (c >= 0x10) out += kHex[c >> 4];
  out += kHex[c & 0xf];
  out += '}';
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      append_control(out, c);
    } else {
      out += ch;
    }
  }
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace quorvin
