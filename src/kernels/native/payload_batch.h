#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/parquet_fields.h"
#include "kernels/native/typed_kernel.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// The listed columns of a payload table under their aliases, sharing the table's data;
// no field gives a batch without columns that keeps the row count. A column absent from
// the table fails with "missing payload column {}" over the Arrow error.
Result<std::shared_ptr<arrow::RecordBatch>> project_batch(const std::shared_ptr<arrow::RecordBatch>& table,
                                                          std::span<const PayloadField> fields);

// The records of rows 0 to rows-1 of `batch`, in order; the first decoding error ends it.
template <PayloadRecord R>
Result<std::vector<R>> decode_all(const arrow::RecordBatch& batch, size_t rows) {
  QV_ASSIGN_OR_RETURN(const typename R::Decoder decoder, R::Decoder::bind(batch));
  std::vector<R> records;
  records.reserve(rows);
  for (size_t row = 0; row < rows; ++row) {
    QV_ASSIGN_OR_RETURN(R record, decoder.decode(static_cast<int64_t>(row)));
    records.push_back(std::move(record));
  }
  return records;
}

// (table row, record) for each of `rows`, whose i-th entry is row i of `batch`.
template <PayloadRecord R>
Result<std::vector<std::pair<uint64_t, R>>> decode_selected(const arrow::RecordBatch& batch,
                                                            std::span<const uint64_t> rows) {
  QV_ASSIGN_OR_RETURN(const typename R::Decoder decoder, R::Decoder::bind(batch));
  std::vector<std::pair<uint64_t, R>> records;
  records.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    QV_ASSIGN_OR_RETURN(R record, decoder.decode(static_cast<int64_t>(i)));
    records.emplace_back(rows[i], std::move(record));
  }
  return records;
}

}  // namespace quorvin
