#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "common/result.h"
#include "dsl/arrow_value.h"
#include "dsl/compare_op.h"
#include "dsl/eval_context.h"
#include "dsl/expr.h"
#include "dsl/value.h"

namespace quorvin::dsl {

// A column leaf resolved against one graph and one kernel's state keys: an id of the
// candidate edge or of its end nodes, a typed reader over a payload column read at one
// of them, a state slot by position, or a state field the kernel does not have (always
// Null). Nothing is looked up by name after binding.
struct BoundColumn {
  struct SrcId {};
  struct DestId {};
  struct EdgeId {};
  struct Src {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
  };
  struct Dest {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
  };
  struct Edge {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
  };
  struct State {
    size_t index;
  };
  struct MissingState {};
  using Form = std::variant<SrcId, DestId, EdgeId, Src, Dest, Edge, State, MissingState>;

  Form form;

  // The column's value for the context's edge. Ids fail with "missing src id",
  // "missing dest id" or "missing edge id" when the graph cannot supply them.
  Result<Value> eval(const EvalContext& ctx) const;
  // `cell op literal` (or `literal op cell` when reversed) straight from a payload cell;
  // ids and state slots answer Declined.
  Result<FastCompare> eval_scalar_literal(const EvalContext& ctx, CompareOp op, const Value& literal,
                                          bool reversed) const;
  // A state slot holding a list or struct: that shared value, borrowed from the context's
  // state; null for every other column, whose value has to be built.
  const Value* borrowed_value(const EvalContext& ctx) const noexcept;
};

// The form, e.g. SrcId, Edge("weight") or State(2); for tests and diagnostics.
std::string debug_string(const BoundColumn& column);

using BoundExpr = Expr<BoundColumn>;

}  // namespace quorvin::dsl
