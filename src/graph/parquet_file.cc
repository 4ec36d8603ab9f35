#include "graph/parquet_file.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <utility>

#include <arrow/io/file.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>
#include <parquet/arrow/reader.h>
#include <parquet/arrow/schema.h>
#include <parquet/exception.h>
#include <parquet/file_reader.h>
#include <parquet/metadata.h>
#include <parquet/properties.h>

#include "common/quoted.h"
#include "graph/parquet_batches.h"

namespace quorvin {

namespace {

using Batch = ParquetFile::Batch;

template <class T>
Result<T> failure(std::string message, std::string context) {
  return with_context(Result<T>(make_error(std::move(message))), std::move(context));
}

// An Arrow status as text, with the operating system's message it may carry.
std::string status_text(const arrow::Status& status) {
  if (!status.detail()) return status.message();
  return status.message() + ". Detail: " + status.detail()->ToString();
}

std::string exception_text(const std::exception& e) {
  if (const auto* parquet_error = dynamic_cast<const parquet::ParquetStatusException*>(&e)) {
    return status_text(parquet_error->status());
  }
  return e.what();
}

// The reader settings every read uses, so that column positions always mean the same.
//
// One batch covers all rows read: the reader then decodes each column straight into a
// single array across row groups, and nothing is copied to join batches. Pages are not
// pre-buffered: the reader loads one column chunk at a time, so a read holds the decoded
// columns plus one raw chunk rather than every raw chunk of the selection at once.
parquet::ArrowReaderProperties reader_properties(int64_t rows) {
  parquet::ArrowReaderProperties properties;
  properties.set_batch_size(std::max<int64_t>(rows, 1));
  properties.set_pre_buffer(false);
  return properties;
}

void collect_leaves(const parquet::arrow::SchemaField& field, std::vector<int>& leaves) {
  if (field.is_leaf()) leaves.push_back(field.column_index);
  for (const auto& child : field.children) collect_leaves(child, leaves);
}

// The batch's columns renamed: output column i is `batch` column slot[i] under
// columns[i].alias.
Result<Batch> alias_columns(const arrow::RecordBatch& batch, std::span<const ParquetColumn> columns,
                            const std::vector<int>& slot) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto& source = batch.schema()->field(slot[i]);
    fields.push_back(arrow::field(columns[i].alias, source->type(), source->nullable()));
    arrays.push_back(batch.column(slot[i]));
  }
  auto out = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), batch.num_rows(), std::move(arrays));
  const auto status = out->Validate();
  if (!status.ok()) return failure<Batch>(status.message(), "failed to alias parquet batch");
  return out;
}

}  // namespace

ParquetFile::ParquetFile(std::string path, std::shared_ptr<arrow::io::RandomAccessFile> file,
                         std::shared_ptr<parquet::FileMetaData> metadata, std::shared_ptr<arrow::Schema> schema)
    : path_(std::move(path)), file_(std::move(file)), metadata_(std::move(metadata)), schema_(std::move(schema)) {}

Result<ParquetFile> ParquetFile::open(std::string path) {
  auto file = arrow::io::ReadableFile::Open(path);
  if (!file.ok()) return failure<ParquetFile>(status_text(file.status()), format_message("failed to open {}", path));

  const std::string metadata_context = format_message("failed to read parquet metadata from {}", path);
  std::shared_ptr<parquet::FileMetaData> metadata;
  try {
    metadata = parquet::ReadMetaData(*file);
  } catch (const std::exception& e) {
    return failure<ParquetFile>(exception_text(e), metadata_context);
  }
  std::shared_ptr<arrow::Schema> schema;
  const auto status = parquet::arrow::FromParquetSchema(metadata->schema(), reader_properties(0),
                                                        metadata->key_value_metadata(), &schema);
  if (!status.ok()) return failure<ParquetFile>(status_text(status), metadata_context);
  return ParquetFile(std::move(path), std::move(*file), std::move(metadata), std::move(schema));
}

int64_t ParquetFile::num_rows() const { return metadata_->num_rows(); }

int ParquetFile::num_row_groups() const { return metadata_->num_row_groups(); }

Result<std::vector<ParquetColumn>> ParquetFile::resolve(std::span<const PayloadField> fields) const {
  std::vector<ParquetColumn> columns;
  columns.reserve(fields.size());
  for (const PayloadField& field : fields) {
    // The first field of that name, as everywhere else: a schema may repeat names.
    int index = -1;
    for (int i = 0; i < schema_->num_fields() && index < 0; ++i) {
      if (schema_->field(i)->name() == field.column) index = i;
    }
    if (index < 0) {
      return failure<std::vector<ParquetColumn>>(format_message("Missing the '{}' column", field.column),
                                                 format_message("missing parquet column {}", quoted(field.column)));
    }
    columns.push_back({index, field.alias});
  }
  return columns;
}

Result<Batch> ParquetFile::read(std::span<const ParquetColumn> columns) const {
  std::vector<int> all(static_cast<size_t>(num_row_groups()));
  std::iota(all.begin(), all.end(), 0);
  return read(columns, all);
}

Result<Batch> ParquetFile::read(std::span<const ParquetColumn> columns, std::span<const int> row_groups) const {
  int64_t rows = 0;
  for (const int g : row_groups) {
    if (g < 0 || g >= num_row_groups()) return internal_error("row group out of range");
    rows += metadata_->RowGroup(g)->num_rows();
  }
  if (columns.empty()) return empty_batch(rows);
  for (const ParquetColumn& column : columns) {
    if (column.index < 0 || column.index >= schema_->num_fields()) return internal_error("column out of range");
  }
  // The Arrow layer reports through status values, but malformed data can still make the
  // Parquet layer underneath throw.
  try {
    return read_columns(columns, row_groups, rows);
  } catch (const std::exception& e) {
    return failure<Batch>(exception_text(e), format_message("failed to read parquet data from {}", path_));
  }
}

Result<Batch> ParquetFile::read_columns(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                                        int64_t rows) const {
  const std::string reader_context = format_message("failed to build parquet reader for {}", path_);
  parquet::arrow::FileReaderBuilder builder;
  auto status = builder.Open(file_, parquet::default_reader_properties(), metadata_);
  if (!status.ok()) return failure<Batch>(status_text(status), reader_context);
  builder.properties(reader_properties(rows));
  auto reader = builder.Build();
  if (!reader.ok()) return failure<Batch>(status_text(reader.status()), reader_context);

  // The reader returns each top-level column once, in the order its first leaf is asked
  // for; slot[i] is where columns[i] lands.
  std::vector<int> distinct;
  std::vector<int> slot;
  std::vector<int> leaves;
  const auto& manifest = (*reader)->manifest();
  for (const ParquetColumn& column : columns) {
    const auto at = std::find(distinct.begin(), distinct.end(), column.index);
    slot.push_back(static_cast<int>(at - distinct.begin()));
    if (at != distinct.end()) continue;
    distinct.push_back(column.index);
    collect_leaves(manifest.schema_fields[column.index], leaves);
  }
  auto batch_reader =
      (*reader)->GetRecordBatchReader(std::vector<int>(row_groups.begin(), row_groups.end()), leaves);
  if (!batch_reader.ok()) return failure<Batch>(status_text(batch_reader.status()), reader_context);

  const std::string read_context = format_message("failed to read parquet data from {}", path_);
  std::vector<Batch> batches;
  for (;;) {
    Batch next;
    status = (*batch_reader)->ReadNext(&next);
    if (!status.ok()) return failure<Batch>(status_text(status), read_context);
    if (!next) break;
    batches.push_back(std::move(next));
  }
  Batch joined;
  if (batches.empty()) {
    // No rows: keep the columns, so that an empty file still names them.
    auto empty = arrow::RecordBatch::MakeEmpty((*batch_reader)->schema());
    if (!empty.ok()) return failure<Batch>(empty.status().message(), "failed to alias parquet batch");
    joined = std::move(*empty);
  } else {
    QV_ASSIGN_OR_RETURN(joined, concat_batches(std::move(batches)));
  }
  if (joined->num_columns() != static_cast<int>(distinct.size())) {
    return failure<Batch>(format_message("the reader returned {} columns for {} requested", joined->num_columns(),
                                         distinct.size()),
                          "failed to alias parquet batch");
  }
  if (joined->num_rows() != rows) {
    return failure<Batch>(format_message("the reader returned {} rows where the footer lists {}",
                                         joined->num_rows(), rows),
                          read_context);
  }
  return alias_columns(*joined, columns, slot);
}

Result<std::shared_ptr<arrow::Schema>> parquet_schema(const std::string& path) {
  QV_ASSIGN_OR_RETURN(ParquetFile file, ParquetFile::open(path));
  return file.schema();
}

Result<std::shared_ptr<arrow::RecordBatch>> read_projected_parquet(const std::string& path,
                                                                   std::span<const PayloadField> fields) {
  QV_ASSIGN_OR_RETURN(ParquetFile file, ParquetFile::open(path));
  QV_ASSIGN_OR_RETURN(const std::vector<ParquetColumn> columns, file.resolve(fields));
  return file.read(columns);
}

}  // namespace quorvin
