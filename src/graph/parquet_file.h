#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "graph/parquet_fields.h"
#include "graph/parquet_row_runs.h"

namespace arrow {
class RecordBatch;
class Schema;
namespace io {
class RandomAccessFile;
}
}  // namespace arrow

namespace parquet {
class FileMetaData;
}

namespace quorvin {

// A top-level column of a Parquet file by position, and the name it gets in a batch read.
struct ParquetColumn {
  int index = 0;
  std::string alias;
};

// One Parquet file opened for reading. The footer is parsed once at opening; every read
// reuses it and picks top-level columns and row groups. Copies share the handle and the
// metadata. Reads of one file may run concurrently: the handle reads at explicit offsets.
class ParquetFile {
 public:
  using Batch = std::shared_ptr<arrow::RecordBatch>;

  // "failed to open {}" over the I/O error, or "failed to read parquet metadata from {}"
  // over the Parquet error.
  static Result<ParquetFile> open(std::string path);

  const std::string& path() const { return path_; }
  const std::shared_ptr<arrow::io::RandomAccessFile>& handle() const { return file_; }
  const std::shared_ptr<parquet::FileMetaData>& metadata() const { return metadata_; }
  // Derived from the footer, honouring an Arrow schema stored there by the writer.
  const std::shared_ptr<arrow::Schema>& schema() const { return schema_; }
  int64_t num_rows() const;
  int num_row_groups() const;

  // Each field's column (the first top-level column of that name) under the field's
  // alias; "missing parquet column {}" when a name is absent.
  Result<std::vector<ParquetColumn>> resolve(std::span<const PayloadField> fields) const;

  // Every row of the file, or of the listed row groups in the order listed, as one batch
  // with one column per entry of `columns`, in that order, under its alias. Columns keep
  // the file's Arrow type and nullability; field metadata is dropped. No column gives a
  // batch without columns that still has the rows, and reads nothing.
  Result<Batch> read(std::span<const ParquetColumn> columns) const;
  Result<Batch> read(std::span<const ParquetColumn> columns, std::span<const int> row_groups) const;
  // Only the rows at `positions` (strictly increasing, counting the rows of the listed
  // groups one group after another), in that order. Flat fixed-width columns skip the
  // rows between runs as they decode; other columns are decoded whole through Arrow and
  // then cut down to the runs.
  Result<Batch> read_rows(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                          std::span<const int64_t> positions) const;

 private:
  ParquetFile(std::string path, std::shared_ptr<arrow::io::RandomAccessFile> file,
              std::shared_ptr<parquet::FileMetaData> metadata, std::shared_ptr<arrow::Schema> schema);

  // No positions reads every row of the groups.
  Result<Batch> read_selection(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                               std::optional<std::span<const int64_t>> positions) const;
  // `runs` null reads every row of the groups.
  Result<Batch> read_columns(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                             const std::vector<RowRun>* runs, int64_t rows) const;

  std::string path_;
  std::shared_ptr<arrow::io::RandomAccessFile> file_;
  std::shared_ptr<parquet::FileMetaData> metadata_;
  std::shared_ptr<arrow::Schema> schema_;
};

// The Arrow schema of a Parquet file, from its footer alone.
Result<std::shared_ptr<arrow::Schema>> parquet_schema(const std::string& path);

// Every row of the file as one batch holding the requested columns under their aliases.
Result<std::shared_ptr<arrow::RecordBatch>> read_projected_parquet(const std::string& path,
                                                                   std::span<const PayloadField> fields);

}  // namespace quorvin
