#pragma once

#include <cstdint>
#include <string_view>

namespace quorvin::dsl {

// The string predicates. Polars' options for them (literal, strict) are not kept: the
// search is always a plain byte search.
enum class StringOp : uint8_t { Contains, StartsWith, EndsWith };

std::string_view string_op_name(StringOp op) noexcept;

}  // namespace quorvin::dsl
