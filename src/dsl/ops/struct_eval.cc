#include "dsl/ops/struct_eval.h"

namespace quorvin::dsl {

Result<Value> eval_struct(const StructOp& op, std::span<const Value>) {
  return internal_error("struct operator " + debug_string(op) + " is not built yet");
}

}  // namespace quorvin::dsl
