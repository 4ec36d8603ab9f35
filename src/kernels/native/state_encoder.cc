/*
 * Builds the Value of a collected record, nested one level under its variant name when it has one,
 * and turns an encoded state's struct into StateFields; any other encoded value fails.
 */
#include "kernels/native/state_encoder.h"

namespace quorvin {

Value StateObject::finish() && {
  StructFields fields;
  fields.reserve(fields_.size());
  // The map yields names in ascending order, so the struct keeps that order.
  for (auto& [name, value] : fields_) fields.push_back({name, std::move(value)});
  Value record = Value::struct_(std::move(fields));
  if (!variant_) return record;
  StructFields wrapped;
  wrapped.push_back({std::move(*variant_), std::move(record)});
  return Value::struct_(std::move(wrapped));
}

Result<StateFields> fields_of_encoded_state(Value encoded) {
  if (!encoded.is_struct()) return make_error("kernel state must serialize as an object");
  StateFields out;
  StructFields fields = std::move(encoded).take_fields();
  out.reserve(fields.size());
  for (StructField& field : fields) out.emplace_back(std::move(field.name), std::move(field.value));
  return out;
}

}  // namespace quorvin
