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

  // Calls fn with a view of the current form whose count() answers as count() does, and
  // whose exhausted(node, limit) says whether count(node) has reached `limit`: a loop
  // over many nodes chooses the form once instead of once per node.
  template <class F>
  decltype(auto) with_view(F&& fn) const {
    switch (form_) {
      case Form::kBits:
        return fn(BitsView{words_.data(), size_});
      case Form::kCounts:
        return fn(CountsView{counts_.data(), size_});
      case Form::kMap:
        break;
    }
    return fn(MapView{&map_});
  }

  // Nodes outside the sized forms read as occurring everywhere, so they are never
  // evaluated; increment and decrement report them.
  size_t count(uint32_t node) const {
    return with_view([node](const auto& view) { return view.count(node); });
  }

  [[gnu::always_inline]] Status increment(uint32_t node) {
    if (node >= size_ || form_ == Form::kMap) return increment_slow(node);
    if (form_ == Form::kBits) {
      words_[node >> 6] |= uint64_t{1} << (node & 63);
    } else {
      ++counts_[node];
    }
    return {};
  }
  [[gnu::always_inline]] Status decrement(uint32_t node) {
    if (node >= size_ || form_ == Form::kMap) return decrement_slow(node);
    if (form_ == Form::kBits) {
      words_[node >> 6] &= ~(uint64_t{1} << (node & 63));
      return {};
    }
    if (counts_[node] == 0) return decrement_slow(node);
    --counts_[node];
    return {};
  }

 private:
  enum class Form { kBits, kCounts, kMap };
  static constexpr size_t kOutside = ~size_t{0};

  struct SeededHash {
    uint64_t seed;
    size_t operator()(uint32_t node) const noexcept;
  };

  using Map = std::unordered_map<uint32_t, size_t, SeededHash>;

  struct BitsView {
    const uint64_t* words;
    size_t size;
    size_t count(uint32_t node) const { return node < size ? (words[node >> 6] >> (node & 63)) & 1 : kOutside; }
    bool exhausted(uint32_t node, size_t limit) const { return count(node) >= limit; }
  };
  struct CountsView {
    const size_t* counts;
    size_t size;
    size_t count(uint32_t node) const { return node < size ? counts[node] : kOutside; }
    bool exhausted(uint32_t node, size_t limit) const { return count(node) >= limit; }
  };
  struct MapView {
    const Map* map;
    size_t count(uint32_t node) const {
      auto found = map->find(node);
      return found == map->end() ? 0 : found->second;
    }
    bool exhausted(uint32_t node, size_t limit) const { return count(node) >= limit; }
  };

  // The map form, nodes outside the sized forms and counters already at zero.
  Status increment_slow(uint32_t node);
  Status decrement_slow(uint32_t node);

  Form form_ = Form::kMap;
  size_t size_ = 0;
  std::vector<uint64_t> words_;
  std::vector<size_t> counts_;
  Map map_;
};

}  // namespace quorvin
