#pragma once

#include <memory>

#include "dsl/bound_column.h"

namespace quorvin::dsl {

class Program;

// A bound tree together with its prepared form (see Program), which is what `eval`
// runs. The tree keeps exactly the shape it was bound from and stays readable through
// `tree()`. Copying copies the tree and prepares the copy again; moving is cheap. Read-
// only after construction, so any number of threads may evaluate one BoundExpr at once.
class BoundExpr {
 public:
  explicit BoundExpr(BoundTree tree);
  BoundExpr(const BoundExpr& other);
  BoundExpr& operator=(const BoundExpr& other);
  BoundExpr(BoundExpr&& other) noexcept;
  BoundExpr& operator=(BoundExpr&& other) noexcept;
  ~BoundExpr();

  const BoundTree& tree() const noexcept { return *tree_; }
  const Program& program() const noexcept { return *program_; }

 private:
  // Both on the heap: the program points into the tree, which must not move.
  std::unique_ptr<const BoundTree> tree_;
  std::unique_ptr<const Program> program_;
};

}  // namespace quorvin::dsl
