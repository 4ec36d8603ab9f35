/*
 * Resolves the column leaves of a parsed expression against a graph's payload tables and a
 * kernel's sorted state keys. bind_column turns id names into id forms. Payload fields get a
 * ColumnReader plus RawCells taken from its buffers. State fields become a slot index found by
 * binary search. bind_tree applies this to every leaf through try_map_column, and bind wraps the
 * result in a BoundExpr.
 */
#include "dsl/bind.h"

#include <algorithm>
#include <utility>

#include <arrow/array.h>
#include <arrow/record_batch.h>

#include "common/quoted.h"
#include "graph/repo.h"

namespace quorvin::dsl {

namespace {

Result<ColumnReader> bind_reader(const arrow::RecordBatch* table, const std::string& name) {
  // A target without that payload table fails like an absent column, with the same message.
  if (table == nullptr) return make_error("column {} is missing", quoted(name));
  return ColumnReader::bind(*table, name);
}

BoundColumn bind_state(const std::string& field, std::span<const std::string> keys) {
  // Binary search relies on the keys being sorted bytewise: with keys {a, cost, w}, field cost
  // binds slot 1, while x lands past the end and becomes MissingState.
  const auto it = std::lower_bound(keys.begin(), keys.end(), field);
  if (it == keys.end() || *it != field) return {BoundColumn::MissingState{}};
  return {BoundColumn::State{static_cast<size_t>(it - keys.begin())}};
}

// These types are never read in place; RawCells::of leaves values null for them, so their cells go
// through the reader.
bool is_read_in_place(ColumnType type) noexcept {
  switch (type) {
    case ColumnType::Utf8View:
    case ColumnType::List:
    case ColumnType::LargeList:
    case ColumnType::Struct: return false;
    default: return true;
  }
}

}  // namespace

RawCells RawCells::of(const ColumnReader& reader) {
  RawCells cells;
  const arrow::Array* array = reader.array().get();
  // No array or an excluded type returns cells with values null, which raw_cells treats as not
  // readable in place.
  if (array == nullptr || !is_read_in_place(reader.type())) return cells;
  const arrow::ArrayData& data = *array->data();
  const bool text = reader.type() == ColumnType::Utf8 || reader.type() == ColumnType::LargeUtf8;
  // Strings need validity, offsets and data buffers, while the other types need validity and
  // values; a missing values buffer also leaves the cells unset.
  if (data.buffers.size() < (text ? 3u : 2u) || data.buffers[1] == nullptr) return cells;
  if (text) {
    // An array without any bytes may leave its data buffer out.
    cells.data = data.buffers[2] ? data.buffers[2]->data() : nullptr;
    cells.data_size = data.buffers[2] ? data.buffers[2]->size() : 0;
  }
  cells.type = reader.type();
  cells.values = data.buffers[1]->data();
  // The bitmap is kept only when some cell is null, so a null validity pointer means every cell is
  // valid.
  cells.validity = array->null_count() == 0 ? nullptr : array->null_bitmap_data();
  // Kept apart because the raw buffer pointers start at the buffers' beginning, not at the array's
  // first row.
  cells.offset = array->offset();
  cells.length = array->length();
  return cells;
}

BindTarget BindTarget::of(const Repo& graph, std::span<const std::string> state_keys) {
  return {graph.node_payload().get(), graph.edge_payload().get(), state_keys};
}

Result<BoundColumn> bind_column(ColumnRef column, const BindTarget& target) {
  using C = ColumnRef;
  using B = BoundColumn;
  return std::visit(
      [&](auto&& form) -> Result<BoundColumn> {
        using F = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<F, C::SrcId>) {
          return B{B::SrcId{}};
        } else if constexpr (std::is_same_v<F, C::DestId>) {
          return B{B::DestId{}};
        } else if constexpr (std::is_same_v<F, C::EdgeId>) {
          return B{B::EdgeId{}};
        } else if constexpr (std::is_same_v<F, C::Src>) {
          // Reserved names win over payload columns: src.id is the source node's id even if the
          // node table has an id column.
          if (form.field == "id") return B{B::SrcId{}};
          QV_ASSIGN_OR_RETURN(ColumnReader reader, bind_reader(target.node_payload, form.field));
          RawCells cells = RawCells::of(reader);
          return B{B::Src{std::move(form.field), std::move(reader), cells}};
        } else if constexpr (std::is_same_v<F, C::Dest>) {
          if (form.field == "id") return B{B::DestId{}};
          QV_ASSIGN_OR_RETURN(ColumnReader reader, bind_reader(target.node_payload, form.field));
          RawCells cells = RawCells::of(reader);
          return B{B::Dest{std::move(form.field), std::move(reader), cells}};
        } else if constexpr (std::is_same_v<F, C::Edge>) {
          if (form.field == "id") return B{B::EdgeId{}};
          if (form.field == "src") return B{B::SrcId{}};
          if (form.field == "dest") return B{B::DestId{}};
          QV_ASSIGN_OR_RETURN(ColumnReader reader, bind_reader(target.edge_payload, form.field));
          RawCells cells = RawCells::of(reader);
          return B{B::Edge{std::move(form.field), std::move(reader), cells}};
        } else {
          // Fails to compile if ColumnRef gains a form not handled above.
          static_assert(std::is_same_v<F, C::State>);
          return bind_state(form.field, target.state_keys);
        }
      },
      std::move(column.form));
}

Result<BoundTree> bind_tree(Expr<ColumnRef> expr, const BindTarget& target) {
  return try_map_column(std::move(expr), [&target](ColumnRef&& column) { return bind_column(std::move(column), target); });
}

Result<BoundExpr> bind(Expr<ColumnRef> expr, const BindTarget& target) {
  // A leaf's error returns before BoundExpr is built, so preparation only ever sees fully resolved
  // trees.
  QV_ASSIGN_OR_RETURN(BoundTree tree, bind_tree(std::move(expr), target));
  return BoundExpr(std::move(tree));
}

}  // namespace quorvin::dsl
