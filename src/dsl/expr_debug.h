/*
 * Turns an expression tree into a single line of text by recursion. append_debug visits the node
 * variant, writes the node's name and calls itself on every child. append_debug_args wraps a
 * call's arguments in parentheses. debug_string is the entry point and starts from an empty
 * buffer. Every level appends to the same output string, so no temporary text is built and joined
 * for each subtree.
 */
#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/quoted.h"
#include "dsl/expr.h"

namespace quorvin::dsl {

// Declared ahead because append_debug_args and append_debug call each other.
template <class Leaf>
void append_debug(std::string& out, const Expr<Leaf>& expr);

template <class Leaf>
void append_debug_args(std::string& out, const std::vector<Expr<Leaf>>& args) {
  out += '(';
  // A separator goes before every argument but the first, so an empty argument list prints as ()
  // and a single argument has no comma.
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug(out, args[i]);
  }
  out += ')';
}

// One line per tree, for tests and diagnostics, e.g.
//   Lt(Column(Edge("weight")), Literal(I64(5)))
//   list.Get(null_on_oob=false)(Column(Src("l")), Literal(I64(0)))
// Scalar operators print bare; string, list and struct operators carry the prefix str.,
// list. or struct. (Contains exists in two families). Leaves print with the
// `debug_string` overload of their type.
template <class Leaf>
void append_debug(std::string& out, const Expr<Leaf>& expr) {
  using E = Expr<Leaf>;
  std::visit(
      [&](const auto& node) {
        using N = std::decay_t<decltype(node)>;
        // The branch is picked at compile time for each node type. The final else takes whatever
        // type is not matched above and prints it with the struct. prefix.
        if constexpr (std::is_same_v<N, typename E::Column>) {
          out += "Column(" + debug_string(node.column) + ")";
        } else if constexpr (std::is_same_v<N, typename E::Element>) {
          out += "Element";
        } else if constexpr (std::is_same_v<N, typename E::Literal>) {
          out += "Literal(" + node.value.debug_string() + ")";
        } else if constexpr (std::is_same_v<N, typename E::Alias>) {
          out += "Alias(";
          append_quoted(out, node.name);
          out += ", ";
          append_debug(out, *node.child);
          out += ')';
        } else if constexpr (std::is_same_v<N, typename E::Ternary>) {
          out += "Ternary(";
          append_debug(out, *node.predicate);
          out += ", ";
          append_debug(out, *node.truthy);
          out += ", ";
          append_debug(out, *node.falsy);
          out += ')';
        } else if constexpr (std::is_same_v<N, typename E::ScalarCall>) {
          // Scalar operator names print with no family prefix, unlike the string, list and struct
          // branches below.
          out += scalar_op_name(node.op);
          append_debug_args(out, node.args);
        } else if constexpr (std::is_same_v<N, typename E::StringCall>) {
          out += "str.";
          out += string_op_name(node.op);
          append_debug_args(out, node.args);
        } else if constexpr (std::is_same_v<N, typename E::ListCall>) {
          // The ListOp debug_string adds the operator's parameters, e.g.
          // list.Sort(descending=true, nulls_last=false), while parameterless kinds print bare,
          // e.g. list.Sum.
          out += "list." + debug_string(node.op);
          append_debug_args(out, node.args);
        } else {
          out += "struct." + debug_string(node.op);
          append_debug_args(out, node.args);
        }
      },
      expr.node);
}

template <class Leaf>
std::string debug_string(const Expr<Leaf>& expr) {
  // The output starts empty, and append_debug appends the whole tree to it.
  std::string out;
  append_debug(out, expr);
  return out;
}

}  // namespace quorvin::dsl
