#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// One batch holding `batches` in order, with the first batch's schema. No batch gives a
// batch without columns or rows; a single batch is returned as it is, sharing its data.
// Each column's pieces are released as soon as that column is joined, so joining costs
// the result plus one column's pieces at most.
Result<std::shared_ptr<arrow::RecordBatch>> concat_batches(std::vector<std::shared_ptr<arrow::RecordBatch>> batches);

// A batch without columns that still has `rows` rows: the payload table of a graph whose
// payloads are not held in memory.
Result<std::shared_ptr<arrow::RecordBatch>> empty_batch(int64_t rows);

}  // namespace quorvin
