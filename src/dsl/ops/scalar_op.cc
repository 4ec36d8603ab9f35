/*
 * Gives each ScalarOp enumerator's own name as text. The switch has a case for every enumerator,
 * so the fallback after it never runs for a declared value.
 */
#include "dsl/ops/scalar_op.h"

namespace quorvin::dsl {

std::string_view scalar_op_name(ScalarOp op) noexcept {
  switch (op) {
    case ScalarOp::CastBool: return "CastBool";
    case ScalarOp::CastI64: return "CastI64";
    case ScalarOp::CastU64: return "CastU64";
    case ScalarOp::CastF64: return "CastF64";
    case ScalarOp::CastStr: return "CastStr";
    case ScalarOp::And: return "And";
    case ScalarOp::Or: return "Or";
    case ScalarOp::Eq: return "Eq";
    case ScalarOp::NotEq: return "NotEq";
    case ScalarOp::Lt: return "Lt";
    case ScalarOp::LtEq: return "LtEq";
    case ScalarOp::Gt: return "Gt";
    case ScalarOp::GtEq: return "GtEq";
    case ScalarOp::Plus: return "Plus";
    case ScalarOp::Minus: return "Minus";
    case ScalarOp::Multiply: return "Multiply";
    case ScalarOp::Divide: return "Divide";
    case ScalarOp::Modulus: return "Modulus";
    case ScalarOp::BitAnd: return "BitAnd";
    case ScalarOp::BitOr: return "BitOr";
    case ScalarOp::BitXor: return "BitXor";
    case ScalarOp::MaskIfAny: return "MaskIfAny";
    case ScalarOp::Not: return "Not";
    case ScalarOp::IsNull: return "IsNull";
    case ScalarOp::IsNotNull: return "IsNotNull";
  }
  // Reached only by a number cast to ScalarOp that matches no enumerator, such as
  // static_cast<ScalarOp>(25), one past IsNotNull's 24.
  return "?";
}

}  // namespace quorvin::dsl
