#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/parquet_fields.h"
#include "graph/parquet_file.h"
#include "kernels/native/payload_batch.h"
#include "kernels/native/typed_kernel.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// What the selective reads of one file have cost so far.
struct ParquetReadCounters {
  uint64_t read_calls = 0;
  uint64_t requested_rows = 0;
  // Rows of the row groups the reads had to decode.
  uint64_t selected_rows = 0;
  uint64_t row_groups = 0;
};

// One Parquet payload file opened for reads of selected rows: only the row groups that
// hold them are decoded, only the declared columns, and the rows between are skipped.
// Reads may run concurrently (the handle reads at explicit offsets); the counters are
// atomic, so concurrent readers keep exact totals.
class ParquetPayloadFile {
 public:
  // "failed to open {}" or "failed to read parquet metadata from {}".
  static Result<ParquetPayloadFile> open(std::string path);

  const std::string& path() const { return file_.path(); }
  uint64_t num_rows() const { return offsets_.back(); }
  // Cumulative row counts: [0] = 0 and [g + 1] = [g] + rows of row group g.
  const std::vector<uint64_t>& row_group_offsets() const { return offsets_; }
  ParquetReadCounters counters() const;

  // The fields of the given file rows (strictly increasing) under their aliases; row i
  // of the batch is requested row i.
  Result<std::shared_ptr<arrow::RecordBatch>> read_selected(std::span<const PayloadField> fields,
                                                            std::span<const uint64_t> rows) const;

 private:
  struct AtomicCounters {
    std::atomic<uint64_t> read_calls{0};
    std::atomic<uint64_t> requested_rows{0};
    std::atomic<uint64_t> selected_rows{0};
    std::atomic<uint64_t> row_groups{0};
  };

  ParquetPayloadFile(ParquetFile file, std::vector<uint64_t> offsets)
      : file_(std::move(file)), offsets_(std::move(offsets)), counters_(std::make_unique<AtomicCounters>()) {}

  ParquetFile file_;
  std::vector<uint64_t> offsets_;
  std::unique_ptr<AtomicCounters> counters_;
};

// (row, record) for each of the rows (strictly increasing); no row reads nothing.
template <PayloadRecord R>
Result<std::vector<std::pair<uint64_t, R>>> read_many(const ParquetPayloadFile& file,
                                                      std::span<const PayloadField> fields,
                                                      std::span<const uint64_t> rows) {
  if (rows.empty()) return std::vector<std::pair<uint64_t, R>>();
  QV_ASSIGN_OR_RETURN(auto batch, file.read_selected(fields, rows));
  return decode_selected<R>(*batch, rows);
}

}  // namespace quorvin
