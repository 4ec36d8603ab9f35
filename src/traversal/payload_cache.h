#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "columns/column_reader.h"
#include "common/result.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// The column readers one cursor (or one parallel task) has bound so far, by payload
// table and column name. Never shared between threads: every task builds its own, which
// trades repeated binding for freedom from locks.
class PayloadCache {
 public:
  class Map {
   public:
    size_t size() const { return readers_.size(); }

   private:
    friend class PayloadCache;
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, ColumnReader, Hash, std::equal_to<>> readers_;
    // Catches re-entrant use from within one thread; a cache is never shared.
    bool busy_ = false;
  };

  Map& node_columns() { return node_columns_; }
  Map& edge_columns() { return edge_columns_; }

  // The reader of `column` in `table`, bound on first use. A failed binding is not
  // remembered, so the next call tries again.
  static Result<ColumnReader> reader(Map& map, const arrow::RecordBatch& table, std::string_view column);

 private:
  Map node_columns_;
  Map edge_columns_;
};

}  // namespace quorvin
