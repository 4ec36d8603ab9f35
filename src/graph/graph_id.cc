#include "graph/graph_id.h"

namespace quorvin {

void write_quoted(std::ostream& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out << '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out << "\\u{" << kHex[u >> 4] << kHex[u & 0xf] << '}';
        } else {
          out << c;
        }
    }
  }
  out << '"';
}

std::ostream& operator<<(std::ostream& out, const GraphId& id) {
  if (id.is_int()) return out << id.int_value();
  write_quoted(out, id.text_value());
  return out;
}

}  // namespace quorvin
