#include "dsl/ops/list_eval.h"

namespace quorvin::dsl {

Result<Value> eval_list(const ListOp& op, std::span<const Value>) {
  return internal_error("list operator " + debug_string(op) + " is not built yet");
}

Result<Value> eval_list_elements(const ListOp& op, const Value&, ElementFn) {
  return internal_error("list operator " + debug_string(op) + " is not built yet");
}

}  // namespace quorvin::dsl
