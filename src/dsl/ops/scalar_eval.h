#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/result.h"
#include "dsl/ops/scalar_op.h"
#include "value/compare_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// Applies one scalar operator to already evaluated arguments. Arguments beyond those the
// operator uses are ignored; a missing one fails with "missing scalar op argument {}"
// (its zero-based position). And and Or applied here see both values at once but give
// what the short-circuit evaluation gives: a false (or null) left side decides alone.
Result<Value> eval_scalar(ScalarOp op, std::span<const Value> args);
// The same over borrowed arguments, so a caller can pass literals and shared state cells
// without copying them.
Result<Value> eval_scalar(ScalarOp op, std::span<const Value* const> args);

// The arguments an operator needs before it can give any result: 1 for casts, Not,
// IsNull and IsNotNull; 2 for every binary operator and for MaskIfAny, whose third
// argument is read only when the mask hits.
inline size_t scalar_arity(ScalarOp op) noexcept {
  switch (op) {
    case ScalarOp::CastBool:
    case ScalarOp::CastI64:
    case ScalarOp::CastU64:
    case ScalarOp::CastF64:
    case ScalarOp::CastStr:
    case ScalarOp::Not:
    case ScalarOp::IsNull:
    case ScalarOp::IsNotNull: return 1;
    default: return 2;
  }
}

// Eq ... GtEq as the comparison they stand for.
constexpr bool is_comparison(ScalarOp op) noexcept { return op >= ScalarOp::Eq && op <= ScalarOp::GtEq; }
constexpr CompareOp comparison_of(ScalarOp op) noexcept {
  return static_cast<CompareOp>(static_cast<uint8_t>(op) - static_cast<uint8_t>(ScalarOp::Eq));
}

// Casts, Not, IsNull and IsNotNull of one value.
Result<Value> eval_scalar_unary(ScalarOp op, const Value& a);
// Comparisons, arithmetic and bitwise operators (and And/Or as above) of two values.
Result<Value> eval_scalar_binary(ScalarOp op, const Value& a, const Value& b);
// `then` may be null: it is needed only when value and mask share a bit, and its absence
// then fails with "missing scalar op argument 2".
Result<Value> eval_mask_if_any(const Value& value, const Value& mask, const Value* then);

}  // namespace quorvin::dsl
