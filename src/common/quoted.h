#pragma once

#include <string>
#include <string_view>

namespace quorvin {

// `text` between double quotes, with every double quote, backslash and control character
// escaped by a backslash: the form in which names and strings appear in messages.
std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

}  // namespace quorvin
