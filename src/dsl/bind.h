#pragma once

#include <span>
#include <string>

#include "common/result.h"
#include "dsl/bound_column.h"
#include "dsl/bound_expr.h"
#include "dsl/column_ref.h"
#include "dsl/expr.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {
class Repo;
}

namespace quorvin::dsl {

// What column leaves are resolved against: the graph's node and edge payload tables and
// the kernel's state keys (distinct, sorted bytewise; slot i belongs to key i). Borrowed:
// the tables and keys must outlive the binding call, not the bound tree, whose readers
// keep their own references to the columns.
struct BindTarget {
  const arrow::RecordBatch* node_payload = nullptr;
  const arrow::RecordBatch* edge_payload = nullptr;
  std::span<const std::string> state_keys;

  static BindTarget of(const Repo& graph, std::span<const std::string> state_keys);
};

// Resolves one leaf. src.id, dest.id, edge.id, edge.src and edge.dest become the id
// columns (so payload columns of those names cannot be read through those scopes); other
// src/dest/edge fields bind a reader on the payload table, failing with its message
// ("column {} is missing", ...); a state field becomes its slot, or MissingState when the
// kernel has no such key.
Result<BoundColumn> bind_column(ColumnRef column, const BindTarget& target);

// The same tree with every leaf resolved, or the first leaf's error (depth first, left to
// right), prepared for evaluation. The tree is consumed: to bind one tree twice, bind two
// copies.
Result<BoundExpr> bind(Expr<ColumnRef> expr, const BindTarget& target);
// Only the resolved tree, unprepared.
Result<BoundTree> bind_tree(Expr<ColumnRef> expr, const BindTarget& target);

}  // namespace quorvin::dsl
