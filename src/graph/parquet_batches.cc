/*
 * Joins record batches into one and builds batches that carry only a row count. concat_batches
 * first gathers each column's arrays across all batches and drops the batch handles. It then
 * concatenates one column at a time and releases that column's pieces right after. empty_batch
 * backs the zero-batch case and stands in for payload tables not held in memory.
 */
#include "graph/parquet_batches.h"

#include <utility>

#include <arrow/array/concatenate.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "common/arrow_status.h"

namespace quorvin {

namespace {

using Batch = std::shared_ptr<arrow::RecordBatch>;

// Turns a plain message into a failed batch result under the same context that Arrow concatenation
// failures get, so both read alike.
Result<Batch> concat_failure(std::string message) {
  return with_context(Result<Batch>(make_error(std::move(message))), "failed to concatenate batches");
}

}  // namespace

Result<Batch> concat_batches(std::vector<Batch> batches) {
  if (batches.empty()) return empty_batch(0);
  if (batches.size() == 1) return std::move(batches.front());

  // Only column counts are compared against the first batch; differing column types are left to
  // arrow::Concatenate, which rejects them, and later batches' field names are ignored.
  const std::shared_ptr<arrow::Schema> schema = batches.front()->schema();
  const int width = schema->num_fields();
  std::vector<arrow::ArrayVector> pieces(width);
  int64_t rows = 0;
  for (const Batch& batch : batches) {
    if (batch->num_columns() != width) {
      return concat_failure(
          format_message("a batch has {} columns where the first has {}", batch->num_columns(), width));
    }
    // Row counts add up, e.g. batches of 3 and 5 rows give a result of 8 rows, which each
    // concatenated column's length must match.
    rows += batch->num_rows();
    for (int c = 0; c < width; ++c) pieces[c].push_back(batch->column(c));
  }
  // From here on `pieces` holds the only references this function keeps.
  batches.clear();

  arrow::ArrayVector columns;
  columns.reserve(width);
  for (int c = 0; c < width; ++c) {
    auto joined = arrow::Concatenate(pieces[c]);
    if (!joined.ok()) return arrow_failure(joined.status(), "failed to concatenate batches");
    columns.push_back(std::move(*joined));
    // Swapping with an empty vector drops both the references and the capacity, so this column's
    // source arrays can be freed before the next column is joined.
    arrow::ArrayVector().swap(pieces[c]);
  }
  return arrow::RecordBatch::Make(schema, rows, std::move(columns));
}

Result<Batch> empty_batch(int64_t rows) {
  // Arrow accepts any row count for a batch without columns.
  if (rows < 0) {
    return with_context(Result<Batch>(make_error("negative row count {}", rows)), "failed to build empty payload batch");
  }
  // The schema has no fields but the batch still reports `rows`, so row-based code sees the right
  // count.
  return arrow::RecordBatch::Make(arrow::schema(arrow::FieldVector{}), rows, arrow::ArrayVector{});
}

}  // namespace quorvin
