#include "dsl/ops/string_eval.h"

namespace quorvin::dsl {

namespace {

Status check_string_or_null(const Value& v) {
  if (v.is_str() || v.is_null()) return {};
  return make_error("string operation expected strings, got {}", v);
}

// Plain byte matching: a pattern is never read as a regular expression.
bool matches(StringOp op, std::string_view text, std::string_view pattern) noexcept {
  switch (op) {
    case StringOp::Contains: return text.find(pattern) != std::string_view::npos;
    case StringOp::StartsWith: return text.starts_with(pattern);
    case StringOp::EndsWith: return text.ends_with(pattern);
  }
  return false;
}

}  // namespace

// The text is type-checked before the pattern is looked for, and a Null text gives Null
// only once the pattern has passed its own checks.
Result<Value> eval_string(StringOp op, std::span<const Value> args) {
  if (args.empty()) return make_error("missing string op argument {}", 0);
  const Value& text = args[0];
  QV_RETURN_IF_ERROR(check_string_or_null(text));
  if (args.size() < 2) return make_error("missing string op argument {}", 1);
  const Value& pattern = args[1];
  if (pattern.is_null()) return Value::null();
  QV_RETURN_IF_ERROR(check_string_or_null(pattern));
  if (text.is_null()) return Value::null();
  return Value::boolean(matches(op, text.str_value(), pattern.str_value()));
}

}  // namespace quorvin::dsl
