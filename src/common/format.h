#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace quorvin {

namespace detail {
inline void format_next(std::ostringstream& out, std::string_view& pattern) { out << pattern; }

template <class T, class... Rest>
void format_next(std::ostringstream& out, std::string_view& pattern, const T& value, const Rest&... rest) {
  const size_t at = pattern.find("{}");
  if (at == std::string_view::npos) {
    out << pattern;
    return;
  }
  out << pattern.substr(0, at) << value;
  pattern.remove_prefix(at + 2);
  format_next(out, pattern, rest...);
}
}  // namespace detail

// Fills each "{}" of `pattern` with the next argument, streamed with operator<<. The
// engine's messages use exactly this placeholder and nothing else.
template <class... Args>
std::string format_message(std::string_view pattern, const Args&... args) {
  std::ostringstream out;
  detail::format_next(out, pattern, args...);
  return std::move(out).str();
}

}  // namespace quorvin
