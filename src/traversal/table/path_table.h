#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "graph/repo.h"
#include "traversal/search_result.h"
#include "traversal/table/value_shape.h"

namespace arrow {
class Schema;
class Table;
}  // namespace arrow

namespace quorvin {

// What a table of result paths holds besides its state columns; known before any path is.
struct PathColumns {
  IdKind ids = IdKind::kInt;
  bool intermediate_states = false;
};

// Result paths as one Arrow table, one row per path: `nodes` and `edges` as lists of the
// graph's ID type (UInt64 or Utf8), one column per state key in name order typed by its
// values, and `intermediate_states` as a list of structs of the state keys when they were
// recorded. The layout is learnt once, so a result can keep it after giving its paths away.
class PathTable {
 public:
  // Fails, naming the key, when one state key holds values of two kinds.
  static Result<PathTable> infer(std::span<const GraphPath<StateFields>> paths, PathColumns columns);

  const std::shared_ptr<arrow::Schema>& schema() const { return schema_; }

  // `paths` in this layout: those it was learnt from, or none for the empty table.
  Result<std::shared_ptr<arrow::Table>> build(std::span<const GraphPath<StateFields>> paths) const;

 private:
  // The column of `key`, added when new.
  ValueShape& state_column(const std::string& key);

  PathColumns columns_;
  std::vector<std::string> keys_;
  std::vector<ValueShape> shapes_;
  std::shared_ptr<arrow::Schema> schema_;
};

}  // namespace quorvin
