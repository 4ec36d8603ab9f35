/*
 * Owns a bound tree and the Program prepared from it, both on the heap. A copy is rebuilt rather
 * than shared, so each program points only into its own tree.
 */
#include "dsl/bound_expr.h"

#include <utility>

#include "dsl/program.h"

namespace quorvin::dsl {

BoundExpr::BoundExpr(BoundTree tree)
    : tree_(std::make_unique<const BoundTree>(std::move(tree))), program_(std::make_unique<const Program>(*tree_)) {}

// A copy of other's tree gets a fresh Program, because other's program points into other's tree.
BoundExpr::BoundExpr(const BoundExpr& other) : BoundExpr(BoundTree(other.tree())) {}

BoundExpr& BoundExpr::operator=(const BoundExpr& other) {
  if (this != &other) *this = BoundExpr(other);
  return *this;
}

BoundExpr::BoundExpr(BoundExpr&& other) noexcept = default;
BoundExpr& BoundExpr::operator=(BoundExpr&& other) noexcept = default;
BoundExpr::~BoundExpr() = default;

}  // namespace quorvin::dsl
