/*
 * Decodes a flat, fixed-width Parquet column straight into the values buffer of one Arrow array.
 * Such a column has an INT32, INT64, FLOAT or DOUBLE physical type, no repetition and at most one
 * definition level. Both public readers go through decode_column, which allocates the values
 * buffer, and for an optional column a validity bitmap, once at their final size. decode then
 * walks the listed row groups and skips the rows between runs. read_values pulls batches from the
 * column reader into the buffer at the running output row, and for optional columns spread moves
 * the packed values into their slots. A bitmap that ends with no nulls is dropped.
 */
#include "graph/parquet_flat_column.h"

#include <algorithm>
#include <vector>

#include <arrow/array/data.h>
#include <arrow/array/util.h>
#include <arrow/buffer.h>
#include <arrow/type.h>
#include <arrow/util/bit_util.h>
#include <parquet/column_reader.h>
#include <parquet/file_reader.h>
#include <parquet/schema.h>

#include "common/arrow_status.h"
#include "common/format.h"

namespace quorvin {

namespace {

// Levels decoded per call: bounds the scratch space for definition levels.
constexpr int64_t kLevelsPerCall = 64 * 1024;

// The final array's raw values buffer and validity bitmap, plus the nulls counted so far; one
// Target is shared by every chunk of a column's decode.
struct Target {
  uint8_t* values;
  uint8_t* validity;  // null for a required column
  int64_t null_count = 0;
};

// Moves the `defined` values packed at the front of values[0, levels) to the slots whose
// level says defined, back to front so that nothing is overwritten before it moves; null
// slots get zero. Sets the validity bits of rows [at, at + levels).
template <class T>
Status spread(T* values, const int16_t* levels, int64_t count, int64_t defined, int16_t max_level, Target& target,
              int64_t at) {
  // The move below relies on exactly `defined` values being packed at the front, so the levels are
  // counted and any mismatch becomes an error rather than a misplaced value.
  const int64_t present = std::count(levels, levels + count, max_level);
  if (present != defined) return make_error("definition levels disagree with the values read");
  int64_t next = defined;
  // Example: levels {1,0,1} with max_level 1, defined 2 and packed values {a,b,?}. i=2 takes b
  // from index 1, i=1 becomes zero, and i=0 takes a from index 0, giving {a,0,b}. Going backwards
  // works because a value's target slot is never below its packed index.
  for (int64_t i = count - 1; i >= 0; --i) {
    if (levels[i] == max_level) {
      values[i] = values[--next];
      // AllocateEmptyBitmap hands out a zeroed bitmap, so only defined slots need their bit set.
      arrow::bit_util::SetBit(target.validity, at + i);
    } else {
      values[i] = T{};
      ++target.null_count;
    }
  }
  return {};
}

// Reads `count` values into target rows [at, at + count).
template <class PhysicalType>
Status read_values(parquet::TypedColumnReader<PhysicalType>& column, int64_t count, int16_t max_level,
                   std::vector<int16_t>& levels, Target& target, int64_t at) {
  using T = typename PhysicalType::c_type;
  // Values are written at row `at` of the final buffer, so no copy follows the read.
  T* values = reinterpret_cast<T*>(target.values);
  const int64_t end = at + count;
  // The loop runs because ReadBatch may return fewer levels than asked. Each call is capped at
  // kLevelsPerCall, the size of the levels scratch vector.
  while (at < end && column.HasNext()) {
    int64_t defined = 0;
    // Levels are only requested for an optional column. For a required one every level read is a
    // value.
    const int64_t read = column.ReadBatch(std::min(kLevelsPerCall, end - at), target.validity ? levels.data() : nullptr,
                                          nullptr, values + at, &defined);
    // A reader that yields nothing ends the loop, and the row count check below reports the
    // shortfall.
    if (read <= 0) break;
    // In a required column, every level read must have produced a value.
    if (!target.validity && defined != read) return make_error("definition levels disagree with the values read");
    if (target.validity) QV_RETURN_IF_ERROR(spread(values + at, levels.data(), read, defined, max_level, target, at));
    at += read;
  }
  // Ending early, through HasNext or an empty batch, means the group holds fewer rows than asked
  // for.
  if (at != end) return make_error("a row group holds fewer rows than its footer lists");
  return {};
}

// Decodes the runs of each group (positions relative to the group), skipping the rows
// between them. Each row group must hold exactly the rows its footer entry lists, or the
// columns of a batch would no longer line up row by row; a whole group read checks that
// nothing is left over.
template <class PhysicalType>
Status decode(parquet::ParquetFileReader& reader, int leaf, std::span<const int> row_groups,
              std::span<const RowRun> runs, bool whole, int16_t max_level, Target& target) {
  // Scratch space for definition levels, allocated only for an optional column and reused for
  // every chunk.
  std::vector<int16_t> levels(target.validity ? kLevelsPerCall : 0);
  // `at` is the next row of the output array; `group_begin` is the position of the current group's
  // first row across all listed groups.
  int64_t at = 0;
  int64_t group_begin = 0;
  for (const int group : row_groups) {
    const int64_t rows = reader.metadata()->RowGroup(group)->num_rows();
    // Example: runs {(5,10)} over groups of 8 and 20 rows give {(5,3)} in the first group and
    // {(0,7)} in the second.
    const std::vector<RowRun> pieces =
        whole ? std::vector<RowRun>{RowRun{0, rows}} : runs_within(runs, group_begin, rows);
    group_begin += rows;
    // Groups with no selected rows are never opened.
    if (pieces.empty()) continue;
    const std::shared_ptr<parquet::ColumnReader> column = reader.RowGroup(group)->Column(leaf);
    // The cast matches because decode_column chose PhysicalType from this column's own physical
    // type.
    auto& typed = static_cast<parquet::TypedColumnReader<PhysicalType>&>(*column);
    int64_t position = 0;
    for (const RowRun& piece : pieces) {
      // `position` is the reader's current row within the group. Rows before a run are skipped
      // rather than decoded, and a short skip means the group ran out.
      if (piece.first > position && typed.Skip(piece.first - position) != piece.first - position) {
        return make_error("row group {} holds fewer than the {} rows its footer lists", group, rows);
      }
      QV_RETURN_IF_ERROR(with_context(read_values(typed, piece.length, max_level, levels, target, at),
                                      format_message("row group {}", group)));
      // Advancing by the full length is sound because read_values fails unless it read every
      // requested row.
      at += piece.length;
      position = piece.first + piece.length;
    }
    // A value left after a whole-group read means the group holds more rows than its footer lists.
    if (whole && typed.HasNext()) {
      return make_error("row group {} holds other than the {} rows its footer lists", group, rows);
    }
  }
  return {};
}

// Decodes a column into a freshly allocated array of `rows` rows.
Result<std::shared_ptr<arrow::Array>> decode_column(parquet::ParquetFileReader& reader, int leaf,
                                                    const std::shared_ptr<arrow::DataType>& type,
                                                    std::span<const int> row_groups, std::span<const RowRun> runs,
                                                    bool whole, int64_t rows) {
  const parquet::ColumnDescriptor& column = *reader.metadata()->schema()->Column(leaf);
  // For the types is_flat_fixed_width accepts, the Arrow byte width equals the physical width; for
  // example, UINT32 read from INT32 takes 4 bytes per row.
  const int width = type->byte_width();
  // The buffer is not cleared. Each row is written by ReadBatch, or by spread, which writes zero
  // into null slots.
  auto values = arrow::AllocateBuffer(rows * width);
  if (!values.ok()) return std::unexpected(arrow_error(values.status()));
  std::shared_ptr<arrow::Buffer> validity;
  const int16_t max_level = column.max_definition_level();
  // A max level of 0 means a required column: no bitmap is made, and the null validity pointer
  // tells read_values to skip levels entirely.
  if (max_level > 0) {
    auto bitmap = arrow::AllocateEmptyBitmap(rows);
    if (!bitmap.ok()) return std::unexpected(arrow_error(bitmap.status()));
    validity = std::move(*bitmap);
  }
  Target target{(*values)->mutable_data(), validity ? validity->mutable_data() : nullptr};
  Status decoded;
  switch (column.physical_type()) {
    case parquet::Type::INT32:
      decoded = decode<parquet::Int32Type>(reader, leaf, row_groups, runs, whole, max_level, target);
      break;
    case parquet::Type::INT64:
      decoded = decode<parquet::Int64Type>(reader, leaf, row_groups, runs, whole, max_level, target);
      break;
    case parquet::Type::FLOAT:
      decoded = decode<parquet::FloatType>(reader, leaf, row_groups, runs, whole, max_level, target);
      break;
    case parquet::Type::DOUBLE:
      decoded = decode<parquet::DoubleType>(reader, leaf, row_groups, runs, whole, max_level, target);
      break;
    // Any other physical type fails here, before anything is read.
    default:
      return internal_error("column is not flat and fixed-width");
  }
  QV_RETURN_IF_ERROR(decoded);
  // With no nulls found, the bitmap is dropped so the array carries none.
  if (target.null_count == 0) validity.reset();
  // Buffers go validity first, then values, the layout of a fixed-width Arrow array.
  auto data = arrow::ArrayData::Make(type, rows, {std::move(validity), std::shared_ptr<arrow::Buffer>(std::move(*values))},
                                     target.null_count);
  return arrow::MakeArray(data);
}

}  // namespace

bool is_flat_fixed_width(const arrow::DataType& type, const parquet::ColumnDescriptor& column) {
  // A repetition level means a repeated field, and a definition level above 1 means an optional
  // parent. Either rules out the single-bitmap layout decode_column builds.
  if (column.max_repetition_level() != 0 || column.max_definition_level() > 1) return false;
  switch (type.id()) {
    case arrow::Type::INT32:
    // Unsigned types are read from the signed physical type holding the same bits.
    case arrow::Type::UINT32:
      return column.physical_type() == parquet::Type::INT32;
    case arrow::Type::INT64:
    case arrow::Type::UINT64:
      return column.physical_type() == parquet::Type::INT64;
    case arrow::Type::FLOAT:
      return column.physical_type() == parquet::Type::FLOAT;
    case arrow::Type::DOUBLE:
      return column.physical_type() == parquet::Type::DOUBLE;
    default:
      return false;
  }
}

Result<std::shared_ptr<arrow::Array>> read_flat_column(parquet::ParquetFileReader& reader, int leaf,
                                                       const std::shared_ptr<arrow::DataType>& type,
                                                       std::span<const int> row_groups, int64_t rows) {
  int64_t listed = 0;
  // The footer row counts of the listed groups are summed first, so a mismatch with `rows` fails
  // before any buffer is allocated. Each group's actual count is checked later, while decoding.
  for (const int group : row_groups) listed += reader.metadata()->RowGroup(group)->num_rows();
  if (listed != rows) return internal_error("row groups hold other than the requested rows");
  return decode_column(reader, leaf, type, row_groups, {}, true, rows);
}

Result<std::shared_ptr<arrow::Array>> read_flat_column_rows(parquet::ParquetFileReader& reader, int leaf,
                                                            const std::shared_ptr<arrow::DataType>& type,
                                                            std::span<const int> row_groups,
                                                            std::span<const RowRun> runs) {
  // The array has one row per selected position, the total length of the runs.
  return decode_column(reader, leaf, type, row_groups, runs, false, run_rows(runs));
}

}  // namespace quorvin
