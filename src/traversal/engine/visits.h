#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace quorvin {

// How often each node occurs on the current depth-first path: one bit per node for
// simple paths, one counter per node otherwise, and an empty map while there is no
// depth-first search to describe.
class Visits {
 public:
  Visits();
  static Visits bitset(size_t nodes);
  static Visits counts(size_t nodes);

  // Nodes outside the sized forms read as occurring everywhere, so they are never
  // evaluated; increment and decrement report them.
  size_t count(uint32_t node) const {
    switch (form_) {
      case Form::kBits:
        return node < size_ ? (words_[node >> 6] >> (node & 63)) & 1 : kOutside;
      case Form::kCounts:
        return node < size_ ? counts_[node] : kOutside;
      case Form::kMap:
        break;
    }
    auto found = map_.find(node);
    return found == map_.end() ? 0 : found->second;
  }
  Status increment(uint32_t node);
  Status decrement(uint32_t node);

 private:
  enum class Form { kBits, kCounts, kMap };
  static constexpr size_t kOutside = ~size_t{0};

  struct SeededHash {
    uint64_t seed;
    size_t operator()(uint32_t node) const noexcept;
  };

  Form form_ = Form::kMap;
  size_t size_ = 0;
  std::vector<uint64_t> words_;
  std::vector<size_t> counts_;
  std::unordered_map<uint32_t, size_t, SeededHash> map_;
};

}  // namespace quorvin
