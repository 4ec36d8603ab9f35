#pragma once

#include <cstdint>
#include <string_view>

namespace quorvin::dsl {

// The scalar operators: casts, comparisons, boolean logic, arithmetic, bitwise
// operations, null tests and MaskIfAny. Casts to narrow integer or 32-bit float types
// are read as the 64-bit kind of the same family.
enum class ScalarOp : uint8_t {
  CastBool,
  CastI64,
  CastU64,
  CastF64,
  CastStr,
  And,
  Or,
  Eq,
  NotEq,
  Lt,
  LtEq,
  Gt,
  GtEq,
  Plus,
  Minus,
  Multiply,
  Divide,
  Modulus,
  BitAnd,
  BitOr,
  BitXor,
  MaskIfAny,
  Not,
  IsNull,
  IsNotNull,
};

// The enumerator's name, e.g. "LtEq".
std::string_view scalar_op_name(ScalarOp op) noexcept;

}  // namespace quorvin::dsl
