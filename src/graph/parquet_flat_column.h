#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"
#include "graph/parquet_row_runs.h"

namespace arrow {
class Array;
class DataType;
}  // namespace arrow

namespace parquet {
class ColumnDescriptor;
class ParquetFileReader;
}  // namespace parquet

namespace quorvin {

// Whether a top-level column is flat (neither nested nor repeated) and its Arrow type
// holds exactly the bits of its Parquet physical type (32/64-bit integers, floats,
// doubles), so that it can be decoded straight into the buffer of the final array.
bool is_flat_fixed_width(const arrow::DataType& type, const parquet::ColumnDescriptor& column);

// Decodes such a column (leaf `leaf`) over the given row groups into one array of `rows`
// rows. The values buffer is allocated once at its final size and filled chunk by chunk,
// so a read costs the array plus what one column chunk needs while it is decoded; the
// Arrow reader would also keep decoding buffers per column until its batch is done.
Result<std::shared_ptr<arrow::Array>> read_flat_column(parquet::ParquetFileReader& reader, int leaf,
                                                       const std::shared_ptr<arrow::DataType>& type,
                                                       std::span<const int> row_groups, int64_t rows);

// The same column restricted to the rows of `runs` (positions across the listed groups):
// the rows between runs are skipped by the column reader, never copied out.
Result<std::shared_ptr<arrow::Array>> read_flat_column_rows(parquet::ParquetFileReader& reader, int leaf,
                                                            const std::shared_ptr<arrow::DataType>& type,
                                                            std::span<const int> row_groups,
                                                            std::span<const RowRun> runs);

}  // namespace quorvin
