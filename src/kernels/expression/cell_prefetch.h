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

  // Branch-free: runs once per candidate edge, for every column the kernel reads there.
  [[gnu::always_inline]] void prefetch(uint32_t source, uint32_t target, uint32_t edge) const noexcept {
    const uint32_t rows[3] = {source, target, edge};
    for (const Target& t : targets_) prefetch_read(t.start + ((uint64_t{rows[t.row]} << t.up) >> t.down));
  }

 private:
  enum Row : uint8_t { kSrc = 0, kDest = 1, kEdge = 2 };
  // The cell of row r lies at start + ((r << up) >> down): `up` is log2 of the bytes per
  // value, `down` 3 for a bit-packed column. For the bit-packed kind the array's offset is
  // folded into `start` to the byte, which may name the byte before the cell's: a
  // prefetch only needs its cache line, and one line off costs one miss, never a fault.
  struct Target {
    Row row;
    uint8_t up;
    uint8_t down;
    const uint8_t* base;
    const uint8_t* start;
  };

  std::vector<Target> targets_;
};

}  // namespace quorvin::dsl
