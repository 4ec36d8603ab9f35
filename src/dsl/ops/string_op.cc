/*
 * Names each string predicate as the Polars reader matches it in JSON; an out-of-range value gives
 * "?".
 */
#include "dsl/ops/string_op.h"

namespace quorvin::dsl {

std::string_view string_op_name(StringOp op) noexcept {
  switch (op) {
    case StringOp::Contains: return "Contains";
    case StringOp::StartsWith: return "StartsWith";
    case StringOp::EndsWith: return "EndsWith";
  }
  return "?";
}

}  // namespace quorvin::dsl
