/*
 * Builds readable text for struct operators: the bare kind name, then for debug_string the
 * parameters that kind carries, each name quoted through append_quoted.
 */
#include "dsl/ops/struct_op.h"

#include "common/quoted.h"

namespace quorvin::dsl {

std::string_view struct_op_name(StructOp::Kind kind) noexcept {
  switch (kind) {
    case StructOp::Kind::FieldByName: return "FieldByName";
    case StructOp::Kind::RenameFields: return "RenameFields";
    case StructOp::Kind::WithFields: return "WithFields";
    case StructOp::Kind::JsonEncode: return "JsonEncode";
  }
  return "?";
}

namespace {
// Joins the names with ", " inside brackets; an empty list gives [].
void append_names(std::string& out, const std::vector<std::string>& names) {
  out += '[';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, names[i]);
  }
  out += ']';
}
}  // namespace

std::string debug_string(const StructOp& op) {
  std::string out(struct_op_name(op.kind));
  switch (op.kind) {
    case StructOp::Kind::FieldByName:
      out += '(';
      append_quoted(out, op.name);
      out += ')';
      break;
    case StructOp::Kind::RenameFields:
    case StructOp::Kind::WithFields:
      out += '(';
      append_names(out, op.names);
      out += ')';
      break;
    // JsonEncode carries no parameters, so its text is the bare kind name without parentheses.
    case StructOp::Kind::JsonEncode:
      break;
  }
  return out;
}

}  // namespace quorvin::dsl
