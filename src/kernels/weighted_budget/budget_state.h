#pragma once

#include <cstdint>
#include <limits>

namespace quorvin {

// The path state of both weighted-budget forms: the summed weight of the path's edges.
struct BudgetState {
  uint64_t spent = 0;

  template <class Out>
  void encode_fields(Out& out) const {
    out.field("spent", spent);
  }
};

// Sums never wrap: they stop at the largest value, which exceeds every budget but that
// value itself.
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace quorvin
