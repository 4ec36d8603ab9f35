/*
 * Renders a ColumnRef as text for debugging. The id forms print their bare name, and the field
 * forms print their name followed by the field in parentheses.
 */
#include "dsl/column_ref.h"

#include "common/quoted.h"

namespace quorvin::dsl {

namespace {
// Builds form(field) with the field written by append_quoted, so an empty field still shows as a
// pair of parentheses around it.
std::string with_field(const char* form, const std::string& field) {
  std::string out(form);
  out += '(';
  append_quoted(out, field);
  out += ')';
  return out;
}

// std::visit needs an overload for every alternative, so adding a form without a printer here
// fails to compile.
struct ColumnPrinter {
  std::string operator()(const ColumnRef::SrcId&) const { return "SrcId"; }
  std::string operator()(const ColumnRef::DestId&) const { return "DestId"; }
  std::string operator()(const ColumnRef::EdgeId&) const { return "EdgeId"; }
  std::string operator()(const ColumnRef::Src& c) const { return with_field("Src", c.field); }
  std::string operator()(const ColumnRef::Dest& c) const { return with_field("Dest", c.field); }
  std::string operator()(const ColumnRef::Edge& c) const { return with_field("Edge", c.field); }
  std::string operator()(const ColumnRef::State& c) const { return with_field("State", c.field); }
};
}  // namespace

std::string debug_string(const ColumnRef& column) { return std::visit(ColumnPrinter{}, column.form); }

}  // namespace quorvin::dsl
