/*
 * Evaluates the struct operators in two ways: over argument values already computed, or over
 * arguments evaluated on demand through a callback. Both entry points check for a missing operand
 * first and then share the per-kind helpers. A Null operand gives Null for every kind. A
 * non-struct operand is an error for every kind except JsonEncode, which dumps any value.
 */
#include "dsl/ops/struct_eval.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/quoted.h"

namespace quorvin::dsl {

namespace {

using K = StructOp::Kind;

// The fields of a struct operand, or nothing for Null.
Result<const StructFields*> struct_fields(const Value& v) {
  // A Null operand comes back as a null pointer rather than an error, so each caller turns it into
  // a Null result.
  if (v.is_struct()) return &v.fields();
  if (v.is_null()) return nullptr;
  return make_error("expected struct, got {}", v);
}

// Only the first field with the name is found, so later duplicates of that name are never updated.
StructField* first_named(StructFields& fields, std::string_view name) {
  for (StructField& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

Result<Value> field_by_name(const Value& base, const std::string& name) {
  QV_ASSIGN_OR_RETURN(const StructFields* fields, struct_fields(base));
  // A missing field also gives Null, so the result cannot tell a Null struct from an absent field.
  if (fields == nullptr) return Value::null();
  for (const StructField& f : *fields) {
    if (f.name == name) return f.value;
  }
  return Value::null();
}

Result<Value> rename_fields(const Value& base, const std::vector<std::string>& names) {
  QV_ASSIGN_OR_RETURN(const StructFields* fields, struct_fields(base));
  if (fields == nullptr) return Value::null();
  StructFields out = *fields;
  for (size_t i = 0; i < out.size(); ++i) {
    // Fields past the supplied names fall back to field_<index>, and extra names are ignored. For
    // example, names {"x"} on a three-field struct give x, field_1, field_2.
    out[i].name = i < names.size() ? names[i] : format_message("field_{}", i);
  }
  return Value::struct_(std::move(out));
}

// Invalid UTF-8 in a string is written as U+FFFD rather than making the writer throw.
Value json_encode(const Value& v) {
  if (v.is_null()) return Value::null();
  return Value::str(v.to_value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The field values come from `field_value(i)`, asked only after the base has passed and
// only for names that have an argument.
template <class FieldValue>
Result<Value> with_fields(const Value& base, const std::vector<std::string>& names, size_t field_count,
                          FieldValue field_value) {
  QV_ASSIGN_OR_RETURN(const StructFields* fields, struct_fields(base));
  if (fields == nullptr) return Value::null();
  StructFields out = *fields;
  for (size_t i = 0; i < names.size(); ++i) {
    // This is checked per name before that name's value is asked for. With names {"a","b"} and one
    // field value, a is evaluated and then b's error is returned.
    if (i >= field_count) return make_error("missing struct field expression {}", quoted(names[i]));
    QV_ASSIGN_OR_RETURN(Value value, field_value(i));
    // Existing fields are replaced in place and keep their position, while new names are appended
    // in order. If a name repeats, the second pass finds the field just added, so the later value
    // wins.
    if (StructField* existing = first_named(out, names[i])) {
      existing->value = std::move(value);
    } else {
      out.push_back({names[i], std::move(value)});
    }
  }
  return Value::struct_(std::move(out));
}

Result<Value> eval_one(const StructOp& op, const Value& operand) {
  switch (op.kind) {
    case K::FieldByName: return field_by_name(operand, op.name);
    case K::RenameFields: return rename_fields(operand, op.names);
    case K::JsonEncode: return json_encode(operand);
    case K::WithFields: break;
  }
  // WithFields arrives here only by mistake, because it needs field values beyond its operand.
  return internal_error("struct operator " + debug_string(op) + " takes more than its operand");
}

Error missing_operand(const StructOp& op) {
  if (op.kind == K::WithFields) return Error("missing base struct");
  if (op.kind == K::JsonEncode) return Error("missing struct argument");
  return Error(format_message("missing struct op argument {}", 0));
}

}  // namespace

Result<Value> eval_struct(const StructOp& op, std::span<const Value> args) {
  if (args.empty()) return std::unexpected(missing_operand(op));
  if (op.kind != K::WithFields) return eval_one(op, args[0]);
  // Index i + 1 skips the base at args[0]. Values beyond the names are never read.
  return with_fields(args[0], op.names, args.size() - 1, [&](size_t i) -> Result<Value> { return args[i + 1]; });
}

Result<Value> eval_struct_call(const StructOp& op, size_t arg_count, StructArgFn eval_arg) {
  if (arg_count == 0) return std::unexpected(missing_operand(op));
  if (op.kind == K::WithFields) {
    QV_ASSIGN_OR_RETURN(const Value base, eval_arg(0));
    // The base is evaluated first. If it is Null or not a struct, with_fields returns before any
    // field expression is evaluated.
    return with_fields(base, op.names, arg_count - 1, [&](size_t i) { return eval_arg(i + 1); });
  }
  QV_ASSIGN_OR_RETURN(const Value operand, eval_arg(0));
  // Later arguments are evaluated only so that their errors surface; their values are discarded.
  for (size_t i = 1; i < arg_count; ++i) QV_RETURN_IF_ERROR(eval_arg(i));
  return eval_one(op, operand);
}

}  // namespace quorvin::dsl
