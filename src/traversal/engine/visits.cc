/*
 * Implements the out-of-line parts of Visits: seeding the map form's hash, the two sized
 * factories, and the slow paths that the inline increment and decrement fall back to. Those
 * fallbacks cover the map form, nodes outside the sized range and counters already at zero. Each
 * Visits starts in map form with a fresh seed, and bitset and counts then switch it to a sized
 * form.
 */
#include "traversal/engine/visits.h"

#include <atomic>
#include <chrono>

namespace quorvin {

namespace {

// Fresh keys per map, so no input can aim at one hash layout.
uint64_t fresh_seed() {
  static std::atomic<uint64_t> counter{0};
  // The counter advances on every call, so two maps created in the same clock tick still get
  // different seeds.
  uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The shift, multiply and shift steps spread the bits, so nearby inputs give unrelated seeds.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  return x;
}

}  // namespace

size_t Visits::SeededHash::operator()(uint32_t node) const noexcept {
  // The seed is XORed in before the multiply, so each map's bucket layout depends on its own seed.
  uint64_t x = (node ^ seed) * 0x94D049BB133111EBull;
  return static_cast<size_t>(x ^ (x >> 31));
}

// Map form with size_ 0, so the inline increment and decrement send every node to the slow path.
Visits::Visits() : map_(0, SeededHash{fresh_seed()}) {}

Visits Visits::bitset(size_t nodes) {
  Visits visits;
  visits.form_ = Form::kBits;
  visits.size_ = nodes;
  // Rounds up to whole words: 100 nodes give (100 + 63) / 64 = 2 words, and 0 nodes give none.
  visits.words_.assign((nodes + 63) / 64, 0);
  return visits;
}

Visits Visits::counts(size_t nodes) {
  Visits visits;
  visits.form_ = Form::kCounts;
  visits.size_ = nodes;
  visits.counts_.assign(nodes, 0);
  return visits;
}

Status Visits::increment_slow(uint32_t node) {
  switch (form_) {
    case Form::kBits:
      if (node >= size_) return internal_error("visited node in range");
      // node >> 6 picks the word and node & 63 the bit: node 70 sets bit 6 of word 1.
      words_[node >> 6] |= uint64_t{1} << (node & 63);
      return {};
    case Form::kCounts:
      if (node >= size_) return internal_error("visited node in range");
      ++counts_[node];
      return {};
    case Form::kMap:
      // operator[] inserts a zero count for an unseen node, so the map form accepts any node ID.
      ++map_[node];
      return {};
  }
  return {};
}

Status Visits::decrement_slow(uint32_t node) {
  switch (form_) {
    case Form::kBits:
      if (node >= size_) return internal_error("visited node in range");
      // Clearing a bit that is already clear succeeds, so the bits form cannot detect a decrement
      // without a matching increment, unlike the counts form.
      words_[node >> 6] &= ~(uint64_t{1} << (node & 63));
      return {};
    case Form::kCounts:
      if (node >= size_ || counts_[node] == 0) return internal_error("active path node is counted");
      --counts_[node];
      return {};
    case Form::kMap: {
      auto found = map_.find(node);
      if (found == map_.end()) return internal_error("active path node is counted");
      // Erasing at zero keeps only nodes with a positive count, which MapView reads as 0 once they
      // are absent.
      if (--found->second == 0) map_.erase(found);
      return {};
    }
  }
  return {};
}

}  // namespace quorvin
