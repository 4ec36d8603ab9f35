#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "columns/column_reader.h"
#include "common/result.h"
#include "dsl/eval_context.h"
#include "dsl/expr.h"
#include "value/compare_op.h"
#include "value/value.h"

namespace quorvin::dsl {

// The raw buffers of a Boolean, integer, float, Utf8 or LargeUtf8 payload column, taken
// once at binding so that reading a cell is an index and a bit test (and, for strings,
// a view of the bytes in place). `values` is null for the other column types, whose
// cells go through the reader. The pointers stay valid while the reader beside them
// (which keeps the array alive) lives.
struct RawCells {
  ColumnType type = ColumnType::Boolean;
  const uint8_t* values = nullptr;    // fixed-width values, bits for Boolean, offsets for strings
  const uint8_t* data = nullptr;      // string bytes
  int64_t data_size = 0;
  const uint8_t* validity = nullptr;  // null when no cell is null
  int64_t offset = 0;                 // position of row 0 in `values` and `validity`
  int64_t length = 0;

  // Buffers of a reader's column, or none (values null) for other types.
  static RawCells of(const ColumnReader& reader);
};

// A column leaf resolved against one graph and one kernel's state keys: an id of the
// candidate edge or of its end nodes, a typed reader over a payload column read at one
// of them, a state slot by position, or a state field the kernel does not have (always
// Null). Nothing is looked up by name after binding.
struct BoundColumn {
  struct SrcId {};
  struct DestId {};
  struct EdgeId {};
  struct Src {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
    RawCells cells;
  };
  struct Dest {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
    RawCells cells;
  };
  struct Edge {
    std::string name;  // for messages and debugging only
    ColumnReader reader;
    RawCells cells;
  };
  struct State {
    size_t index;
  };
  struct MissingState {};
  using Form = std::variant<SrcId, DestId, EdgeId, Src, Dest, Edge, State, MissingState>;

  Form form;

  // The column's value for the context's edge. Ids fail with "missing src id",
  // "missing dest id" or "missing edge id" when the graph cannot supply them.
  Result<Value> eval(const EvalContext& ctx) const;
  // `cell op literal` (or `literal op cell` when reversed) straight from a payload cell;
  // ids and state slots answer Declined.
  Result<FastCompare> eval_scalar_literal(const EvalContext& ctx, CompareOp op, const Value& literal,
                                          bool reversed) const;
  // For a payload column read in place (see RawCells): its cells, with the context's row
  // for this column in `row`; null for every other column.
  const RawCells* raw_cells(const EvalContext& ctx, uint32_t& row) const noexcept {
    const RawCells* cells = nullptr;
    if (const Edge* edge = std::get_if<Edge>(&form)) {
      cells = &edge->cells;
      row = ctx.edge_row;
    } else if (const Src* src = std::get_if<Src>(&form)) {
      cells = &src->cells;
      row = ctx.src_row;
    } else if (const Dest* dest = std::get_if<Dest>(&form)) {
      cells = &dest->cells;
      row = ctx.dest_row;
    } else {
      return nullptr;
    }
    return cells->values != nullptr ? cells : nullptr;
  }
};

// The form, e.g. SrcId, Edge("weight") or State(2); for tests and diagnostics.
std::string debug_string(const BoundColumn& column);

// A tree whose leaves are bound: the form binding produces and the walker evaluates.
using BoundTree = Expr<BoundColumn>;

}  // namespace quorvin::dsl
