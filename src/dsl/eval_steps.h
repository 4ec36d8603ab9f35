#pragma once

// The interpreter's building blocks, shared by the tree walker (eval.cc) and the
// prepared programs (program.cc). Internal to the evaluator.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "columns/column_view.h"
#include "common/result.h"
#include "dsl/bound_column.h"
#include "dsl/eval_context.h"
#include "dsl/operand.h"
#include "dsl/ops/scalar_kernels.h"

namespace quorvin::dsl::eval_detail {

// Where the evaluation's first error is kept. The steps report failure by returning
// false after recording it here: a bool comes back in a register, where a Status would
// be written to and read back from memory at every level of the tree.
class Failure {
 public:
  bool set(Error error) {
    error_.emplace(std::move(error));
    return false;
  }
  bool set(std::unexpected<Error> error) { return set(std::move(error).error()); }
  Error take() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline const BoundTree& skip_aliases(const BoundTree& expr) noexcept {
  const BoundTree* at = &expr;
  while (const auto* alias = at->get_if<BoundTree::Alias>()) at = &*alias->child;
  return *at;
}

[[gnu::always_inline]] inline bool set_scalar(const Result<scalar::Scalar>& result, Operand& out, Failure& fail) {
  if (!result) return fail.set(result.error());
  switch (result->kind) {
    case Value::Kind::Bool: out.set_bool(result->b); break;
    case Value::Kind::I64: out.set_i64(result->i); break;
    case Value::Kind::U64: out.set_u64(result->u); break;
    case Value::Kind::F64: out.set_f64(result->f); break;
    default: out.set_null(); break;
  }
  return true;
}


template <class T>
T fixed_at(const RawCells& cells, int64_t i) noexcept {
  return reinterpret_cast<const T*>(cells.values)[i];
}

template <class O>
bool load_text(const RawCells& cells, int64_t at, Operand& out, Failure& fail) {
  const O* offsets = reinterpret_cast<const O*>(cells.values);
  const int64_t start = offsets[at];
  const int64_t end = offsets[at + 1];
  if (start < 0 || end < start || end > cells.data_size) return fail.set(corrupt_array_error());
  out.borrow_bytes(std::string_view(reinterpret_cast<const char*>(cells.data) + start, static_cast<size_t>(end - start)));
  return true;
}

// A cell read straight from its buffers; strings stay in place.
[[gnu::always_inline]] inline bool load_raw(const RawCells& cells, uint32_t row, Operand& out, Failure& fail) {
  if (row >= cells.length) return fail.set(internal_error("column row out of range"));
  const int64_t at = cells.offset + row;
  if (bitmap_null(cells.validity, at)) {
    out.set_null();
    return true;
  }
  switch (cells.type) {
    case ColumnType::Boolean: out.set_bool(bitmap_bit(cells.values, at)); break;
    case ColumnType::Int8: out.set_i64(fixed_at<int8_t>(cells, at)); break;
    case ColumnType::Int16: out.set_i64(fixed_at<int16_t>(cells, at)); break;
    case ColumnType::Int32: out.set_i64(fixed_at<int32_t>(cells, at)); break;
    case ColumnType::Int64: out.set_i64(fixed_at<int64_t>(cells, at)); break;
    case ColumnType::UInt8: out.set_u64(fixed_at<uint8_t>(cells, at)); break;
    case ColumnType::UInt16: out.set_u64(fixed_at<uint16_t>(cells, at)); break;
    case ColumnType::UInt32: out.set_u64(fixed_at<uint32_t>(cells, at)); break;
    case ColumnType::UInt64: out.set_u64(fixed_at<uint64_t>(cells, at)); break;
    case ColumnType::Float32: out.set_f64(fixed_at<float>(cells, at)); break;
    case ColumnType::Float64: out.set_f64(fixed_at<double>(cells, at)); break;
    case ColumnType::Utf8: return load_text<int32_t>(cells, at, out, fail);
    case ColumnType::LargeUtf8: return load_text<int64_t>(cells, at, out, fail);
    default: return fail.set(internal_error("column is not read in place"));
  }
  return true;
}

// The value of a subtree, into `out`.
bool load(const BoundTree& expr, const EvalContext& ctx, Operand& out, Failure& fail);
// A column leaf's value, into `out`.
bool load_column(const BoundColumn& column, const EvalContext& ctx, Operand& out, Failure& fail);
// Null counts as false for And, Or, Ternary and visit/stop conditions; anything but a
// Bool or Null fails with "expected boolean expression, got {}".
bool condition(const Operand& v, bool& taken, Failure& fail);
// `cell op literal` (or `literal op cell` when reversed) for a cell read in place.
bool compare_raw(const RawCells& cells, uint32_t row, CompareOp op, const Value& literal, bool reversed,
                 Operand& out, Failure& fail);

}  // namespace quorvin::dsl::eval_detail
