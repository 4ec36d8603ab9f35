/*
 * Converts payload values to unsigned integers for kernels. Null reads as absent. For example -1
 * fails, 3.0 gives 3, 3.5 fails and 2^64 fails. Each failure has its own message.
 */
#include "traversal/edge_ctx.h"

#include <cmath>
#include <string>

#include <arrow/record_batch.h>

namespace quorvin {

Result<std::optional<uint64_t>> as_u64(Value value) {
  using Kind = Value::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return std::nullopt;
    case Kind::I64:
      if (value.i64_value() < 0) return make_error("cannot read negative value {} as u64", value.i64_value());
      return static_cast<uint64_t>(value.i64_value());
    case Kind::U64:
      return value.u64_value();
    case Kind::F64: {
      const double x = value.f64_value();
      // 2^64 is the first double past the range; every double below it converts exactly.
      if (std::isfinite(x) && x >= 0 && x == std::trunc(x) && x < 18446744073709551616.0) {
        return static_cast<uint64_t>(x);
      }
      return make_error("cannot read f64 {} as u64 without loss", f64_plain_text(x));
    }
    default:
      return make_error("expected an integer value, got {}", value);
  }
}

Result<std::optional<uint64_t>> read_edge_u64(const Repo& graph, PayloadCache& cache, uint32_t edge,
                                              std::string_view column) {
  // The column's reader is looked up through the cache and copied on every call, for every edge
  // read.
  QV_ASSIGN_OR_RETURN(ColumnReader reader,
                      PayloadCache::reader(cache.edge_columns(), *graph.edge_payload(), column));
  QV_ASSIGN_OR_RETURN(Value cell, reader.value(edge));
  return as_u64(std::move(cell));
}

}  // namespace quorvin
