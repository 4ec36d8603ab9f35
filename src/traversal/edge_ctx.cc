#include "traversal/edge_ctx.h"

#include <charconv>
#include <cmath>
#include <string>

#include <arrow/record_batch.h>

namespace quorvin {

namespace {

// The shortest digits that read back as x, in plain notation without an exponent.
std::string plain_decimal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(x);
  return std::string(buffer, end);
}

}  // namespace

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
      return make_error("cannot read f64 {} as u64 without loss", plain_decimal(x));
    }
    default:
      return make_error("expected an integer value, got {}", value);
  }
}

Result<std::optional<uint64_t>> read_edge_u64(const Repo& graph, PayloadCache& cache, uint32_t edge,
                                              std::string_view column) {
  QV_ASSIGN_OR_RETURN(ColumnReader reader,
                      PayloadCache::reader(cache.edge_columns(), *graph.edge_payload(), column));
  QV_ASSIGN_OR_RETURN(Value cell, reader.value(edge));
  return as_u64(std::move(cell));
}

}  // namespace quorvin
