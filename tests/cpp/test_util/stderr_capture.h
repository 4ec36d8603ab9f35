#pragma once

// Captures what a piece of code writes to standard error (descriptor 2), through a pipe or
// through a pseudo-terminal.

#include <functional>
#include <string>

namespace quorvin::testing {

// What `body` writes to standard error when it is a pipe (not a terminal).
std::string capture_plain(const std::function<void()>& body);
// What `body` writes when standard error is a pseudo-terminal in raw mode, so the bytes
// arrive unchanged (no newline translation).
std::string capture_terminal(const std::function<void()>& body);
// Elapsed times depend on the machine; replaces each well-formed one (digits, one
// decimal) so the rest compares exactly. A malformed one stays and fails the compare.
std::string mask_seconds(const std::string& text);

}  // namespace quorvin::testing
