#pragma once

#include <cstdint>
#include <vector>

#include "common/prefetch.h"
#include "dsl/bound_column.h"

namespace quorvin::dsl {

// Where the payload cells a kernel reads for one candidate edge live, so a cursor can ask
// the memory system for them a few edges ahead. A search walks edges in CSR order while
// payload rows follow the tables' row order, so each cell is otherwise a cache miss of
// its own, paid one after another.
class CellPrefetch {
 public:
  // Remembers the cells of a payload column read in place; other columns are ignored.
  void add(const BoundColumn& column);

  bool empty() const noexcept { return targets_.empty(); }

  void prefetch(uint32_t source, uint32_t target, uint32_t edge) const noexcept {
    for (const Target& t : targets_) {
      const uint64_t row = static_cast<uint64_t>(t.offset) +
                           (t.row == Row::kEdge ? edge : t.row == Row::kDest ? target : source);
      prefetch_read(t.base + (t.bits ? row >> 3 : row << t.shift));
    }
  }

 private:
  enum class Row : uint8_t { kSrc, kDest, kEdge };
  struct Target {
    Row row;
    bool bits;
    uint8_t shift;
    int64_t offset;
    const uint8_t* base;
  };

  std::vector<Target> targets_;
};

}  // namespace quorvin::dsl
