/*
 * Reads Parquet files into Arrow record batches, choosing per column between direct decoding and
 * the Arrow reader. open parses the footer and derives the Arrow schema once, and resolve maps
 * names to top-level column positions. Every read overload funnels into read_selection, which
 * checks ranges, turns optional row positions into runs and settles the row count. read_columns
 * then reads each distinct column once: flat fixed-width columns through one shared
 * ParquetFileReader, every other column through its own Arrow reader, cut to the runs afterwards.
 * Finally columns are renamed to their aliases and the batch is validated.
 */
#include "graph/parquet_file.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>

#include <arrow/array.h>
#include <arrow/array/concatenate.h>
#include <arrow/array/util.h>
#include <arrow/io/file.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>
#include <parquet/arrow/reader.h>
#include <parquet/arrow/schema.h>
#include <parquet/exception.h>
#include <parquet/file_reader.h>
#include <parquet/metadata.h>
#include <parquet/properties.h>
#include <parquet/schema.h>

#include "common/arrow_status.h"
#include "common/quoted.h"
#include "graph/parquet_batches.h"
#include "graph/parquet_flat_column.h"

namespace quorvin {

namespace {

using Batch = ParquetFile::Batch;

// Builds a failed result of any type from a message and its context, for errors that do not come
// with an Arrow status.
template <class T>
Result<T> failure(std::string message, std::string context) {
  return with_context(Result<T>(make_error(std::move(message))), std::move(context));
}

// A ParquetStatusException carries an Arrow status, so its message goes through arrow_error to
// read like other Arrow failures; any other exception gives what().
std::string exception_text(const std::exception& e) {
  if (const auto* parquet_error = dynamic_cast<const parquet::ParquetStatusException*>(&e)) {
    return arrow_error(parquet_error->status()).message();
  }
  return e.what();
}

// Settings of the Arrow reader, which handles the columns that are not decoded directly.
// The Arrow schema is derived with the same settings, so that types always agree.
//
// One batch covers all rows read: the reader then decodes each column into a single
// array across row groups, and nothing is copied to join batches. Nothing is
// pre-buffered: the selected column chunks are streamed one after another instead of all
// being loaded up front.
parquet::ArrowReaderProperties reader_properties(int64_t rows) {
  parquet::ArrowReaderProperties properties;
  // The batch size equals the row count so that one batch spans all rows; the floor of 1 keeps a
  // zero-row read, and the schema derivation in open that passes 0, from asking for batches of
  // size 0.
  properties.set_batch_size(std::max<int64_t>(rows, 1));
  properties.set_pre_buffer(false);
  return properties;
}

// A column chunk is read through a small buffer instead of being loaded whole.
parquet::ReaderProperties stream_properties() {
  parquet::ReaderProperties properties;
  properties.enable_buffered_stream();
  // A 1 MiB buffer (1 << 20 bytes) bounds the memory each column chunk stream uses.
  properties.set_buffer_size(1 << 20);
  return properties;
}

// Appends leaf column indices depth-first in schema order, so a struct of two primitives
// contributes both of its leaves, first child first.
void collect_leaves(const parquet::arrow::SchemaField& field, std::vector<int>& leaves) {
  if (field.is_leaf()) leaves.push_back(field.column_index);
  for (const auto& child : field.children) collect_leaves(child, leaves);
}

// The leaf of a top-level column that can be decoded straight into its array, or -1.
int flat_fixed_width_leaf(const parquet::SchemaDescriptor& descriptor, const arrow::DataType& type, int index) {
  // Only a primitive top-level node can qualify; group nodes always go through the Arrow reader.
  const auto& node = descriptor.group_node()->field(index);
  if (!node->is_primitive()) return -1;
  // The leaf index differs from the top-level field index once an earlier column is nested;
  // ColumnIndex gives -1 when the node is not found.
  const int leaf = descriptor.ColumnIndex(*node);
  if (leaf < 0 || !is_flat_fixed_width(type, *descriptor.Column(leaf))) return -1;
  return leaf;
}

// The listed top-level columns through the Arrow reader, which handles every type.
Result<arrow::ArrayVector> read_through_arrow(const ParquetFile& file, const std::vector<int>& indices,
                                              std::span<const int> row_groups, int64_t rows) {
  const std::string reader_context = format_message("failed to build parquet reader for {}", file.path());
  parquet::arrow::FileReaderBuilder builder;
  // Reuses the already opened handle and parsed footer, so the file is neither reopened nor its
  // footer parsed again.
  auto status = builder.Open(file.handle(), stream_properties(), file.metadata());
  if (!status.ok()) return arrow_failure(status, reader_context);
  // Must be set before Build so that the single-batch size takes effect.
  builder.properties(reader_properties(rows));
  auto reader = builder.Build();
  if (!reader.ok()) return arrow_failure(reader.status(), reader_context);

  // The reader returns the columns in the order their first leaves are asked for.
  std::vector<int> leaves;
  // Collecting leaves in the order of `indices` makes joined column k correspond to indices[k].
  for (const int index : indices) collect_leaves((*reader)->manifest().schema_fields[index], leaves);
  auto batch_reader =
      (*reader)->GetRecordBatchReader(std::vector<int>(row_groups.begin(), row_groups.end()), leaves);
  if (!batch_reader.ok()) return arrow_failure(batch_reader.status(), reader_context);

  const std::string read_context = format_message("failed to read parquet data from {}", file.path());
  std::vector<Batch> batches;
  // ReadNext signals the end by leaving `next` null with an ok status.
  for (;;) {
    Batch next;
    status = (*batch_reader)->ReadNext(&next);
    if (!status.ok()) return arrow_failure(status, read_context);
    if (!next) break;
    batches.push_back(std::move(next));
  }
  Batch joined;
  // A zero-row selection can yield no batches at all; an empty batch built from the reader's
  // schema keeps the column count and types right.
  if (batches.empty()) {
    auto empty = arrow::RecordBatch::MakeEmpty((*batch_reader)->schema());
    if (!empty.ok()) return arrow_failure(empty.status(), read_context);
    joined = std::move(*empty);
  } else {
    // Normally only one batch arrives because the batch size spans every row, and concat_batches
    // returns it unchanged.
    QV_ASSIGN_OR_RETURN(joined, concat_batches(std::move(batches)));
  }
  // These cross-checks keep the arrays aligned with their aliases and with the batch row count
  // that read_columns uses.
  if (joined->num_columns() != static_cast<int>(indices.size())) {
    return failure<arrow::ArrayVector>(
        format_message("the reader returned {} columns for {} requested", joined->num_columns(), indices.size()),
        read_context);
  }
  if (joined->num_rows() != rows) {
    return failure<arrow::ArrayVector>(
        format_message("the reader returned {} rows where the footer lists {}", joined->num_rows(), rows),
        read_context);
  }
  return joined->columns();
}

// The rows of `runs`, one slice per run, joined.
Result<std::shared_ptr<arrow::Array>> select_runs(const std::shared_ptr<arrow::Array>& array,
                                                  std::span<const RowRun> runs) {
  // A single run covering the whole array, e.g. first 0 and length 10 on a 10-row array, returns
  // it untouched with no slice or copy.
  if (runs.size() == 1 && runs[0].first == 0 && runs[0].length == array->length()) return array;
  arrow::ArrayVector pieces;
  pieces.reserve(runs.size());
  // Slices share the array's buffers; only the Concatenate below copies data.
  for (const RowRun& run : runs) pieces.push_back(array->Slice(run.first, run.length));
  // No runs means zero selected rows, and an empty array of the same type keeps the column typed.
  if (pieces.empty()) return from_arrow(arrow::MakeEmptyArray(array->type()));
  if (pieces.size() == 1) return pieces.front();
  return from_arrow(arrow::Concatenate(pieces));
}

}  // namespace

ParquetFile::ParquetFile(std::string path, std::shared_ptr<arrow::io::RandomAccessFile> file,
                         std::shared_ptr<parquet::FileMetaData> metadata, std::shared_ptr<arrow::Schema> schema)
    : path_(std::move(path)), file_(std::move(file)), metadata_(std::move(metadata)), schema_(std::move(schema)) {}

Result<ParquetFile> ParquetFile::open(std::string path) {
  auto file = arrow::io::ReadableFile::Open(path);
  if (!file.ok()) return arrow_failure(file.status(), format_message("failed to open {}", path));

  const std::string metadata_context = format_message("failed to read parquet metadata from {}", path);
  std::shared_ptr<parquet::FileMetaData> metadata;
  try {
    // ReadMetaData reports malformed footers by throwing rather than through a status, hence the
    // try.
    metadata = parquet::ReadMetaData(*file);
  } catch (const std::exception& e) {
    return failure<ParquetFile>(exception_text(e), metadata_context);
  }
  std::shared_ptr<arrow::Schema> schema;
  // Deriving the schema with reader_properties keeps its types identical to what
  // read_through_arrow later decodes, and the key-value metadata lets a stored Arrow schema shape
  // them.
  const auto status = parquet::arrow::FromParquetSchema(metadata->schema(), reader_properties(0),
                                                        metadata->key_value_metadata(), &schema);
  if (!status.ok()) return arrow_failure(status, metadata_context);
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
    // The `index < 0` condition stops at the first match, e.g. a schema a, b, a resolves column
    // "a" to index 0.
    for (int i = 0; i < schema_->num_fields() && index < 0; ++i) {
      if (schema_->field(i)->name() == field.column) index = i;
    }
    if (index < 0) {
      return failure<std::vector<ParquetColumn>>(format_message("Missing the '{}' column", field.column),
                                                 format_message("missing parquet column {}", quoted(field.column)));
    }
    // One file column may appear under several aliases; read_columns then decodes it only once.
    columns.push_back({index, field.alias});
  }
  return columns;
}

Result<Batch> ParquetFile::read(std::span<const ParquetColumn> columns) const {
  // Every row group in file order, 0 through n-1.
  std::vector<int> all(static_cast<size_t>(num_row_groups()));
  std::iota(all.begin(), all.end(), 0);
  return read(columns, all);
}

Result<Batch> ParquetFile::read(std::span<const ParquetColumn> columns, std::span<const int> row_groups) const {
  return read_selection(columns, row_groups, std::nullopt);
}

Result<Batch> ParquetFile::read_rows(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                                     std::span<const int64_t> positions) const {
  return read_selection(columns, row_groups, positions);
}

Result<Batch> ParquetFile::read_selection(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                                          std::optional<std::span<const int64_t>> positions) const {
  // Row groups and column indices are checked first so that RowGroup(g) and schema_->field() below
  // only see valid positions.
  for (const int g : row_groups) {
    if (g < 0 || g >= num_row_groups()) return internal_error("row group out of range");
  }
  for (const ParquetColumn& column : columns) {
    if (column.index < 0 || column.index >= schema_->num_fields()) return internal_error("column out of range");
  }
  int64_t group_rows = 0;
  // Counts only the selected groups' rows; a group listed twice is counted twice.
  for (const int g : row_groups) group_rows += metadata_->RowGroup(g)->num_rows();
  std::optional<std::vector<RowRun>> runs;
  if (positions) {
    // Only the first and last positions are range-checked, relying on strictly increasing order,
    // e.g. with groups of 100 and 50 rows, valid positions run 0 to 149.
    if (!positions->empty() && (positions->front() < 0 || positions->back() >= group_rows)) {
      return internal_error("row position out of range");
    }
    // Positions become RowRun ranges (first, length) that both decoding paths consume.
    QV_ASSIGN_OR_RETURN(runs, row_runs(*positions));
  }
  // With positions the batch has one row per position, e.g. positions 3, 4 and 9 give 3 rows even
  // if the groups hold 150.
  const int64_t rows = runs ? static_cast<int64_t>(positions->size()) : group_rows;
  // A request without columns reads no data but still reports the selected row count.
  if (columns.empty()) return empty_batch(rows);
  // The Arrow layer reports through status values, but malformed data can still make the
  // Parquet layer underneath throw.
  try {
    // The runs go in by pointer so that null means every row of the groups.
    return read_columns(columns, row_groups, runs ? &*runs : nullptr, rows);
  } catch (const std::exception& e) {
    return failure<Batch>(exception_text(e), format_message("failed to read parquet data from {}", path_));
  }
}

Result<Batch> ParquetFile::read_columns(std::span<const ParquetColumn> columns, std::span<const int> row_groups,
                                        const std::vector<RowRun>* runs, int64_t rows) const {
  // Each top-level column is read once however often it is asked for; columns[i] is
  // distinct[slot[i]].
  std::vector<int> distinct;
  std::vector<int> slot;
  for (const ParquetColumn& column : columns) {
    // Example: requested indices 4, 2, 4 give distinct {4, 2} and slot {0, 1, 0}.
    const auto at = std::find(distinct.begin(), distinct.end(), column.index);
    slot.push_back(static_cast<int>(at - distinct.begin()));
    if (at == distinct.end()) distinct.push_back(column.index);
  }

  const std::string read_context = format_message("failed to read parquet data from {}", path_);
  arrow::ArrayVector arrays(distinct.size());
  std::vector<size_t> others;  // positions in `distinct` left to the Arrow reader
  // The direct reader opens lazily, at most once, and is shared by all flat columns.
  std::unique_ptr<parquet::ParquetFileReader> direct;
  for (size_t k = 0; k < distinct.size(); ++k) {
    const auto& type = schema_->field(distinct[k])->type();
    // A leaf of -1 routes the column to the Arrow reader.
    const int leaf = flat_fixed_width_leaf(*metadata_->schema(), *type, distinct[k]);
    if (leaf < 0) {
      others.push_back(k);
      continue;
    }
    if (!direct) direct = parquet::ParquetFileReader::Open(file_, stream_properties(), metadata_);
    // With runs the flat decoder skips unselected rows as it goes; without them it reads every row
    // of the groups.
    auto array = runs ? read_flat_column_rows(*direct, leaf, type, row_groups, *runs)
                      : read_flat_column(*direct, leaf, type, row_groups, rows);
    QV_ASSIGN_OR_RETURN(arrays[k], with_context(std::move(array), read_context));
  }
  // One column per Arrow reader: a reader keeps the decoding buffers of all its columns
  // until its batch is complete, so this frees them column by column.
  for (const size_t k : others) {
    // The Arrow reader always decodes every row of the groups, which read_through_arrow checks
    // against this count; run selection is applied afterwards.
    int64_t group_rows = 0;
    for (const int g : row_groups) group_rows += metadata_->RowGroup(g)->num_rows();
    QV_ASSIGN_OR_RETURN(arrow::ArrayVector read, read_through_arrow(*this, {distinct[k]}, row_groups, group_rows));
    if (runs) {
      // Cutting to the runs makes this column's length equal `rows`, matching the directly decoded
      // columns.
      QV_ASSIGN_OR_RETURN(arrays[k], with_context(select_runs(read.front(), *runs), read_context));
    } else {
      arrays[k] = std::move(read.front());
    }
  }

  arrow::FieldVector fields;
  arrow::ArrayVector out;
  for (size_t i = 0; i < columns.size(); ++i) {
    // The type comes from the array actually read and the nullability from the file's schema
    // field; field metadata is not carried over.
    const auto& source = schema_->field(columns[i].index);
    const auto& array = arrays[slot[i]];
    fields.push_back(arrow::field(columns[i].alias, array->type(), source->nullable()));
    out.push_back(array);
  }
  auto batch = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), rows, std::move(out));
  // Validate checks that every array has `rows` elements and matches its field's type, catching a
  // decoder that returned the wrong length.
  const auto status = batch->Validate();
  if (!status.ok()) return arrow_failure(status, "failed to alias parquet batch");
  return batch;
}

Result<std::shared_ptr<arrow::Schema>> parquet_schema(const std::string& path) {
  // Opening reads only the footer; no column data is touched.
  QV_ASSIGN_OR_RETURN(ParquetFile file, ParquetFile::open(path));
  return file.schema();
}

Result<std::shared_ptr<arrow::RecordBatch>> read_projected_parquet(const std::string& path,
                                                                   std::span<const PayloadField> fields) {
  QV_ASSIGN_OR_RETURN(ParquetFile file, ParquetFile::open(path));
  QV_ASSIGN_OR_RETURN(const std::vector<ParquetColumn> columns, file.resolve(fields));
  // Reads every row group of the file, so the batch holds all of its rows.
  return file.read(columns);
}

}  // namespace quorvin
