#pragma once

#include <cstdint>

#include "value/value.h"

namespace quorvin {

// Integer arithmetic runs on 128-bit intermediates so that every I64 and U64 operand is
// held exactly and sums and differences cannot overflow.
using Int128 = __int128;
using UInt128 = unsigned __int128;

// An I64 or U64 value widened: I64 sign-extended, U64 zero-extended.
inline Int128 widen_integer(const Value& v) noexcept {
  return v.is_i64() ? static_cast<Int128>(v.i64_value()) : static_cast<Int128>(v.u64_value());
}

// The kind follows the sign of the result, not the operand kinds: zero or positive gives
// U64, negative I64, each holding the low 64 bits.
inline Value integer_result(Int128 r) noexcept {
  const auto low = static_cast<uint64_t>(static_cast<UInt128>(r));
  return r < 0 ? Value::i64(static_cast<int64_t>(low)) : Value::u64(low);
}

// Two's complement products keep the low 128 bits; done unsigned because signed
// overflow is undefined.
inline Int128 wrapping_mul(Int128 a, Int128 b) noexcept {
  return static_cast<Int128>(static_cast<UInt128>(a) * static_cast<UInt128>(b));
}

}  // namespace quorvin
