#pragma once

#include <memory>

#include "common/result.h"
#include "graph/parquet_fields.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// The nodes and edges batches read from a graph's two Parquet files, ready for
// `Graph::from_tables`: the edges' source and destination columns are named `src` and
// `dest` whichever of the accepted names the file uses.
struct ParquetTables {
  std::shared_ptr<arrow::RecordBatch> nodes;
  std::shared_ptr<arrow::RecordBatch> edges;
};

// Every column of both files; the edge column not chosen as source or destination
// (`src` beside `src_id`, `dest` beside `dest_id`) is left out.
Result<ParquetTables> read_parquet_tables(const ParquetPaths& paths);

// Only the ID columns: nodes `id`; edges `id`, `src`, `dest`.
Result<ParquetTables> read_parquet_topology(const ParquetPaths& paths);

}  // namespace quorvin
