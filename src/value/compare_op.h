#pragma once

#include <compare>
#include <cstdint>

#include "common/result.h"
#include "value/value.h"

namespace quorvin {

// The six comparison operators, in the order and under the names of the scalar operators
// they come from (Eq, NotEq, Lt, LtEq, Gt, GtEq).
enum class CompareOp : uint8_t { Eq, NotEq, Lt, LtEq, Gt, GtEq };

// The answer of a comparison that did not build a Value: a boolean, a null (an ordering
// against a null), or Declined when the caller must compare the general way.
enum class FastCompare : uint8_t { False, True, Null, Declined };

inline FastCompare fast_bool(bool b) noexcept { return b ? FastCompare::True : FastCompare::False; }

// Bool(true/false) or Null for the three answers; Declined has no value and gives Null.
Value fast_compare_value(FastCompare answer) noexcept;

// True for Lt, LtEq, Gt and GtEq.
inline bool is_ordering(CompareOp op) noexcept { return op != CompareOp::Eq && op != CompareOp::NotEq; }

// Whether an ordering satisfies an ordering operator (Lt, LtEq, Gt, GtEq).
bool ordering_satisfies(CompareOp op, std::weak_ordering order) noexcept;

// The general rule for a comparison of two values: Eq is eq_value, NotEq its negation;
// the orderings give Null when either side is Null and otherwise map compare() to a
// Bool, failing with "cannot compare values" where compare() does.
Result<Value> compare_values(CompareOp op, const Value& left, const Value& right);

}  // namespace quorvin
