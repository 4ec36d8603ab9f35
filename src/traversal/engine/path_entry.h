#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/result.h"

namespace quorvin {

// A two-hash membership filter of the nodes on one path. Both bits of a node being set
// is necessary, not sufficient, for the node to be on the path; it spares the parent
// chain walk for almost every candidate edge of a short path.
struct PathFilter {
  uint64_t words[4] = {0, 0, 0, 0};

  static uint32_t bit_a(uint32_t node) noexcept { return node & 0xFFu; }
  static uint32_t bit_b(uint32_t node) noexcept { return (node * 0x9E3779B1u) >> 24; }

  static PathFilter of(uint32_t node) noexcept {
    PathFilter filter;
    filter.add(node);
    return filter;
  }
  void add(uint32_t node) noexcept {
    set(bit_a(node));
    set(bit_b(node));
  }
  bool may_contain(uint32_t node) const noexcept { return test(bit_a(node)) && test(bit_b(node)); }

 private:
  void set(uint32_t bit) noexcept { words[bit >> 6] |= uint64_t{1} << (bit & 63); }
  bool test(uint32_t bit) const noexcept { return (words[bit >> 6] >> (bit & 63)) & 1; }
};

inline constexpr size_t kNoParent = std::numeric_limits<size_t>::max();
// No graph has this many edges, so it never names a real edge.
inline constexpr uint32_t kNoEdge = std::numeric_limits<uint32_t>::max();

// One path prefix of the search tree. Entries are appended and popped at the end only,
// so a parent always has a smaller index and every chain reaches a start entry.
template <class S>
struct PathEntry {
  size_t parent = kNoParent;
  size_t depth = 0;
  PathFilter filter;
  uint32_t edge = kNoEdge;
  uint32_t node = 0;
  S state;

  bool is_start() const noexcept { return parent == kNoParent; }
};

template <class S>
using Arena = std::vector<PathEntry<S>>;

// A candidate edge the kernel took: the child's state, the edge, its target and whether
// the path ends there.
template <class S>
struct EdgeEval {
  S state;
  uint32_t edge = 0;
  uint32_t node = 0;
  bool stop = false;
};

template <class S>
PathEntry<S> start_entry(uint32_t node, S state) {
  PathEntry<S> entry;
  entry.filter = PathFilter::of(node);
  entry.node = node;
  entry.state = std::move(state);
  return entry;
}

// Appends the child of entry `parent` that `eval` describes; returns its index.
template <class S>
Result<size_t> push_entry(Arena<S>& arena, size_t parent, EdgeEval<S>&& eval) {
  if (parent >= arena.size()) return internal_error("parent entry in arena");
  PathEntry<S> child;
  child.parent = parent;
  child.depth = arena[parent].depth + 1;
  child.filter = arena[parent].filter;
  child.filter.add(eval.node);
  child.edge = eval.edge;
  child.node = eval.node;
  child.state = std::move(eval.state);
  arena.push_back(std::move(child));
  return arena.size() - 1;
}

// How often `node` occurs on the path ending at `index`, counting no further than `limit`.
template <class S>
size_t occurrences_on_path(const Arena<S>& arena, size_t index, uint32_t node, size_t limit) {
  size_t count = 0;
  for (size_t i = index;; i = arena[i].parent) {
    if (arena[i].node == node && ++count >= limit) return count;
    if (arena[i].is_start()) return count;
  }
}

}  // namespace quorvin
