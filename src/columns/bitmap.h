#pragma once

#include <cstdint>

namespace quorvin {

// Bit i of an Arrow bitmap (validity or boolean values), least significant bit first.
inline bool bitmap_bit(const uint8_t* bits, int64_t i) noexcept { return (bits[i >> 3] >> (i & 7)) & 1; }

// Whether cell i is null under a validity bitmap; a missing bitmap means every cell is valid.
inline bool bitmap_null(const uint8_t* validity, int64_t i) noexcept {
  return validity != nullptr && !bitmap_bit(validity, i);
}

}  // namespace quorvin
