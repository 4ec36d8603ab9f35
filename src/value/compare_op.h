#pragma once

#include <compare>
#include <cstdint>
#include <optional>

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

// Whether an ordering satisfies a comparison operator.
[[gnu::always_inline]] constexpr bool ordering_satisfies(CompareOp op, std::weak_ordering order) noexcept {
  switch (op) {
    case CompareOp::Eq: return order == 0;
    case CompareOp::NotEq: return order != 0;
    case CompareOp::Lt: return order < 0;
    case CompareOp::LtEq: return order <= 0;
    case CompareOp::Gt: return order > 0;
    case CompareOp::GtEq: return order >= 0;
  }
  return false;
}

// The rule for two numbers of any kinds, compared as doubles: NaN orders against nothing.
[[gnu::always_inline]] constexpr std::optional<std::weak_ordering> order_numbers(double x, double y) noexcept {
  if (x < y) return std::weak_ordering::less;
  if (y < x) return std::weak_ordering::greater;
  if (x == y) return std::weak_ordering::equivalent;
  return std::nullopt;
}

// Whether `x op y` has no answer under that rule: an ordering with a NaN side. Equality
// always answers (NaN equals nothing). The caller then fails with cannot_compare().
template <CompareOp Op>
[[gnu::always_inline]] constexpr bool numbers_incomparable(double x, double y) noexcept {
  if constexpr (Op == CompareOp::Eq || Op == CompareOp::NotEq) return false;
  return __builtin_isunordered(x, y);
}

// `x op y` for two numbers that are not incomparable. With the operator fixed at compile
// time, the test above and this one compile to a single floating-point compare.
template <CompareOp Op>
[[gnu::always_inline]] constexpr bool compare_numbers(double x, double y) noexcept {
  if constexpr (Op == CompareOp::Eq) return x == y;
  if constexpr (Op == CompareOp::NotEq) return !(x == y);
  if constexpr (Op == CompareOp::Lt) return x < y;
  if constexpr (Op == CompareOp::LtEq) return x <= y;
  if constexpr (Op == CompareOp::Gt) return x > y;
  return x >= y;
}

// The same rule for an operator known only at run time: the answer, or nothing where the
// comparison has none.
[[gnu::always_inline]] constexpr std::optional<bool> compare_numbers(CompareOp op, double x, double y) noexcept {
  switch (op) {
    case CompareOp::Eq: return x == y;
    case CompareOp::NotEq: return !(x == y);
    default: break;
  }
  if (__builtin_isunordered(x, y)) return std::nullopt;
  switch (op) {
    case CompareOp::Lt: return x < y;
    case CompareOp::LtEq: return x <= y;
    case CompareOp::Gt: return x > y;
    default: return x >= y;
  }
}

// The error of an ordering between values that have none.
[[gnu::cold, gnu::noinline]] inline std::unexpected<Error> cannot_compare() {
  return make_error("cannot compare values");
}

// The general rule for a comparison of two values: Eq is eq_value, NotEq its negation;
// the orderings give Null when either side is Null and otherwise map compare() to a
// Bool, failing with "cannot compare values" where compare() does.
Result<Value> compare_values(CompareOp op, const Value& left, const Value& right);

}  // namespace quorvin
