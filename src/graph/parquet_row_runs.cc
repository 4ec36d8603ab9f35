/*
 * Turns strictly increasing row positions into runs of consecutive rows, cuts a list of runs down
 * to one row group's span, and totals the rows the runs select.
 */
#include "graph/parquet_row_runs.h"

#include <algorithm>

namespace quorvin {

Result<std::vector<RowRun>> row_runs(std::span<const int64_t> positions) {
  std::vector<RowRun> runs;
  for (size_t i = 0; i < positions.size(); ++i) {
    // Using <= rejects duplicate positions as well as decreasing ones.
    if (i > 0 && positions[i] <= positions[i - 1]) return internal_error("out of order");
    // Example: positions 3,4,5,9 give the runs (3,3) and (9,1).
    if (!runs.empty() && runs.back().first + runs.back().length == positions[i]) {
      ++runs.back().length;
    } else {
      runs.push_back(RowRun{positions[i], 1});
    }
  }
  return runs;
}

std::vector<RowRun> runs_within(std::span<const RowRun> runs, int64_t begin, int64_t rows) {
  const int64_t end = begin + rows;
  // The first run that ends after `begin`; runs are sorted and disjoint.
  auto it = std::partition_point(runs.begin(), runs.end(),
                                 [begin](const RowRun& run) { return run.first + run.length <= begin; });
  std::vector<RowRun> within;
  // Runs starting at or after `end` belong to later groups. A run that straddles either edge is
  // clipped to the group.
  for (; it != runs.end() && it->first < end; ++it) {
    const int64_t first = std::max(it->first, begin);
    const int64_t last = std::min(it->first + it->length, end);
    within.push_back(RowRun{first - begin, last - first});
  }
  return within;
}

int64_t run_rows(std::span<const RowRun> runs) {
  int64_t rows = 0;
  for (const RowRun& run : runs) rows += run.length;
  return rows;
}

}  // namespace quorvin
