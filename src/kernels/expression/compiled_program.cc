#include "kernels/expression/compiled_program.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "columns/bitmap.h"
#include "columns/column_view.h"
#include "common/format.h"
#include "dsl/ops/scalar_eval.h"
#include "dsl/ops/scalar_kernels.h"
#include "graph/identity.h"
#include "graph/repo.h"
#include "value/compare_op.h"
#include "value/int128.h"

namespace quorvin::dsl::compiled {

using Kind = Value::Kind;
using E = BoundTree;

Value Reg::to_value() const {
  switch (k) {
    case Kind::Bool: return Value::boolean(bool_value());
    case Kind::I64: return Value::i64(i64_value());
    case Kind::U64: return Value::u64(bits);
    case Kind::F64: return Value::f64(f64_value());
    case Kind::Str: return Value::str(str_value());
    default: return Value();
  }
}

namespace {

// The instruction after `in`, run as the caller's last act.
[[gnu::always_inline]] inline Outcome next(const Instr& in, Frame& f) {
  const Instr& n = (&in)[1];
  return n.fn(n, f);
}
[[gnu::always_inline]] inline Outcome go_to(uint32_t target, Frame& f) {
  const Instr& n = f.code[target];
  return n.fn(n, f);
}

// Where a binary operator finds an operand: a register, the instruction's constant, or
// a slot of the parent state read in place (no load of its own).
enum class Src : uint8_t { kReg, kConst, kState };

[[gnu::cold, gnu::noinline]] Outcome fail(Frame& f, Error error) {
  f.failure = new Error(std::move(error));
  return Outcome::kFailed;
}

// Failures build their errors out of line, so a handler's fast path needs no frame.
[[gnu::cold, gnu::noinline]] bool fail_not_boolean(const Reg& v, Frame& f) {
  fail(f, scalar::expected_boolean(v.to_value()).error());
  return false;
}
[[gnu::cold, gnu::noinline]] Outcome fail_incomparable(Frame& f) { return fail(f, cannot_compare().error()); }
[[gnu::cold, gnu::noinline]] Outcome fail_corrupt(Frame& f) { return fail(f, corrupt_array_error().error()); }

// The interpreter's reading of a condition: Bool(b) is b, Null is false, anything else
// fails with "expected boolean expression, got {}".
[[gnu::always_inline]] inline bool condition(const Reg& v, bool& taken, Frame& f) {
  if (v.k == Kind::Bool) {
    taken = v.bits != 0;
    return true;
  }
  if (v.k == Kind::Null) {
    taken = false;
    return true;
  }
  return fail_not_boolean(v, f);
}

[[gnu::always_inline]] inline bool set_scalar(const Result<scalar::Scalar>& result, Reg& out, Frame& f) {
  if (!result) {
    fail(f, result.error());
    return false;
  }
  switch (result->kind) {
    case Kind::Bool: out.set(Kind::Bool, result->b ? 1 : 0); break;
    case Kind::I64: out.set(Kind::I64, static_cast<uint64_t>(result->i)); break;
    case Kind::U64: out.set(Kind::U64, result->u); break;
    case Kind::F64: out.set(Kind::F64, std::bit_cast<uint64_t>(result->f)); break;
    default: out.set(Kind::Null, 0); break;
  }
  return true;
}

template <Src S>
[[gnu::always_inline]] inline Reg operand(const Instr& in, const Frame& f, uint32_t at) {
  if constexpr (S == Src::kConst) {
    return in.k;
  } else if constexpr (S == Src::kState) {
    Reg v;
    v.bits = f.old_bits[at];
    v.text = nullptr;
    v.k = f.old_kinds[at];
    return v;
  } else {
    return f.r[at];
  }
}

// ---------------------------------------------------------------- loads

Outcome load_const(const Instr& in, Frame& f) {
  f.r[in.dst] = in.k;
  return next(in, f);
}

Outcome load_state(const Instr& in, Frame& f) {
  f.r[in.dst].set(f.old_kinds[in.b], f.old_bits[in.b]);
  return next(in, f);
}

template <class T>
T fixed(const RawCells& cells, int64_t at) noexcept {
  T x;
  std::memcpy(&x, cells.values + at * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return x;
}

// A payload cell straight from its buffers, as the interpreter's in-place read gives it:
// every signed width as I64, unsigned as U64, Float32 widened to F64, strings borrowed
// after their offsets are checked against the data buffer.
template <ColumnType T, bool Nullable>
Outcome load_cell(const Instr& in, Frame& f) {
  const RawCells& c = in.cells;
  const int64_t at = c.offset + f.rows[in.b];
  Reg& out = f.r[in.dst];
  if constexpr (Nullable) {
    if (!bitmap_bit(c.validity, at)) {
      out.set(Kind::Null, 0);
      return next(in, f);
    }
  }
  if constexpr (T == ColumnType::Boolean) {
    out.set(Kind::Bool, bitmap_bit(c.values, at) ? 1 : 0);
  } else if constexpr (T == ColumnType::Int8) {
    out.set(Kind::I64, static_cast<uint64_t>(static_cast<int64_t>(fixed<int8_t>(c, at))));
  } else if constexpr (T == ColumnType::Int16) {
    out.set(Kind::I64, static_cast<uint64_t>(static_cast<int64_t>(fixed<int16_t>(c, at))));
  } else if constexpr (T == ColumnType::Int32) {
    out.set(Kind::I64, static_cast<uint64_t>(static_cast<int64_t>(fixed<int32_t>(c, at))));
  } else if constexpr (T == ColumnType::Int64) {
    out.set(Kind::I64, static_cast<uint64_t>(fixed<int64_t>(c, at)));
  } else if constexpr (T == ColumnType::UInt8) {
    out.set(Kind::U64, fixed<uint8_t>(c, at));
  } else if constexpr (T == ColumnType::UInt16) {
    out.set(Kind::U64, fixed<uint16_t>(c, at));
  } else if constexpr (T == ColumnType::UInt32) {
    out.set(Kind::U64, fixed<uint32_t>(c, at));
  } else if constexpr (T == ColumnType::UInt64) {
    out.set(Kind::U64, fixed<uint64_t>(c, at));
  } else if constexpr (T == ColumnType::Float32) {
    out.set(Kind::F64, std::bit_cast<uint64_t>(static_cast<double>(fixed<float>(c, at))));
  } else if constexpr (T == ColumnType::Float64) {
    out.set(Kind::F64, fixed<uint64_t>(c, at));
  } else {
    using O = std::conditional_t<T == ColumnType::Utf8, int32_t, int64_t>;
    const int64_t start = fixed<O>(c, at);
    const int64_t end = fixed<O>(c, at + 1);
    if (start < 0 || end < start || end > c.data_size) return fail_corrupt(f);
    out.set(Kind::Str, static_cast<uint64_t>(end - start));
    out.text = reinterpret_cast<const char*>(c.data) + start;
  }
  return next(in, f);
}

template <ColumnType T>
Handler cell_loader(bool nullable) {
  return nullable ? &load_cell<T, true> : &load_cell<T, false>;
}

Handler cell_loader(ColumnType type, bool nullable) {
  switch (type) {
    case ColumnType::Boolean: return cell_loader<ColumnType::Boolean>(nullable);
    case ColumnType::Int8: return cell_loader<ColumnType::Int8>(nullable);
    case ColumnType::Int16: return cell_loader<ColumnType::Int16>(nullable);
    case ColumnType::Int32: return cell_loader<ColumnType::Int32>(nullable);
    case ColumnType::Int64: return cell_loader<ColumnType::Int64>(nullable);
    case ColumnType::UInt8: return cell_loader<ColumnType::UInt8>(nullable);
    case ColumnType::UInt16: return cell_loader<ColumnType::UInt16>(nullable);
    case ColumnType::UInt32: return cell_loader<ColumnType::UInt32>(nullable);
    case ColumnType::UInt64: return cell_loader<ColumnType::UInt64>(nullable);
    case ColumnType::Float32: return cell_loader<ColumnType::Float32>(nullable);
    case ColumnType::Float64: return cell_loader<ColumnType::Float64>(nullable);
    case ColumnType::Utf8: return cell_loader<ColumnType::Utf8>(nullable);
    case ColumnType::LargeUtf8: return cell_loader<ColumnType::LargeUtf8>(nullable);
    default: return nullptr;
  }
}

// The external id of the source (0), destination (1) or edge (2): U64 or a Str borrowed
// from the graph's id storage.
template <int Row>
Outcome load_id(const Instr& in, Frame& f) {
  const std::optional<GraphId> id =
      Row == 2 ? f.graph->external_edge(f.rows[2]) : f.graph->external_node(f.rows[Row]);
  if (!id) return fail(f, make_error(Row == 0 ? "missing src id" : Row == 1 ? "missing dest id" : "missing edge id").error());
  Reg& out = f.r[in.dst];
  if (id->is_int()) {
    out.set(Kind::U64, id->int_value());
  } else {
    const std::string_view text = id->text_value();
    out.set(Kind::Str, text.size());
    out.text = text.data();
  }
  return next(in, f);
}

// ---------------------------------------------------------------- operators

// What follows a comparison: the next instruction, or (fused with the test of a visit or
// stop expression whose value it is) the decision about the edge.
enum class Then : uint8_t { kNext, kVisit, kStop };

template <Then T>
[[gnu::always_inline]] inline Outcome decide(const Instr& in, Frame& f, bool taken) {
  if constexpr (T == Then::kNext) {
    return next(in, f);
  } else if constexpr (T == Then::kVisit) {
    return taken ? next(in, f) : Outcome::kReject;
  } else {
    return taken ? Outcome::kStop : Outcome::kContinue;
  }
}

template <Then T>
[[gnu::always_inline]] inline Outcome finish(const Instr& in, Frame& f, const Reg& out) {
  if constexpr (T == Then::kNext) {
    return next(in, f);
  } else {
    bool taken = false;
    if (!condition(out, taken, f)) return Outcome::kFailed;
    return decide<T>(in, f, taken);
  }
}

// A numeric operand as a double: a constant's was converted when the program was built.
template <Src S>
[[gnu::always_inline]] inline double as_f64(const Instr& in, const Reg& v) {
  if constexpr (S == Src::kConst) {
    return in.kd;
  } else {
    return v.numeric_as_f64();
  }
}

// Any pair of kinds, by the operator's whole rule; kept out of the fast path's frame.
template <ScalarOp Op, Src A, Src B, Then T>
[[gnu::noinline]] Outcome binary_general(const Instr& in, Frame& f) {
  Reg& out = f.r[in.dst];
  if (!set_scalar(scalar::binary(Op, operand<A>(in, f, in.a), operand<B>(in, f, in.b)), out, f)) {
    return Outcome::kFailed;
  }
  return finish<T>(in, f, out);
}

template <ScalarOp Op, Src A, Src B, Then T>
Outcome binary(const Instr& in, Frame& f) {
  const Reg a = operand<A>(in, f, in.a);
  const Reg b = operand<B>(in, f, in.b);
  Reg& out = f.r[in.dst];
  // Two numbers take the short way through the same rules: doubles for comparisons (a
  // NaN failing any ordering), exact 128-bit integers for integer arithmetic.
  if constexpr (is_comparison(Op)) {
    if (a.is_numeric() && b.is_numeric()) {
      constexpr CompareOp kOp = comparison_of(Op);
      const double x = as_f64<A>(in, a);
      const double y = as_f64<B>(in, b);
      if (numbers_incomparable<kOp>(x, y)) return fail_incomparable(f);
      const bool taken = compare_numbers<kOp>(x, y);
      out.set(Kind::Bool, taken ? 1 : 0);
      return decide<T>(in, f, taken);
    }
    if constexpr (Op == ScalarOp::Eq || Op == ScalarOp::NotEq) {
      if (a.k == Kind::Str && b.k == Kind::Str) {
        const bool taken = (a.str_value() == b.str_value()) == (Op == ScalarOp::Eq);
        out.set(Kind::Bool, taken ? 1 : 0);
        return decide<T>(in, f, taken);
      }
    }
  } else if constexpr (Op == ScalarOp::Plus || Op == ScalarOp::Minus || Op == ScalarOp::Multiply) {
    if (a.is_integer() && b.is_integer()) {
      const scalar::Scalar r = scalar::Scalar::integer(scalar::integer_op<Op>(scalar::widen(a), scalar::widen(b)));
      out.set(r.kind, r.kind == Kind::I64 ? static_cast<uint64_t>(r.i) : r.u);
      return next(in, f);
    }
  }
  return binary_general<Op, A, B, T>(in, f);
}

template <ScalarOp Op, Src A, Then T>
Handler binary_for(Src b) {
  switch (b) {
    case Src::kConst: return &binary<Op, A, Src::kConst, T>;
    case Src::kState: return &binary<Op, A, Src::kState, T>;
    default: return &binary<Op, A, Src::kReg, T>;
  }
}

// At most one operand is a constant.
template <ScalarOp Op, Then T>
Handler binary_for(Src a, Src b) {
  switch (a) {
    case Src::kConst: return b == Src::kState ? &binary<Op, Src::kConst, Src::kState, T>
                                              : &binary<Op, Src::kConst, Src::kReg, T>;
    case Src::kState: return binary_for<Op, Src::kState, T>(b);
    default: return binary_for<Op, Src::kReg, T>(b);
  }
}

template <ScalarOp Op>
Handler compare_for(Src a, Src b, Then then) {
  switch (then) {
    case Then::kVisit: return binary_for<Op, Then::kVisit>(a, b);
    case Then::kStop: return binary_for<Op, Then::kStop>(a, b);
    default: return binary_for<Op, Then::kNext>(a, b);
  }
}

// Comparisons come in three forms (see Then); the other operators only in the first.
Handler binary_for(ScalarOp op, Src a, Src b, Then then = Then::kNext) {
  switch (op) {
    case ScalarOp::Eq: return compare_for<ScalarOp::Eq>(a, b, then);
    case ScalarOp::NotEq: return compare_for<ScalarOp::NotEq>(a, b, then);
    case ScalarOp::Lt: return compare_for<ScalarOp::Lt>(a, b, then);
    case ScalarOp::LtEq: return compare_for<ScalarOp::LtEq>(a, b, then);
    case ScalarOp::Gt: return compare_for<ScalarOp::Gt>(a, b, then);
    case ScalarOp::GtEq: return compare_for<ScalarOp::GtEq>(a, b, then);
    default: break;
  }
  if (then != Then::kNext) return nullptr;
  switch (op) {
    case ScalarOp::Plus: return binary_for<ScalarOp::Plus, Then::kNext>(a, b);
    case ScalarOp::Minus: return binary_for<ScalarOp::Minus, Then::kNext>(a, b);
    case ScalarOp::Multiply: return binary_for<ScalarOp::Multiply, Then::kNext>(a, b);
    case ScalarOp::Divide: return binary_for<ScalarOp::Divide, Then::kNext>(a, b);
    case ScalarOp::Modulus: return binary_for<ScalarOp::Modulus, Then::kNext>(a, b);
    case ScalarOp::BitAnd: return binary_for<ScalarOp::BitAnd, Then::kNext>(a, b);
    case ScalarOp::BitOr: return binary_for<ScalarOp::BitOr, Then::kNext>(a, b);
    case ScalarOp::BitXor: return binary_for<ScalarOp::BitXor, Then::kNext>(a, b);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- typed operators

// Operands whose kinds type inference pinned down take these instead of `binary`: the
// same bits and kinds come out, without the tests for kinds that cannot occur.

// An operand known to be I64 or U64 (never Null), widened by its kind.
[[gnu::always_inline]] inline Int128 widen_known(const Reg& v) {
  const uint64_t high = v.k == Kind::I64 ? static_cast<uint64_t>(static_cast<int64_t>(v.bits) >> 63) : 0;
  return static_cast<Int128>((static_cast<UInt128>(high) << 64) | v.bits);
}

// An integer result in a register: its low 64 bits, its kind by the sign of the 128-bit
// value (scalar::Scalar::integer's rule).
[[gnu::always_inline]] inline void set_integer(Reg& out, Int128 r) {
  out.set(r < 0 ? Kind::I64 : Kind::U64, static_cast<uint64_t>(static_cast<UInt128>(r)));
}

// Plus, Minus or Multiply of two integers, kind by the sign of the 128-bit result.
template <ScalarOp Op, Src A, Src B>
Outcome int_arith(const Instr& in, Frame& f) {
  set_integer(f.r[in.dst], scalar::integer_op<Op>(widen_known(operand<A>(in, f, in.a)),
                                                  widen_known(operand<B>(in, f, in.b))));
  return next(in, f);
}

template <ScalarOp Op, Src A>
Handler int_arith_for(Src b) {
  switch (b) {
    case Src::kConst: return &int_arith<Op, A, Src::kConst>;
    case Src::kState: return &int_arith<Op, A, Src::kState>;
    default: return &int_arith<Op, A, Src::kReg>;
  }
}

template <ScalarOp Op>
Handler int_arith_for(Src a, Src b) {
  switch (a) {
    case Src::kConst: return b == Src::kState ? &int_arith<Op, Src::kConst, Src::kState>
                                              : &int_arith<Op, Src::kConst, Src::kReg>;
    case Src::kState: return int_arith_for<Op, Src::kState>(b);
    default: return int_arith_for<Op, Src::kReg>(b);
  }
}

Handler int_arith_for(ScalarOp op, Src a, Src b) {
  switch (op) {
    case ScalarOp::Plus: return int_arith_for<ScalarOp::Plus>(a, b);
    case ScalarOp::Minus: return int_arith_for<ScalarOp::Minus>(a, b);
    case ScalarOp::Multiply: return int_arith_for<ScalarOp::Multiply>(a, b);
    default: return nullptr;
  }
}

// An integer payload cell without nulls, widened as its column type says.
template <ColumnType C>
[[gnu::always_inline]] inline Int128 integer_cell(const RawCells& c, int64_t at) {
  if constexpr (C == ColumnType::Int8) return fixed<int8_t>(c, at);
  else if constexpr (C == ColumnType::Int16) return fixed<int16_t>(c, at);
  else if constexpr (C == ColumnType::Int32) return fixed<int32_t>(c, at);
  else if constexpr (C == ColumnType::Int64) return fixed<int64_t>(c, at);
  else if constexpr (C == ColumnType::UInt8) return fixed<uint8_t>(c, at);
  else if constexpr (C == ColumnType::UInt16) return fixed<uint16_t>(c, at);
  else if constexpr (C == ColumnType::UInt32) return fixed<uint32_t>(c, at);
  else return fixed<uint64_t>(c, at);
}

// int_arith with the right operand read from its cell in place: one instruction for the
// likes of `state.cost + edge.w`. Row `b` of the cells.
template <ScalarOp Op, Src A, ColumnType C>
[[gnu::always_inline]] inline Int128 cell_arith_into(const Instr& in, Frame& f) {
  const Int128 y = integer_cell<C>(in.cells, in.cells.offset + f.rows[in.b]);
  const Int128 r = scalar::integer_op<Op>(widen_known(operand<A>(in, f, in.a)), y);
  set_integer(f.r[in.dst], r);
  return r;
}

template <ScalarOp Op, Src A, ColumnType C>
Outcome int_cell_arith(const Instr& in, Frame& f) {
  cell_arith_into<Op, A, C>(in, f);
  return next(in, f);
}

template <ScalarOp Op, Src A>
Handler int_cell_arith_for(ColumnType c) {
  switch (c) {
    case ColumnType::Int8: return &int_cell_arith<Op, A, ColumnType::Int8>;
    case ColumnType::Int16: return &int_cell_arith<Op, A, ColumnType::Int16>;
    case ColumnType::Int32: return &int_cell_arith<Op, A, ColumnType::Int32>;
    case ColumnType::Int64: return &int_cell_arith<Op, A, ColumnType::Int64>;
    case ColumnType::UInt8: return &int_cell_arith<Op, A, ColumnType::UInt8>;
    case ColumnType::UInt16: return &int_cell_arith<Op, A, ColumnType::UInt16>;
    case ColumnType::UInt32: return &int_cell_arith<Op, A, ColumnType::UInt32>;
    case ColumnType::UInt64: return &int_cell_arith<Op, A, ColumnType::UInt64>;
    default: return nullptr;
  }
}

template <ScalarOp Op>
Handler int_cell_arith_for(Src a, ColumnType c) {
  switch (a) {
    case Src::kConst: return int_cell_arith_for<Op, Src::kConst>(c);
    case Src::kState: return int_cell_arith_for<Op, Src::kState>(c);
    default: return int_cell_arith_for<Op, Src::kReg>(c);
  }
}

Handler int_cell_arith_for(ScalarOp op, Src a, ColumnType c) {
  switch (op) {
    case ScalarOp::Plus: return int_cell_arith_for<ScalarOp::Plus>(a, c);
    case ScalarOp::Minus: return int_cell_arith_for<ScalarOp::Minus>(a, c);
    default: return nullptr;
  }
}

// int_cell_arith followed by a comparison of its result with a small integer constant
// (see int_compare), as one instruction: both registers are written as the two would.
template <ScalarOp Op, Src A, ColumnType C, Then T>
Outcome int_cell_arith_test(const Instr& in, Frame& f) {
  const Int128 r = cell_arith_into<Op, A, C>(in, f);
  // One unsigned comparison tests both bounds: below `lo` wraps to above the span.
  const bool taken = (static_cast<UInt128>(r - in.lo) <= in.span) != in.negate;
  f.r[in.target].set(Kind::Bool, taken ? 1 : 0);
  return decide<T>(in, f, taken);
}

template <ScalarOp Op, Src A, Then T>
Handler int_cell_arith_test_for(ColumnType c) {
  switch (c) {
    case ColumnType::Int8: return &int_cell_arith_test<Op, A, ColumnType::Int8, T>;
    case ColumnType::Int16: return &int_cell_arith_test<Op, A, ColumnType::Int16, T>;
    case ColumnType::Int32: return &int_cell_arith_test<Op, A, ColumnType::Int32, T>;
    case ColumnType::Int64: return &int_cell_arith_test<Op, A, ColumnType::Int64, T>;
    case ColumnType::UInt8: return &int_cell_arith_test<Op, A, ColumnType::UInt8, T>;
    case ColumnType::UInt16: return &int_cell_arith_test<Op, A, ColumnType::UInt16, T>;
    case ColumnType::UInt32: return &int_cell_arith_test<Op, A, ColumnType::UInt32, T>;
    case ColumnType::UInt64: return &int_cell_arith_test<Op, A, ColumnType::UInt64, T>;
    default: return nullptr;
  }
}

template <ScalarOp Op, Then T>
Handler int_cell_arith_test_for(Src a, ColumnType c) {
  return a == Src::kState ? int_cell_arith_test_for<Op, Src::kState, T>(c) : int_cell_arith_test_for<Op, Src::kReg, T>(c);
}

template <Then T>
Handler int_cell_arith_test_for(ScalarOp op, Src a, ColumnType c) {
  switch (op) {
    case ScalarOp::Plus: return int_cell_arith_test_for<ScalarOp::Plus, T>(a, c);
    case ScalarOp::Minus: return int_cell_arith_test_for<ScalarOp::Minus, T>(a, c);
    default: return nullptr;
  }
}

Handler int_cell_arith_test_for(ScalarOp op, Src a, ColumnType c, Then then) {
  switch (then) {
    case Then::kVisit: return int_cell_arith_test_for<Then::kVisit>(op, a, c);
    case Then::kStop: return int_cell_arith_test_for<Then::kStop>(op, a, c);
    default: return int_cell_arith_test_for<Then::kNext>(op, a, c);
  }
}

// A comparison with a small integer constant k as the range test of
// int_cell_arith_test: `x <= k` is [none, k], `x < k` is [none, k - 1], `x > k` and
// `x >= k` negate those, `x == k` is [k, k] and `x != k` its negation. A sum or
// difference of two 64-bit integers lies within (-2^65, 2^65), so `none` = -2^66 is
// below every one.
void set_range(Instr& in, ScalarOp op, int64_t k) {
  const Int128 none = -(static_cast<Int128>(1) << 66);
  Int128 lo = k;
  Int128 hi = k;
  switch (op) {
    case ScalarOp::LtEq: lo = none, in.negate = false; break;
    case ScalarOp::Lt: lo = none, hi = k - 1, in.negate = false; break;
    case ScalarOp::Gt: lo = none, in.negate = true; break;
    case ScalarOp::GtEq: lo = none, hi = k - 1, in.negate = true; break;
    case ScalarOp::Eq: in.negate = false; break;
    default: in.negate = true; break;
  }
  in.lo = lo;
  in.span = static_cast<UInt128>(hi - lo);
}

// The integer ID of a graph whose IDs are its row numbers.
template <int Row>
Outcome load_row_id(const Instr& in, Frame& f) {
  f.r[in.dst].set(Kind::U64, f.rows[Row]);
  return next(in, f);
}

// An integer against an integer constant of magnitude below 2^53. The rules compare
// numbers as doubles, and rounding to a double keeps every order and every inequality
// with such a constant (an integer that rounds to it is it), so exact integers decide
// the same; neither side can be NaN or Null, so nothing fails. The register is always
// on the left: a constant written first flips the operator.
template <ScalarOp Op, Src A, Then T>
Outcome int_compare(const Instr& in, Frame& f) {
  const Int128 x = widen_known(operand<A>(in, f, in.a));
  // Below 2^53 in magnitude, the constant's bits read as an int64 whatever its kind.
  const Int128 y = in.k.i64_value();
  bool taken;
  if constexpr (Op == ScalarOp::Eq) taken = x == y;
  else if constexpr (Op == ScalarOp::NotEq) taken = x != y;
  else if constexpr (Op == ScalarOp::Lt) taken = x < y;
  else if constexpr (Op == ScalarOp::LtEq) taken = x <= y;
  else if constexpr (Op == ScalarOp::Gt) taken = x > y;
  else taken = x >= y;
  f.r[in.dst].set(Kind::Bool, taken ? 1 : 0);
  return decide<T>(in, f, taken);
}

template <ScalarOp Op, Then T>
Handler int_compare_for(Src a) {
  return a == Src::kState ? &int_compare<Op, Src::kState, T> : &int_compare<Op, Src::kReg, T>;
}

template <Then T>
Handler int_compare_for(ScalarOp op, Src a) {
  switch (op) {
    case ScalarOp::Eq: return int_compare_for<ScalarOp::Eq, T>(a);
    case ScalarOp::NotEq: return int_compare_for<ScalarOp::NotEq, T>(a);
    case ScalarOp::Lt: return int_compare_for<ScalarOp::Lt, T>(a);
    case ScalarOp::LtEq: return int_compare_for<ScalarOp::LtEq, T>(a);
    case ScalarOp::Gt: return int_compare_for<ScalarOp::Gt, T>(a);
    case ScalarOp::GtEq: return int_compare_for<ScalarOp::GtEq, T>(a);
    default: return nullptr;
  }
}

Handler int_compare_for(ScalarOp op, Src a, Then then) {
  switch (then) {
    case Then::kVisit: return int_compare_for<Then::kVisit>(op, a);
    case Then::kStop: return int_compare_for<Then::kStop>(op, a);
    default: return int_compare_for<Then::kNext>(op, a);
  }
}

// `a op k` is `k op' a`.
ScalarOp mirrored(ScalarOp op) {
  switch (op) {
    case ScalarOp::Lt: return ScalarOp::Gt;
    case ScalarOp::LtEq: return ScalarOp::GtEq;
    case ScalarOp::Gt: return ScalarOp::Lt;
    case ScalarOp::GtEq: return ScalarOp::LtEq;
    default: return op;
  }
}

[[gnu::always_inline]] inline bool same_text(const char* text, uint64_t size, const Reg& k) {
  return size == k.bits && (size == 0 || std::memcmp(text, k.text, size) == 0);
}

// A string, or Null where `Nullable`, equal (or not) to a string constant: Null equals
// no string.
template <bool IsEq, bool Nullable, Then T>
Outcome str_equal(const Instr& in, Frame& f) {
  const Reg& a = f.r[in.a];
  bool same;
  if constexpr (Nullable) {
    same = a.k == Kind::Str && same_text(a.text, a.bits, in.k);
  } else {
    same = same_text(a.text, a.bits, in.k);
  }
  const bool taken = same == IsEq;
  f.r[in.dst].set(Kind::Bool, taken ? 1 : 0);
  return decide<T>(in, f, taken);
}

// The same against a string payload column without nulls, its cell read in place (the
// read `load_cell` would do, offsets checked the same way).
template <ColumnType C, bool IsEq, Then T>
Outcome str_cell_equal(const Instr& in, Frame& f) {
  using O = std::conditional_t<C == ColumnType::Utf8, int32_t, int64_t>;
  const RawCells& c = in.cells;
  const int64_t at = c.offset + f.rows[in.b];
  const int64_t start = fixed<O>(c, at);
  const int64_t end = fixed<O>(c, at + 1);
  if (start < 0 || end < start || end > c.data_size) return fail_corrupt(f);
  const bool same = same_text(reinterpret_cast<const char*>(c.data) + start, static_cast<uint64_t>(end - start), in.k);
  const bool taken = same == IsEq;
  f.r[in.dst].set(Kind::Bool, taken ? 1 : 0);
  return decide<T>(in, f, taken);
}

template <bool IsEq, Then T>
Handler str_equal_for(bool nullable, std::optional<ColumnType> cell) {
  if (cell == ColumnType::Utf8) return &str_cell_equal<ColumnType::Utf8, IsEq, T>;
  if (cell == ColumnType::LargeUtf8) return &str_cell_equal<ColumnType::LargeUtf8, IsEq, T>;
  return nullable ? &str_equal<IsEq, true, T> : &str_equal<IsEq, false, T>;
}

template <Then T>
Handler str_equal_for(ScalarOp op, bool nullable, std::optional<ColumnType> cell) {
  return op == ScalarOp::Eq ? str_equal_for<true, T>(nullable, cell) : str_equal_for<false, T>(nullable, cell);
}

Handler str_equal_for(ScalarOp op, bool nullable, std::optional<ColumnType> cell, Then then) {
  switch (then) {
    case Then::kVisit: return str_equal_for<Then::kVisit>(op, nullable, cell);
    case Then::kStop: return str_equal_for<Then::kStop>(op, nullable, cell);
    default: return str_equal_for<Then::kNext>(op, nullable, cell);
  }
}

Value debug_value(const Reg& r) { return r.to_value(); }

template <ScalarOp Op>
Outcome unary(const Instr& in, Frame& f) {
  const Reg& a = f.r[in.a];
  Reg& out = f.r[in.dst];
  if constexpr (Op == ScalarOp::IsNull) {
    out.set(Kind::Bool, a.is_null() ? 1 : 0);
    return next(in, f);
  } else if constexpr (Op == ScalarOp::IsNotNull) {
    out.set(Kind::Bool, a.is_null() ? 0 : 1);
    return next(in, f);
  } else {
    if (!set_scalar(scalar::unary(Op, a, debug_value), out, f)) return Outcome::kFailed;
    return next(in, f);
  }
}

Handler unary_for(ScalarOp op) {
  switch (op) {
    case ScalarOp::Not: return &unary<ScalarOp::Not>;
    case ScalarOp::IsNull: return &unary<ScalarOp::IsNull>;
    case ScalarOp::IsNotNull: return &unary<ScalarOp::IsNotNull>;
    case ScalarOp::CastBool: return &unary<ScalarOp::CastBool>;
    case ScalarOp::CastI64: return &unary<ScalarOp::CastI64>;
    case ScalarOp::CastU64: return &unary<ScalarOp::CastU64>;
    case ScalarOp::CastF64: return &unary<ScalarOp::CastF64>;
    default: return nullptr;
  }
}

// MaskIfAny over registers a (value), b (mask) and target (then), all evaluated before.
Outcome mask_if_any(const Instr& in, Frame& f) {
  const Result<bool> hits = scalar::mask_hits(f.r[in.a], f.r[in.b]);
  if (!hits) return fail(f, hits.error());
  if (*hits) {
    f.r[in.dst] = f.r[in.target];
  } else {
    f.r[in.dst].set(Kind::U64, 0);
  }
  return next(in, f);
}

// And stops at false, Or at true, with the deciding value as the result; otherwise the
// right side runs next.
template <bool IsAnd>
Outcome logic_left(const Instr& in, Frame& f) {
  bool left = false;
  if (!condition(f.r[in.a], left, f)) return Outcome::kFailed;
  if (IsAnd ? !left : left) {
    f.r[in.dst].set(Kind::Bool, left ? 1 : 0);
    return go_to(in.target, f);
  }
  return next(in, f);
}

Outcome bool_of(const Instr& in, Frame& f) {
  bool taken = false;
  if (!condition(f.r[in.a], taken, f)) return Outcome::kFailed;
  f.r[in.dst].set(Kind::Bool, taken ? 1 : 0);
  return next(in, f);
}

// A Ternary's predicate: the truthy branch follows, the falsy one starts at target.
Outcome branch(const Instr& in, Frame& f) {
  bool taken = false;
  if (!condition(f.r[in.a], taken, f)) return Outcome::kFailed;
  return taken ? next(in, f) : go_to(in.target, f);
}

Outcome jump(const Instr& in, Frame& f) { return go_to(in.target, f); }

Outcome move(const Instr& in, Frame& f) {
  f.r[in.dst] = f.r[in.a];
  return next(in, f);
}

Outcome visit_test(const Instr& in, Frame& f) {
  bool taken = false;
  if (!condition(f.r[in.a], taken, f)) return Outcome::kFailed;
  return taken ? next(in, f) : Outcome::kReject;
}

Outcome store(const Instr& in, Frame& f) {
  const Reg& v = f.r[in.a];
  // Type inference keeps strings out of state slots; a slot holds no borrowed bytes.
  if (v.k >= Kind::Str) return fail(f, internal_error("compiled state slot holds a scalar").error());
  f.new_bits[in.b] = v.bits;
  f.new_kinds[in.b] = v.k;
  return next(in, f);
}

// A value whose type leaves out strings, lists and structs.
Outcome store_scalar(const Instr& in, Frame& f) {
  const Reg& v = f.r[in.a];
  f.new_bits[in.b] = v.bits;
  f.new_kinds[in.b] = v.k;
  return next(in, f);
}

Outcome stop_test(const Instr& in, Frame& f) {
  bool taken = false;
  if (!condition(f.r[in.a], taken, f)) return Outcome::kFailed;
  return taken ? Outcome::kStop : Outcome::kContinue;
}

// An instruction with its handler and operands; the rest is filled where needed.
Instr instr(Handler fn, uint32_t dst = 0, uint32_t a = 0, uint32_t b = 0, uint32_t target = 0) {
  Instr in;
  in.fn = fn;
  in.dst = dst;
  in.a = a;
  in.b = b;
  in.target = target;
  return in;
}

// ---------------------------------------------------------------- types

// The kinds a value may have, one bit per Value::Kind.
using Type = uint8_t;
constexpr Type bit(Kind k) { return static_cast<Type>(1u << static_cast<unsigned>(k)); }
constexpr Type kNull = bit(Kind::Null);
constexpr Type kBool = bit(Kind::Bool);
constexpr Type kInt = bit(Kind::I64) | bit(Kind::U64);
constexpr Type kF64 = bit(Kind::F64);
constexpr Type kStr = bit(Kind::Str);
constexpr Type kScalarState = kNull | kBool | kInt | kF64;

Type column_type(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean: return kBool;
    case ColumnType::Int8:
    case ColumnType::Int16:
    case ColumnType::Int32:
    case ColumnType::Int64: return bit(Kind::I64);
    case ColumnType::UInt8:
    case ColumnType::UInt16:
    case ColumnType::UInt32:
    case ColumnType::UInt64: return bit(Kind::U64);
    case ColumnType::Float32:
    case ColumnType::Float64: return kF64;
    default: return kStr;
  }
}

// The result kinds of an operator from the kinds of its operands; a superset is safe.
Type result_type(ScalarOp op, Type a, Type b) {
  switch (op) {
    case ScalarOp::Eq:
    case ScalarOp::NotEq:
    case ScalarOp::And:
    case ScalarOp::Or:
    case ScalarOp::Not:
    case ScalarOp::IsNull:
    case ScalarOp::IsNotNull: return kBool;
    case ScalarOp::Lt:
    case ScalarOp::LtEq:
    case ScalarOp::Gt:
    case ScalarOp::GtEq: return kBool | kNull;
    case ScalarOp::Plus:
    case ScalarOp::Minus:
    case ScalarOp::Multiply: {
      // Null from a Null, F64 from an F64, an integer only from two integers.
      Type r = (a | b) & (kNull | kF64);
      if ((a & kInt) != 0 && (b & kInt) != 0) r |= kInt;
      return r;
    }
    case ScalarOp::Divide: return kF64;
    case ScalarOp::Modulus: return bit(Kind::I64);
    case ScalarOp::BitAnd:
    case ScalarOp::BitOr:
    case ScalarOp::BitXor: return kNull | bit(Kind::U64);
    case ScalarOp::CastBool: return kNull | kBool;
    case ScalarOp::CastI64: return kNull | bit(Kind::I64);
    case ScalarOp::CastU64: return kNull | bit(Kind::U64);
    case ScalarOp::CastF64: return kNull | kF64;
    default: return static_cast<Type>(a | b | 0xFF);
  }
}

// Kinds of a value that is always an integer, never Null.
constexpr bool integer_only(Type t) { return t != 0 && (t & ~kInt) == 0; }

// An integer constant that every integer compares with exactly (see int_compare).
bool small_integer(const Reg& k) {
  constexpr uint64_t kLimit = uint64_t{1} << 53;
  if (k.k == Kind::U64) return k.bits < kLimit;
  if (k.k != Kind::I64) return false;
  const int64_t v = k.i64_value();
  return v > -static_cast<int64_t>(kLimit) && v < static_cast<int64_t>(kLimit);
}

// How the handler of a binary operator is picked: the general one, or a typed one where
// the operand kinds allow it. Kept for the test of a visit or stop value, which picks
// the deciding form of the same handler.
struct Site {
  enum class Form : uint8_t { kGeneral, kIntArith, kIntCellArith, kIntCellArithTest, kIntCompare, kStrEqual };
  Form form = Form::kGeneral;
  ScalarOp op = ScalarOp::Eq;
  ScalarOp arith = ScalarOp::Plus;  // kIntCellArithTest: the arithmetic before the test
  Src a = Src::kReg;
  Src b = Src::kReg;
  bool nullable = false;           // kStrEqual: the string may be Null
  // kStrEqual: the string is a cell of this type, read in place; kIntCellArith: the
  // right operand's column type.
  std::optional<ColumnType> cell = std::nullopt;
};

Handler handler_for(const Site& s, Then then = Then::kNext) {
  switch (s.form) {
    case Site::Form::kIntArith: return then == Then::kNext ? int_arith_for(s.op, s.a, s.b) : nullptr;
    case Site::Form::kIntCellArith: return then == Then::kNext ? int_cell_arith_for(s.op, s.a, *s.cell) : nullptr;
    case Site::Form::kIntCellArithTest: return int_cell_arith_test_for(s.arith, s.a, *s.cell, then);
    case Site::Form::kIntCompare: return int_compare_for(s.op, s.a, then);
    case Site::Form::kStrEqual: return str_equal_for(s.op, s.nullable, s.cell, then);
    default: return binary_for(s.op, s.a, s.b, then);
  }
}

}  // namespace

// ---------------------------------------------------------------- lowering

// Lowers the kernel's trees into instructions, in the interpreter's evaluation order,
// sharing every value whose first computation dominates a later use.
class Lowering {
 public:
  Lowering(const Repo& graph, const CompiledProgram::Source& source, std::vector<Type> slot_types)
      : graph_(graph), source_(source), slot_types_(std::move(slot_types)) {}

  // Fills `program`; the slot types every assignment may give, or why it cannot compile.
  Result<std::vector<Type>> run(CompiledProgram& program) {
    std::vector<Type> assigned_types(slot_types_.size(), 0);
    assigned_.assign(slot_types_.size(), std::nullopt);
    QV_RETURN_IF_ERROR(lower_visit(*source_.visit));
    for (const auto& [slot, tree] : source_.next_state) {
      if (slot >= slot_types_.size()) return internal_error("state slot out of range");
      QV_ASSIGN_OR_RETURN(Lowered value, lower(*tree));
      const Handler store_fn = (value.type & ~kScalarState) == 0 ? &store_scalar : &store;
      emit(instr(store_fn, 0, reg_of(value), static_cast<uint32_t>(slot)));
      assigned_types[slot] |= value.type;
      assigned_[slot] = value;
    }
    stop_phase_ = true;
    QV_ASSIGN_OR_RETURN(Lowered stop, lower(*source_.stop));
    test(stop, &stop_test, Then::kStop);
    if (registers_ > CompiledProgram::kMaxRegisters) return make_error("more than {} registers", registers_);
    program.code_ = std::move(code_);
    program.registers_ = registers_;
    return assigned_types;
  }

 private:
  // A lowered subexpression: a register, or a constant carried by its users.
  struct Lowered {
    bool constant = false;
    bool state = false;  // a parent-state slot not yet loaded; `reg` is the slot
    // A fixed-width payload cell not yet loaded (its read cannot fail); `reg` is the row.
    const RawCells* cells = nullptr;
    uint32_t reg = 0;
    Reg k{};
    Type type = 0;
  };
  // Identity of a computed value, for sharing it.
  struct Key {
    Handler fn;
    uint32_t a;
    uint32_t b;
    const void* where;
    Kind k_kind;
    uint64_t k_bits;
    const char* k_text;
    bool operator==(const Key&) const = default;
  };
  struct Known {
    Key key;
    uint32_t reg;
    Type type;
    uint32_t region;
  };

  uint32_t emit(Instr in) {
    code_.push_back(in);
    return static_cast<uint32_t>(code_.size() - 1);
  }
  // A jump lands at the current end of the code.
  void land(uint32_t jump_at) {
    code_[jump_at].target = here();
    label_ = here();
  }

  // The visit expression, tested. A visit `a & b` is the test of a, then the test of b:
  // And reads each side as a condition (the same reading and error as the test) and
  // runs b only when a holds, which the first test already ensures; whatever b computes
  // then dominates the rest of the program.
  Status lower_visit(const E& tree) {
    const E* at = &tree;
    while (const auto* alias = at->get_if<E::Alias>()) at = &*alias->child;
    if (const auto* call = at->get_if<E::ScalarCall>(); call && call->op == ScalarOp::And && call->args.size() == 2) {
      QV_RETURN_IF_ERROR(lower_visit(call->args[0]));
      return lower_visit(call->args[1]);
    }
    QV_ASSIGN_OR_RETURN(Lowered visit, lower(*at));
    test(visit, &visit_test, Then::kVisit);
    return Status{};
  }

  // The test of a visit or stop value. A comparison computed by the instruction just
  // before (that no jump lands after) decides the edge itself.
  void test(const Lowered& v, Handler plain, Then then) {
    if (in_register(v) && compare_ && compare_->at + 1 == here() && label_ != here() && compare_->reg == v.reg) {
      code_.back().fn = handler_for(compare_->site, then);
      return;
    }
    emit(instr(plain, 0, reg_of(v)));
  }
  uint32_t here() const { return static_cast<uint32_t>(code_.size()); }
  uint32_t fresh() { return static_cast<uint32_t>(registers_++); }

  // The register of a value; a constant is loaded into one first.
  static bool in_register(const Lowered& v) { return !v.constant && !v.state && v.cells == nullptr; }

  uint32_t reg_of(const Lowered& v) {
    if (v.state) return computed(instr(&load_state, 0, 0, v.reg), v.type).reg;
    if (v.cells != nullptr) {
      Instr in = instr(cell_loader(v.cells->type, v.cells->validity != nullptr), 0, 0, v.reg);
      in.cells = *v.cells;
      return computed(in, v.type, v.cells->values).reg;
    }
    if (!v.constant) return v.reg;
    const uint32_t r = fresh();
    Instr in = instr(&load_const, r);
    in.k = v.k;
    emit(in);
    return r;
  }

  // A value computed by `in` (its dst set here), shared with an earlier identical one
  // that dominates this point.
  Lowered computed(Instr in, Type type, const void* where = nullptr) {
    const Key key{in.fn, in.a, in.b, where, in.k.k, in.k.bits, in.k.text};
    for (const Known& known : known_) {
      if (known.key == key) return Lowered{.reg = known.reg, .type = known.type};
    }
    in.dst = fresh();
    emit(in);
    known_.push_back(Known{key, in.dst, type, region_});
    return Lowered{.reg = in.dst, .type = type};
  }

  // Values computed inside a conditional region do not dominate what follows it.
  void enter_region() { ++region_; }
  void leave_region() {
    while (!known_.empty() && known_.back().region == region_) known_.pop_back();
    --region_;
  }

  static Lowered constant(Reg k, Type type) { return Lowered{.constant = true, .k = k, .type = type}; }

  Result<Lowered> lower(const E& tree) {
    const E* at = &tree;
    while (const auto* alias = at->get_if<E::Alias>()) at = &*alias->child;
    if (const auto* lit = at->get_if<E::Literal>()) return literal(lit->value);
    if (const auto* column = at->get_if<E::Column>()) return lower_column(column->column);
    if (const auto* call = at->get_if<E::ScalarCall>()) return lower_scalar(*call);
    if (const auto* ternary = at->get_if<E::Ternary>()) return lower_ternary(*ternary);
    if (at->is<E::StringCall>()) return make_error("a string operator");
    if (at->is<E::ListCall>()) return make_error("a list operator");
    if (at->is<E::StructCall>()) return make_error("a struct operator");
    return make_error("pl.element()");
  }

  Result<Lowered> literal(const Value& v) {
    Reg k{};
    k.k = v.kind();
    switch (v.kind()) {
      case Kind::Null: return constant(k, kNull);
      case Kind::Bool: k.bits = v.bool_value() ? 1 : 0; return constant(k, kBool);
      case Kind::I64: k.bits = static_cast<uint64_t>(v.i64_value()); return constant(k, bit(Kind::I64));
      case Kind::U64: k.bits = v.u64_value(); return constant(k, bit(Kind::U64));
      case Kind::F64: k.bits = std::bit_cast<uint64_t>(v.f64_value()); return constant(k, kF64);
      case Kind::Str:
        k.bits = v.str_value().size();
        k.text = v.str_value().data();
        return constant(k, kStr);
      default: return make_error("a list or struct literal");
    }
  }

  Result<Lowered> lower_column(const BoundColumn& column) {
    const Type id_type = graph_.id_kind() == IdKind::kInt ? bit(Kind::U64) : kStr;
    switch (column.form.index()) {
      case 0: return id_of<0>(id_type);
      case 1: return id_of<1>(id_type);
      case 2: return id_of<2>(id_type);
      case 3: return payload(std::get<BoundColumn::Src>(column.form).cells, 0);
      case 4: return payload(std::get<BoundColumn::Dest>(column.form).cells, 1);
      case 5: return payload(std::get<BoundColumn::Edge>(column.form).cells, 2);
      case 6: {
        const size_t slot = std::get<BoundColumn::State>(column.form).index;
        if (slot >= slot_types_.size()) return internal_error("state slot out of range");
        // Stop reads the new state: a slot assigned on this edge is the value assigned.
        if (stop_phase_ && assigned_[slot]) return *assigned_[slot];
        Lowered v;
        v.state = true;
        v.reg = static_cast<uint32_t>(slot);
        v.type = slot_types_[slot];
        return v;
      }
      default: return constant(Reg{.bits = 0, .text = nullptr, .k = Kind::Null}, kNull);
    }
  }

  // The ID of the source (0), destination (1) or edge (2). Integer IDs are the row
  // number itself or a cell of the graph's ID column (the rows a search passes are the
  // graph's own, so neither can be missing); text IDs are looked up.
  template <int Row>
  Lowered id_of(Type id_type) {
    const Identity& identity = graph_.identity();
    const auto* mapped = std::get_if<MappedU64Identity>(&identity);
    if (std::holds_alternative<DenseIdentity>(identity)) {
      return computed(instr(&load_row_id<Row>), id_type);
    }
    if (mapped != nullptr) {
      const U64Col& keys = Row == 2 ? mapped->edges.col : mapped->nodes.col;
      const size_t rows = Row == 2 ? graph_.edge_count() : graph_.node_count();
      if (keys.values() != nullptr && !keys.has_nulls() && keys.length() >= 0 &&
          static_cast<size_t>(keys.length()) >= rows) {
        Instr in = instr(&load_cell<ColumnType::UInt64, false>, 0, 0, Row);
        in.cells.type = ColumnType::UInt64;
        in.cells.values = reinterpret_cast<const uint8_t*>(keys.values());
        in.cells.length = keys.length();
        return computed(in, id_type, in.cells.values);
      }
    }
    return computed(instr(&load_id<Row>), id_type);
  }

  Result<Lowered> payload(const RawCells& cells, uint32_t row) {
    if (cells.values == nullptr) return make_error("a payload column not read in place");
    const Handler fn = cell_loader(cells.type, cells.validity != nullptr);
    if (fn == nullptr) return make_error("a payload column not read in place");
    // Rows come from the graph, so a column as long as its table is never read past.
    const size_t rows = row == 2 ? graph_.edge_count() : graph_.node_count();
    if (cells.length < 0 || static_cast<size_t>(cells.length) < rows) return make_error("a short payload column");
    const Type type = column_type(cells.type) | (cells.validity != nullptr ? kNull : 0);
    // A fixed-width cell, whose read cannot fail, loads where a user needs it in a
    // register (see reg_of), so an operator that reads it in place needs no load at all.
    // A string cell loads here, so a corrupt one fails where the interpreter's would.
    if ((type & kStr) == 0) return Lowered{.cells = &cells, .reg = row, .type = type};
    Instr in = instr(fn, 0, 0, row);
    in.cells = cells;
    return computed(in, type, cells.values);
  }

  Result<Lowered> lower_ternary(const E::Ternary& node) {
    QV_ASSIGN_OR_RETURN(Lowered predicate, lower(*node.predicate));
    const uint32_t branch_at = emit(instr(&branch, 0, reg_of(predicate)));
    const uint32_t dst = fresh();
    enter_region();
    QV_ASSIGN_OR_RETURN(Lowered truthy, lower(*node.truthy));
    assign(dst, truthy);
    const uint32_t jump_at = emit(instr(&jump));
    leave_region();
    land(branch_at);
    enter_region();
    QV_ASSIGN_OR_RETURN(Lowered falsy, lower(*node.falsy));
    assign(dst, falsy);
    leave_region();
    land(jump_at);
    return Lowered{.reg = dst, .type = static_cast<Type>(truthy.type | falsy.type)};
  }

  void assign(uint32_t dst, const Lowered& v) {
    if (v.constant) {
      Instr in = instr(&load_const, dst);
      in.k = v.k;
      emit(in);
    } else {
      emit(instr(&move, dst, reg_of(v)));
    }
  }

  Result<Lowered> lower_scalar(const E::ScalarCall& call) {
    const ScalarOp op = call.op;
    const auto& args = call.args;
    // Argument counts the interpreter would fail on, or evaluate extra arguments for,
    // stay with it.
    if (op == ScalarOp::And || op == ScalarOp::Or) {
      if (args.size() < 2) return make_error("a logic operator without two arguments");
      return lower_logic(op == ScalarOp::And, args[0], args[1]);
    }
    if (op == ScalarOp::MaskIfAny) {
      if (args.size() != 3) return make_error("mask_if_any without three arguments");
      QV_ASSIGN_OR_RETURN(Lowered value, lower(args[0]));
      const uint32_t a = reg_of(value);
      QV_ASSIGN_OR_RETURN(Lowered mask, lower(args[1]));
      const uint32_t b = reg_of(mask);
      QV_ASSIGN_OR_RETURN(Lowered then, lower(args[2]));
      const uint32_t c = reg_of(then);
      return computed(instr(&mask_if_any, 0, a, b, c),
                      static_cast<Type>(bit(Kind::U64) | then.type));
    }
    if (const Handler fn = unary_for(op)) {
      if (args.size() != 1) return make_error("a unary operator without one argument");
      QV_ASSIGN_OR_RETURN(Lowered a, lower(args[0]));
      return computed(instr(fn, 0, reg_of(a)), result_type(op, a.type, 0));
    }
    if (binary_for(op, Src::kReg, Src::kReg) == nullptr) return make_error("the operator {}", scalar_op_name(op));
    if (args.size() != 2) return make_error("a binary operator without two arguments");
    if (op == ScalarOp::Eq || op == ScalarOp::NotEq) {
      if (std::optional<Lowered> fused = string_cell_equal(op, args[0], args[1])) return *fused;
      if (std::optional<Lowered> fused = string_cell_equal(op, args[1], args[0])) return *fused;
    }
    QV_ASSIGN_OR_RETURN(Lowered a, lower(args[0]));
    QV_ASSIGN_OR_RETURN(Lowered b, lower(args[1]));
    const Type type = result_type(op, a.type, b.type);
    if (std::optional<Lowered> fused = integer_cell_arith(op, a, b)) return *fused;
    if (a.cells != nullptr || (a.constant && b.constant)) a = Lowered{.reg = reg_of(a), .type = a.type};
    if (b.cells != nullptr) b = Lowered{.reg = reg_of(b), .type = b.type};
    Site site{.op = op, .a = src_of(a), .b = src_of(b)};
    Instr in;
    if (a.constant) in.k = a.k; else in.a = a.reg;
    if (b.constant) in.k = b.k; else in.b = b.reg;
    if (in.k.is_numeric()) in.kd = in.k.numeric_as_f64();
    specialise(site, a, b, in);
    in.fn = handler_for(site);
    return binary_value(in, site, type);
  }

  static Src src_of(const Lowered& v) { return v.constant ? Src::kConst : v.state ? Src::kState : Src::kReg; }

  // The instruction of a binary operator, remembered when it is a comparison (see `test`).
  Lowered binary_value(const Instr& in, const Site& site, Type type) {
    const uint32_t before = here();
    Lowered value = computed(in, type);
    if (is_comparison(site.op) && here() != before) {
      compare_ = Compare{before, site, value.reg};
      fuse_test();
    }
    return value;
  }

  // An integer comparison with a small constant right after the int_cell_arith whose
  // result it reads (no jump landing between) joins it as one int_cell_arith_test.
  void fuse_test() {
    const uint32_t at = compare_->at;
    const Site& test = compare_->site;
    if (test.form != Site::Form::kIntCompare || test.a != Src::kReg || at == 0 || label_ == at) return;
    if (!arith_ || arith_->at + 1 != at) return;
    const Site& arith = arith_->site;
    if (arith.a == Src::kConst || code_[at].a != code_[arith_->at].dst) return;
    Instr& fused = code_[arith_->at];
    set_range(fused, test.op, code_[at].k.i64_value());
    fused.target = code_[at].dst;
    const Site site{.form = Site::Form::kIntCellArithTest, .op = test.op, .arith = arith.op, .a = arith.a,
                    .cell = arith.cell};
    fused.fn = handler_for(site);
    code_.pop_back();
    compare_ = Compare{arith_->at, site, fused.target};
    arith_.reset();
  }

  // Plus or Minus of an integer and an integer payload cell without nulls, the cell on
  // the right (Plus takes it from either side), as one instruction reading it in place.
  std::optional<Lowered> integer_cell_arith(ScalarOp op, Lowered a, Lowered b) {
    const auto integer_cell = [](const Lowered& v) { return v.cells != nullptr && integer_only(v.type); };
    if (op != ScalarOp::Plus && op != ScalarOp::Minus) return std::nullopt;
    if (op == ScalarOp::Plus && integer_cell(a) && !integer_cell(b)) std::swap(a, b);
    if (!integer_cell(b) || !integer_only(a.type)) return std::nullopt;
    if (a.cells != nullptr) a = Lowered{.reg = reg_of(a), .type = a.type};
    const Site site{.form = Site::Form::kIntCellArith, .op = op, .a = src_of(a), .cell = b.cells->type};
    Instr in = instr(handler_for(site), 0, a.reg, b.reg);
    if (a.constant) in.k = a.k;
    in.cells = *b.cells;
    const uint32_t before = here();
    const Lowered value = computed(in, result_type(op, a.type, b.type), b.cells->values);
    if (here() != before) arith_ = Arith{before, site};
    return value;
  }

  // Picks a typed handler where the operand kinds allow one; the operands of `in` move
  // to where that handler reads them.
  static void specialise(Site& site, const Lowered& a, const Lowered& b, Instr& in) {
    const ScalarOp op = site.op;
    if (integer_only(a.type) && integer_only(b.type)) {
      if (op == ScalarOp::Plus || op == ScalarOp::Minus || op == ScalarOp::Multiply) {
        site.form = Site::Form::kIntArith;
      } else if (is_comparison(op) && b.constant && small_integer(b.k)) {
        site.form = Site::Form::kIntCompare;
      } else if (is_comparison(op) && a.constant && small_integer(a.k)) {
        site = Site{.form = Site::Form::kIntCompare, .op = mirrored(op), .a = site.b};
        in.a = in.b;
        in.b = 0;
      }
      return;
    }
    if (op != ScalarOp::Eq && op != ScalarOp::NotEq) return;
    const auto is_text = [](const Lowered& v) {
      return !v.constant && !v.state && v.type != 0 && (v.type & ~(kStr | kNull)) == 0;
    };
    const bool text_const_b = b.constant && b.k.k == Kind::Str && is_text(a);
    const bool text_const_a = a.constant && a.k.k == Kind::Str && is_text(b);
    if (!text_const_a && !text_const_b) return;
    const Lowered& text = text_const_b ? a : b;
    site = Site{.form = Site::Form::kStrEqual, .op = op, .nullable = (text.type & kNull) != 0};
    in.a = text.reg;
    in.b = 0;
  }

  // `column == "literal"` (or !=) for a string payload column without nulls: one
  // instruction reading the cell in place. Nothing when the shape differs, or the
  // column would not load (the general lowering then says why).
  std::optional<Lowered> string_cell_equal(ScalarOp op, const E& column_side, const E& literal_side) {
    const E* c = &column_side;
    while (const auto* alias = c->get_if<E::Alias>()) c = &*alias->child;
    const E* l = &literal_side;
    while (const auto* alias = l->get_if<E::Alias>()) l = &*alias->child;
    const auto* column = c->get_if<E::Column>();
    const auto* lit = l->get_if<E::Literal>();
    if (column == nullptr || lit == nullptr || lit->value.kind() != Kind::Str) return std::nullopt;
    const RawCells* cells = nullptr;
    uint32_t row = 0;
    if (const auto* src = std::get_if<BoundColumn::Src>(&column->column.form)) {
      cells = &src->cells;
    } else if (const auto* dest = std::get_if<BoundColumn::Dest>(&column->column.form)) {
      cells = &dest->cells;
      row = 1;
    } else if (const auto* edge = std::get_if<BoundColumn::Edge>(&column->column.form)) {
      cells = &edge->cells;
      row = 2;
    } else {
      return std::nullopt;
    }
    if (cells->type != ColumnType::Utf8 && cells->type != ColumnType::LargeUtf8) return std::nullopt;
    if (cells->values == nullptr || cells->validity != nullptr) return std::nullopt;
    const size_t rows = row == 2 ? graph_.edge_count() : graph_.node_count();
    if (cells->length < 0 || static_cast<size_t>(cells->length) < rows) return std::nullopt;
    const Site site{.form = Site::Form::kStrEqual, .op = op, .cell = cells->type};
    Instr in = instr(handler_for(site), 0, 0, row);
    in.cells = *cells;
    in.k.k = Kind::Str;
    in.k.bits = lit->value.str_value().size();
    in.k.text = lit->value.str_value().data();
    return binary_value(in, site, kBool);
  }

  Result<Lowered> lower_logic(bool is_and, const E& left, const E& right) {
    QV_ASSIGN_OR_RETURN(Lowered a, lower(left));
    const uint32_t dst = fresh();
    const uint32_t left_at = emit(instr(is_and ? &logic_left<true> : &logic_left<false>, dst, reg_of(a)));
    enter_region();
    QV_ASSIGN_OR_RETURN(Lowered b, lower(right));
    emit(instr(&bool_of, dst, reg_of(b)));
    leave_region();
    land(left_at);
    return Lowered{.reg = dst, .type = kBool};
  }

  const Repo& graph_;
  const CompiledProgram::Source& source_;
  std::vector<Type> slot_types_;
  std::vector<std::optional<Lowered>> assigned_;
  bool stop_phase_ = false;
  std::vector<Instr> code_;
  size_t registers_ = 0;
  std::vector<Known> known_;
  uint32_t region_ = 0;
  // The last comparison emitted, and where the last jump landed (see `test`).
  struct Compare {
    uint32_t at;
    Site site;
    uint32_t reg;  // where its Bool goes
  };
  std::optional<Compare> compare_;
  // The last int_cell_arith emitted (see fuse_test).
  struct Arith {
    uint32_t at;
    Site site;
  };
  std::optional<Arith> arith_;
  uint32_t label_ = UINT32_MAX;
};

Result<CompiledProgram> CompiledProgram::compile(const Repo& graph, const Source& source) {
  if (source.initial->size() > kMaxSlots) return make_error("more than {} state keys", kMaxSlots);
  std::vector<Type> types;
  types.reserve(source.initial->size());
  for (const StateValue& slot : *source.initial) {
    if (slot.kind() >= Kind::Str) return make_error("a state key with a {} value", kind_name(slot.kind()));
    types.push_back(bit(slot.kind()));
  }
  // The slot types grow until every assignment's kinds are among them; each round adds a
  // kind, so this ends after a few rounds.
  for (;;) {
    CompiledProgram program;
    program.graph_ = &graph;
    program.slot_count_ = types.size();
    Lowering lowering(graph, source, types);
    QV_ASSIGN_OR_RETURN(const std::vector<Type> assigned, lowering.run(program));
    bool grew = false;
    for (size_t i = 0; i < types.size(); ++i) {
      if ((assigned[i] & ~kScalarState) != 0) return make_error("a state key that may hold a string");
      if ((types[i] | assigned[i]) != types[i]) {
        types[i] |= assigned[i];
        grew = true;
      }
    }
    if (!grew) return program;
  }
}

std::string CompiledProgram::describe() const {
  return format_message("compiled: {} instructions, {} registers, {} state slot{}", code_.size(), registers_,
                        slot_count_, slot_count_ == 1 ? "" : "s");
}

}  // namespace quorvin::dsl::compiled
