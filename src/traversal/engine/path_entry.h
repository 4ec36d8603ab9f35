#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/result.h"

namespace quorvin {

// A two-hash membership filter of the nodes on one stretch of a path. Both bits of a
// node being set is necessary, not sufficient, for the node to be there; it spares the
// parent chain walk for almost every candidate edge.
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
inline constexpr uint32_t kUnknownDegree = std::numeric_limits<uint32_t>::max();

// Paths are cut into segments of this many entries by depth, each with a filter of its
// own: one filter for a whole long path fills up until nearly every node seems to be on
// it, while a segment's filter stays sparse however long the path grows.
inline constexpr uint32_t kSegmentDepths = 32;

inline uint32_t segment_first_depth(uint32_t depth) noexcept { return depth - depth % kSegmentDepths; }

// One path prefix of the search tree. Entries are appended and popped at the end only,
// so a parent always has a smaller index and every chain reaches a start entry.
template <class S>
struct PathEntry {
  size_t parent = kNoParent;
  // The nodes of this entry's segment: the entries from depth segment_first_depth(depth)
  // down the parent chain to this one. Empty below the start of a depth-first path, whose
  // nodes the cursor counts per node instead.
  PathFilter filter;
  // The last entry of the previous segment; none in the first segment (nor on a
  // depth-first path).
  size_t previous_segment = kNoParent;
  uint32_t edge = kNoEdge;
  uint32_t node = 0;
  // Edges from the start node. A path this deep needs as many arena entries, and 2^32 of
  // those are far beyond any memory, so 32 bits keep the entry small.
  uint32_t depth = 0;
  // The node's out-degree when the code that built the entry already knew it.
  uint32_t degree_hint = kUnknownDegree;
  S state;

  bool is_start() const noexcept { return parent == kNoParent; }

  // The entry that extends `from`, which is entry `index`, along `edge` to `node`.
  static PathEntry child_of(const PathEntry& from, size_t index, uint32_t edge, uint32_t node, S&& state) {
    const uint32_t depth = from.depth + 1;
    const bool opens_segment = depth % kSegmentDepths == 0;
    PathFilter filter = opens_segment ? PathFilter{} : from.filter;
    filter.add(node);
    return PathEntry{index, filter, opens_segment ? index : from.previous_segment, edge, node, depth,
                     kUnknownDegree, std::move(state)};
  }
};

// The search tree: entries in blocks that never move, so growing a breadth-first arena
// to millions of entries copies nothing and an index stays valid while its entry lives.
// Blocks are raw storage: an entry is constructed once, where it is appended.
template <class S>
class Arena {
 public:
  static constexpr size_t kBlockBits = 12;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;

  Arena() = default;
  Arena(Arena&& other) noexcept : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      clear();
      blocks_ = std::move(other.blocks_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~Arena() { clear(); }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  PathEntry<S>& operator[](size_t i) noexcept { return *slot(i); }
  const PathEntry<S>& operator[](size_t i) const noexcept { return *slot(i); }
  PathEntry<S>& back() noexcept { return *slot(size_ - 1); }

  void push_back(PathEntry<S>&& entry) {
    new (grow()) PathEntry<S>(std::move(entry));
    ++size_;
  }

  // Appends the child of entry `parent` reached along `edge`, built where it lands rather
  // than moved there. `parent` must be an entry of this arena.
  [[gnu::always_inline]] PathEntry<S>& push_child(size_t parent, uint32_t edge, uint32_t node, S&& state) {
    return push_child(*slot(parent), parent, edge, node, std::move(state));
  }
  // The same with the parent entry at hand. Fields are written where the entry lands:
  // the filter is copied once (or starts empty with a new segment) and its bits set in
  // place.
  [[gnu::always_inline]] PathEntry<S>& push_child(const PathEntry<S>& from, size_t parent, uint32_t edge,
                                                  uint32_t node, S&& state) {
    const uint32_t depth = from.depth + 1;
    const bool opens_segment = depth % kSegmentDepths == 0;
    PathEntry<S>* child = new (grow()) PathEntry<S>{parent,
                                                    opens_segment ? PathFilter{} : from.filter,
                                                    opens_segment ? parent : from.previous_segment,
                                                    edge,
                                                    node,
                                                    depth,
                                                    kUnknownDegree,
                                                    std::move(state)};
    child->filter.add(node);
    ++size_;
    return *child;
  }
  // The child of a depth-first path: the cursor counts the path's nodes itself, so the
  // entry carries no filter and the descent skips building one.
  [[gnu::always_inline]] PathEntry<S>& push_counted_child(const PathEntry<S>& from, size_t parent, uint32_t edge,
                                                          uint32_t node, S&& state) {
    PathEntry<S>* child = new (grow())
        PathEntry<S>{parent, PathFilter{}, kNoParent, edge, node, from.depth + 1, kUnknownDegree, std::move(state)};
    ++size_;
    return *child;
  }
  // Room for `entries` entries in the block list, so that appending up to that many never
  // moves the list: readers on other threads may then index entries that exist while
  // one thread appends.
  void reserve(size_t entries) { blocks_.reserve((entries + kBlockSize - 1) >> kBlockBits); }
  void pop_back() noexcept {
    --size_;
    std::destroy_at(slot(size_));
  }
  void clear() noexcept {
    while (size_ > 0) pop_back();
    blocks_.clear();
  }

 private:
  struct Storage {
    alignas(PathEntry<S>) unsigned char bytes[sizeof(PathEntry<S>)];
  };

  // Storage for the next entry; it counts once constructed. Only the first entry of a
  // block can need a new block.
  [[gnu::always_inline]] PathEntry<S>* grow() {
    if ((size_ & (kBlockSize - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size()) [[unlikely]] add_block();
    return slot(size_);
  }
  [[gnu::noinline]] void add_block() { blocks_.emplace_back(new Storage[kBlockSize]); }

  PathEntry<S>* slot(size_t i) const noexcept {
    return std::launder(reinterpret_cast<PathEntry<S>*>(blocks_[i >> kBlockBits][i & (kBlockSize - 1)].bytes));
  }

  std::vector<std::unique_ptr<Storage[]>> blocks_;
  size_t size_ = 0;
};

template <class S>
PathEntry<S> start_entry(uint32_t node, S state) {
  PathEntry<S> entry;
  entry.filter = PathFilter::of(node);
  entry.node = node;
  entry.state = std::move(state);
  return entry;
}

// Whether `node` occurs `limit` times on the path ending at `index` already. Only the
// segments whose filter may hold the node are walked, each down to its first entry.
template <class S>
[[gnu::always_inline]] inline bool visits_exhausted(const Arena<S>& arena, size_t index, uint32_t node, size_t limit) {
  size_t count = 0;
  for (size_t last = index; last != kNoParent;) {
    const PathEntry<S>& segment = arena[last];
    if (segment.filter.may_contain(node)) {
      const uint32_t first = segment_first_depth(segment.depth);
      for (const PathEntry<S>* entry = &segment;; entry = &arena[entry->parent]) {
        if (entry->node == node && ++count >= limit) return true;
        if (entry->depth == first) break;
      }
    }
    last = segment.previous_segment;
  }
  return false;
}

// The visit counts of one breadth-first path, in the form the cursors' edge scans read
// visit counters: the path ending at `index` is walked for every node asked about.
template <class S>
struct PathVisitsView {
  const Arena<S>* arena;
  size_t index;

  bool exhausted(uint32_t node, size_t limit) const { return visits_exhausted(*arena, index, node, limit); }
};

}  // namespace quorvin
