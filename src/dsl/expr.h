#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/box.h"
#include "common/result.h"
#include "dsl/column_ref.h"
#include "dsl/ops/list_op.h"
#include "dsl/ops/scalar_op.h"
#include "dsl/ops/string_op.h"
#include "dsl/ops/struct_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// The kernel language's expression tree. Each node owns its children. The tree is
// generic over its column leaves: the reader builds `Expr<ColumnRef>`, binding turns it
// into an `Expr` over bound columns of the same shape (`try_map_column`). Copying a
// tree copies every node, so one parsed tree can be bound several times.
template <class Leaf>
struct Expr {
  struct Column {
    Leaf column;
  };
  // The current element inside a list evaluation or filter.
  struct Element {};
  struct Literal {
    Value value;
  };
  struct Alias {
    std::string name;
    Box<Expr> child;
  };
  struct Ternary {
    Box<Expr> predicate;
    Box<Expr> truthy;
    Box<Expr> falsy;
  };
  struct ScalarCall {
    ScalarOp op;
    std::vector<Expr> args;
  };
  struct StringCall {
    StringOp op;
    std::vector<Expr> args;
  };
  // The first argument is the list operand.
  struct ListCall {
    ListOp op;
    std::vector<Expr> args;
  };
  struct StructCall {
    StructOp op;
    std::vector<Expr> args;
  };
  using Node = std::variant<Column, Element, Literal, Alias, Ternary, ScalarCall, StringCall, ListCall, StructCall>;

  Node node;

  static Expr column(Leaf leaf) { return Expr{Column{std::move(leaf)}}; }
  static Expr element() { return Expr{Element{}}; }
  static Expr literal(Value value) { return Expr{Literal{std::move(value)}}; }
  static Expr alias(std::string name, Expr child) {
    return Expr{Alias{std::move(name), Box<Expr>(std::move(child))}};
  }
  static Expr ternary(Expr predicate, Expr truthy, Expr falsy) {
    return Expr{Ternary{Box<Expr>(std::move(predicate)), Box<Expr>(std::move(truthy)), Box<Expr>(std::move(falsy))}};
  }
  static Expr scalar(ScalarOp op, std::vector<Expr> args) { return Expr{ScalarCall{op, std::move(args)}}; }
  static Expr string(StringOp op, std::vector<Expr> args) { return Expr{StringCall{op, std::move(args)}}; }
  static Expr list(ListOp op, std::vector<Expr> args) { return Expr{ListCall{std::move(op), std::move(args)}}; }
  static Expr struct_(StructOp op, std::vector<Expr> args) { return Expr{StructCall{std::move(op), std::move(args)}}; }

  template <class N>
  bool is() const noexcept {
    return std::holds_alternative<N>(node);
  }
  template <class N>
  const N* get_if() const noexcept {
    return std::get_if<N>(&node);
  }
  template <class N>
  N* get_if() noexcept {
    return std::get_if<N>(&node);
  }
};

template <class Leaf, class F>
auto try_map_column(Expr<Leaf> expr, F&& f)
    -> Result<Expr<typename std::invoke_result_t<F&, Leaf&&>::value_type>>;

// Maps the column leaves of every argument, in order; the first error wins.
template <class Leaf, class F>
auto map_args(std::vector<Expr<Leaf>> args, F&& f)
    -> Result<std::vector<Expr<typename std::invoke_result_t<F&, Leaf&&>::value_type>>> {
  using To = typename std::invoke_result_t<F&, Leaf&&>::value_type;
  std::vector<Expr<To>> out;
  out.reserve(args.size());
  for (Expr<Leaf>& arg : args) {
    QV_ASSIGN_OR_RETURN(Expr<To> mapped, try_map_column(std::move(arg), f));
    out.push_back(std::move(mapped));
  }
  return out;
}

// A tree of the same shape in which every column leaf c is replaced by f(c), or the
// first error f returned. f is called depth first, left to right; `expr` is consumed.
// f takes a `Leaf&&` and returns `Result<To>`.
template <class Leaf, class F>
auto try_map_column(Expr<Leaf> expr, F&& f)
    -> Result<Expr<typename std::invoke_result_t<F&, Leaf&&>::value_type>> {
  using From = Expr<Leaf>;
  using To = Expr<typename std::invoke_result_t<F&, Leaf&&>::value_type>;
  using Out = Result<To>;
  auto map_box = [&f](Box<From>& child) { return try_map_column(std::move(*child), f); };
  return std::visit(
      [&](auto&& node) -> Out {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, typename From::Column>) {
          QV_ASSIGN_OR_RETURN(auto leaf, f(std::move(node.column)));
          return To::column(std::move(leaf));
        } else if constexpr (std::is_same_v<N, typename From::Element>) {
          return To::element();
        } else if constexpr (std::is_same_v<N, typename From::Literal>) {
          return To::literal(std::move(node.value));
        } else if constexpr (std::is_same_v<N, typename From::Alias>) {
          QV_ASSIGN_OR_RETURN(To child, map_box(node.child));
          return To::alias(std::move(node.name), std::move(child));
        } else if constexpr (std::is_same_v<N, typename From::Ternary>) {
          QV_ASSIGN_OR_RETURN(To predicate, map_box(node.predicate));
          QV_ASSIGN_OR_RETURN(To truthy, map_box(node.truthy));
          QV_ASSIGN_OR_RETURN(To falsy, map_box(node.falsy));
          return To::ternary(std::move(predicate), std::move(truthy), std::move(falsy));
        } else if constexpr (std::is_same_v<N, typename From::ScalarCall>) {
          QV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), f));
          return To::scalar(node.op, std::move(args));
        } else if constexpr (std::is_same_v<N, typename From::StringCall>) {
          QV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), f));
          return To::string(node.op, std::move(args));
        } else if constexpr (std::is_same_v<N, typename From::ListCall>) {
          QV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), f));
          return To::list(std::move(node.op), std::move(args));
        } else {
          static_assert(std::is_same_v<N, typename From::StructCall>);
          QV_ASSIGN_OR_RETURN(auto args, map_args(std::move(node.args), f));
          return To::struct_(std::move(node.op), std::move(args));
        }
      },
      std::move(expr.node));
}

}  // namespace quorvin::dsl
