/*
 * Opens a Parquet file, records cumulative row-group offsets, and reads chosen rows by decoding
 * only the row groups that hold them. A read checks that its rows are strictly increasing and in
 * range, then maps each row to its group and to a position within those groups laid end to end. It
 * adds the cost to shared atomic counters and hands the groups and positions to the file handle. A
 * result whose row count differs from the request is rejected, so row i of the batch is requested
 * row i.
 */
#include "kernels/native/parquet_payload_file.h"

#include <algorithm>
#include <functional>

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>
#include <parquet/metadata.h>

#include "graph/parquet_batches.h"

namespace quorvin {

namespace {

// Where the requested rows sit: the distinct row groups holding them, in file order,
// and each row's position among the rows of those groups taken one after another.
struct RowSelection {
  std::vector<int> groups;
  std::vector<int64_t> positions;
  uint64_t selected_rows = 0;
};

// upper_bound gives the first offset above the row, so minus one is its group. Example: offsets
// {0,100,250,400}, rows {5,300}: row 5 is group 0, position 5; row 300 is group 2, position
// 100+50=150, and selected_rows is 100+150=250. Rows must be strictly increasing and below
// offsets.back(), so each group is pushed once and group+1 stays in range.
RowSelection select_rows(const std::vector<uint64_t>& offsets, std::span<const uint64_t> rows) {
  RowSelection selection;
  selection.positions.reserve(rows.size());
  int current = -1;
  uint64_t group_base = 0;  // position of the current group's first row
  for (const uint64_t row : rows) {
    const int group = static_cast<int>(std::upper_bound(offsets.begin(), offsets.end(), row) - offsets.begin()) - 1;
    if (group != current) {
      // Only the previous selected group's size is added, because skipped groups are not part of
      // the concatenated rows.
      if (current >= 0) group_base += offsets[current + 1] - offsets[current];
      current = group;
      selection.groups.push_back(group);
      selection.selected_rows += offsets[group + 1] - offsets[group];
    }
    selection.positions.push_back(static_cast<int64_t>(group_base + (row - offsets[group])));
  }
  return selection;
}

}  // namespace

// With no row groups the offsets stay {0}, so num_rows() is 0.
Result<ParquetPayloadFile> ParquetPayloadFile::open(std::string path) {
  QV_ASSIGN_OR_RETURN(ParquetFile file, ParquetFile::open(std::move(path)));
  std::vector<uint64_t> offsets{0};
  offsets.reserve(static_cast<size_t>(file.num_row_groups()) + 1);
  for (int g = 0; g < file.num_row_groups(); ++g) {
    offsets.push_back(offsets.back() + static_cast<uint64_t>(file.metadata()->RowGroup(g)->num_rows()));
  }
  return ParquetPayloadFile(std::move(file), std::move(offsets));
}

ParquetReadCounters ParquetPayloadFile::counters() const {
  return ParquetReadCounters{counters_->read_calls.load(), counters_->requested_rows.load(),
                             counters_->selected_rows.load(), counters_->row_groups.load()};
}

Result<std::shared_ptr<arrow::RecordBatch>> ParquetPayloadFile::read_selected(std::span<const PayloadField> fields,
                                                                              std::span<const uint64_t> rows) const {
  // Returns before the order checks and the counters, so a read with no fields is never validated
  // or counted.
  if (fields.empty()) return empty_batch(static_cast<int64_t>(rows.size()));
  // greater_equal finds the first pair that is not rising, so duplicates fail as well as
  // descending rows.
  if (std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<>()) != rows.end()) {
    return internal_error("out of order");
  }
  // Since the rows are strictly increasing, checking the last one covers them all.
  if (!rows.empty() && rows.back() >= num_rows()) {
    return make_error("row {} is out of range for {}", rows.back(), path());
  }
  const RowSelection selection = select_rows(offsets_, rows);
  // Relaxed order is enough because each counter is an independent total; even an empty row list
  // counts as one call.
  counters_->read_calls.fetch_add(1, std::memory_order_relaxed);
  counters_->requested_rows.fetch_add(rows.size(), std::memory_order_relaxed);
  counters_->selected_rows.fetch_add(selection.selected_rows, std::memory_order_relaxed);
  counters_->row_groups.fetch_add(selection.groups.size(), std::memory_order_relaxed);
  if (rows.empty()) return empty_batch(0);

  QV_ASSIGN_OR_RETURN(const std::vector<ParquetColumn> columns, file_.resolve(fields));
  QV_ASSIGN_OR_RETURN(auto selected, file_.read_rows(columns, selection.groups, selection.positions));
  // Guards the row-i-is-request-i contract that decode_selected relies on.
  if (selected->num_rows() != static_cast<int64_t>(rows.size())) {
    return make_error("selected {} rows from {} but parquet reader returned {}", rows.size(), path(),
                      selected->num_rows());
  }
  return selected;
}

}  // namespace quorvin
