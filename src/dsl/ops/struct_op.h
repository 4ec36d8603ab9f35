#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::dsl {

// A struct operator with its parameters: FieldByName carries `name`, RenameFields and
// WithFields carry `names` (one per field, in order), JsonEncode carries nothing. The
// parameters a kind does not carry stay empty.
struct StructOp {
  enum class Kind : uint8_t { FieldByName, RenameFields, WithFields, JsonEncode };

  Kind kind = Kind::JsonEncode;
  std::string name;
  std::vector<std::string> names;

  static StructOp field_by_name(std::string name) { return {Kind::FieldByName, std::move(name), {}}; }
  static StructOp rename_fields(std::vector<std::string> names) {
    return {Kind::RenameFields, {}, std::move(names)};
  }
  static StructOp with_fields(std::vector<std::string> names) { return {Kind::WithFields, {}, std::move(names)}; }
  static StructOp json_encode() { return {Kind::JsonEncode, {}, {}}; }

  friend bool operator==(const StructOp&, const StructOp&) = default;
};

std::string_view struct_op_name(StructOp::Kind kind) noexcept;
// The kind with its parameters, e.g. FieldByName("a") or RenameFields(["x", "y"]).
std::string debug_string(const StructOp& op);

}  // namespace quorvin::dsl
