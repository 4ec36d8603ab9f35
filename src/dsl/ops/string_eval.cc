#include "dsl/ops/string_eval.h"

#include <string>

namespace quorvin::dsl {

Result<Value> eval_string(StringOp op, std::span<const Value>) {
  return internal_error("string operator " + std::string(string_op_name(op)) + " is not built yet");
}

}  // namespace quorvin::dsl
