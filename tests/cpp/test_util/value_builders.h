/*
 * Short factory functions wrap each Value constructor, so test tables can be written inline. Each
 * one returns a fresh Value from the matching static; L and St take their containers by value and
 * move them in. kNaN and kInf supply special doubles for F.
 */
#pragma once

// Terse Value builders for test tables: I(3), S("x"), L({I(1), N()}), St({{"a", B(true)}}).

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "value/value.h"

namespace quorvin::dsl::test {

inline Value N() { return Value::null(); }
inline Value B(bool v) { return Value::boolean(v); }
inline Value I(int64_t v) { return Value::i64(v); }
inline Value U(uint64_t v) { return Value::u64(v); }
inline Value F(double v) { return Value::f64(v); }
inline Value S(std::string_view v) { return Value::str(v); }
inline Value L(ValueList items) { return Value::list(std::move(items)); }
inline Value St(StructFields fields) { return Value::struct_(std::move(fields)); }

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace quorvin::dsl::test
