/*
 * Turns comparison answers into Values: fast answers become Bool or Null, and the general path
 * uses eq_value for equality and compare() for orderings.
 */
#include "value/compare_op.h"

namespace quorvin {

Value fast_compare_value(FastCompare answer) noexcept {
  switch (answer) {
    case FastCompare::False: return Value::boolean(false);
    case FastCompare::True: return Value::boolean(true);
    default: return Value();
  }
}

Result<Value> compare_values(CompareOp op, const Value& left, const Value& right) {
  if (op == CompareOp::Eq) return Value::boolean(left.eq_value(right));
  if (op == CompareOp::NotEq) return Value::boolean(!left.eq_value(right));
  // Only orderings get here; a null side answers Null instead of reaching compare().
  if (left.is_null() || right.is_null()) return Value();
  QV_ASSIGN_OR_RETURN(const std::weak_ordering order, left.compare(right));
  return Value::boolean(ordering_satisfies(op, order));
}

}  // namespace quorvin
