#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace quorvin {

// A selection of rows within some row groups of a Parquet file, as runs of consecutive
// rows. Positions count the rows of the selected groups one group after another.
struct RowRun {
  int64_t first = 0;
  int64_t length = 0;
};

// The runs of strictly increasing positions; "out of order" otherwise.
Result<std::vector<RowRun>> row_runs(std::span<const int64_t> positions);

// The part of `runs` that falls in [begin, begin + rows), relative to `begin`.
std::vector<RowRun> runs_within(std::span<const RowRun> runs, int64_t begin, int64_t rows);

// The number of rows the runs select.
int64_t run_rows(std::span<const RowRun> runs);

}  // namespace quorvin
