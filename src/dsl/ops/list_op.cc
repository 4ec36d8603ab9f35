/*
 * Names list operators and set-operation kinds, and renders a ListOp for diagnostics. The
 * rendering is the kind's name, followed in parentheses by the parameters that belong to that
 * kind. Kinds without parameters print as the bare name. Booleans print as the words true and
 * false, and ToStruct names are quoted inside brackets.
 */
#include "dsl/ops/list_op.h"

#include "common/quoted.h"

namespace quorvin::dsl {

std::string_view list_op_name(ListOp::Kind kind) noexcept {
  using K = ListOp::Kind;
  switch (kind) {
    case K::Concat: return "Concat";
    case K::Length: return "Length";
    case K::Contains: return "Contains";
    case K::Get: return "Get";
    case K::Slice: return "Slice";
    case K::Reverse: return "Reverse";
    case K::Sort: return "Sort";
    case K::Unique: return "Unique";
    case K::DropNulls: return "DropNulls";
    case K::Sum: return "Sum";
    case K::Min: return "Min";
    case K::Max: return "Max";
    case K::ArgMin: return "ArgMin";
    case K::ArgMax: return "ArgMax";
    case K::Mean: return "Mean";
    case K::Median: return "Median";
    case K::Any: return "Any";
    case K::All: return "All";
    case K::CountMatches: return "CountMatches";
    case K::NUnique: return "NUnique";
    case K::Join: return "Join";
    case K::Shift: return "Shift";
    case K::GatherEvery: return "GatherEvery";
    case K::SetOperation: return "SetOperation";
    case K::Eval: return "Eval";
    case K::Filter: return "Filter";
    case K::Explode: return "Explode";
    case K::ToStruct: return "ToStruct";
  }
  // Reached only for a kind value outside the enumerators, since the switch has a case for each of
  // them.
  return "?";
}

std::string_view set_operation_name(SetOperationKind kind) noexcept {
  switch (kind) {
    case SetOperationKind::Union: return "Union";
    case SetOperationKind::Intersection: return "Intersection";
    case SetOperationKind::Difference: return "Difference";
    case SetOperationKind::SymmetricDifference: return "SymmetricDifference";
  }
  // Reached only for a value outside the four set-operation kinds.
  return "?";
}

namespace {
// Gives the words true and false rather than 1 and 0.
const char* flag(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string debug_string(const ListOp& op) {
  using K = ListOp::Kind;
  std::string out(list_op_name(op.kind));
  // Only the fields owned by the kind are printed. Fields that belong to other kinds keep their
  // defaults and are not shown.
  switch (op.kind) {
    case K::Contains:
      out += std::string("(nulls_equal=") + flag(op.nulls_equal) + ")";
      break;
    case K::Get:
      out += std::string("(null_on_oob=") + flag(op.null_on_oob) + ")";
      break;
    case K::Sort:
      // Both Sort flags always print, in this order, e.g. Sort(descending=true, nulls_last=false).
      out += std::string("(descending=") + flag(op.descending) + ", nulls_last=" + flag(op.nulls_last) + ")";
      break;
    case K::Any:
    case K::All:
    case K::Join:
      out += std::string("(ignore_nulls=") + flag(op.ignore_nulls) + ")";
      break;
    case K::SetOperation:
      out += "(";
      out += set_operation_name(op.set_kind);
      out += ")";
      break;
    case K::Explode:
      out += std::string("(empty_as_null=") + flag(op.empty_as_null) + ", keep_nulls=" + flag(op.keep_nulls) + ")";
      break;
    case K::ToStruct:
      // E.g. names {"a", "b"} print as ToStruct(["a", "b"]), with each name written by
      // append_quoted. An empty name list prints as ToStruct([]).
      out += "([";
      for (size_t i = 0; i < op.names.size(); ++i) {
        if (i > 0) out += ", ";
        append_quoted(out, op.names[i]);
      }
      out += "])";
      break;
    // Parameterless kinds such as Sum or Length print as the bare name.
    default:
      break;
  }
  return out;
}

}  // namespace quorvin::dsl
