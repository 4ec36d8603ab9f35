/*
 * Records, for each payload column a kernel reads in place, which row (source, target or edge)
 * selects the cell and the shifts that turn a row number into its address. prefetch can then
 * compute each address with no branch on the column type.
 */
#include "kernels/expression/cell_prefetch.h"

#include <algorithm>

namespace quorvin::dsl {

namespace {

// log2 of the bytes per row in a column's first value buffer (offsets for strings).
uint8_t shift_of(ColumnType type) {
  // Booleans, 8-bit types and any unlisted type get 0, one byte per row; Booleans are then shifted
  // down by 3.
  switch (type) {
    case ColumnType::Int16:
    case ColumnType::UInt16:
      return 1;
    case ColumnType::Int32:
    case ColumnType::UInt32:
    case ColumnType::Float32:
    case ColumnType::Utf8:
      return 2;
    case ColumnType::Int64:
    case ColumnType::UInt64:
    case ColumnType::Float64:
    case ColumnType::LargeUtf8:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void CellPrefetch::add(const BoundColumn& column) {
  Row row;
  const RawCells* cells;
  if (const auto* edge = std::get_if<BoundColumn::Edge>(&column.form)) {
    row = kEdge;
    cells = &edge->cells;
  } else if (const auto* dest = std::get_if<BoundColumn::Dest>(&column.form)) {
    row = kDest;
    cells = &dest->cells;
  } else if (const auto* src = std::get_if<BoundColumn::Src>(&column.form)) {
    row = kSrc;
    cells = &src->cells;
  } else {
    // A column of any other form has no payload cells read by row and gets no target.
    return;
  }
  if (cells->values == nullptr) return;
  // One target per buffer and row kind: the same column read through source and target gets two.
  const bool seen = std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) {
    return t.base == cells->values && t.row == row;
  });
  if (seen) return;
  const uint8_t up = shift_of(cells->type);
  const uint8_t down = cells->type == ColumnType::Boolean ? 3 : 0;
  const uint64_t first = static_cast<uint64_t>(cells->offset);
  // For Int32 with offset 5, start is values+20; for Boolean with offset 13, (13<<0)>>3 is byte 1,
  // the byte holding bit 13.
  targets_.push_back(Target{row, up, down, cells->values, cells->values + ((first << up) >> down)});
}

}  // namespace quorvin::dsl
