#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/hash.h"

namespace quorvin {

// An open-addressing hash index from a key to the table row that holds it. The keys
// themselves stay in their column (`Keys`), so a slot is eight bytes: a tag taken from
// the hash, which settles almost every probe without touching the column, and the row.
//
// `Keys` provides `key_type`, `key(row)`, `static uint64_t hash(key_type)`, and
// `prefetch(row)` / `prefetch_data(row)`, the two steps that bring a row's key into cache.
template <class Keys>
class RowIndex {
 public:
  using Key = typename Keys::key_type;

  RowIndex(Keys keys, size_t expected) : keys_(std::move(keys)) {
    const size_t want = expected + expected / 2 + 16;  // load factor at most 2/3
    slots_.assign(std::bit_ceil(want), Slot{});
    mask_ = slots_.size() - 1;
  }

  // Adds `row` under its key; when the key is already present, returns the row that
  // holds it and adds nothing.
  std::optional<uint32_t> insert(uint32_t row) { return insert_hashed(row, Keys::hash(keys_.key(row))); }

  std::optional<uint32_t> find(const Key& k) const {
    const uint64_t h = Keys::hash(k);
    return find_from(h & mask_, tag_of(h), k);
  }

  // Largest batch for find_many / insert_many.
  static constexpr size_t kBatch = 32;

  // Looks keys[0..count) up together (count <= kBatch): each stage issues the memory
  // accesses of the whole batch before using any, so the cache misses of random lookups
  // overlap instead of queueing.
  void find_many(const Key* keys, size_t count, std::optional<uint32_t>* out) const {
    uint64_t hash[kBatch];
    size_t cand[kBatch];
    for (size_t i = 0; i < count; ++i) {
      hash[i] = Keys::hash(keys[i]);
      __builtin_prefetch(&slots_[hash[i] & mask_]);
    }
    for (size_t i = 0; i < count; ++i) {
      cand[i] = first_tag_match(hash[i] & mask_, tag_of(hash[i]));
      if (cand[i] != kNone) keys_.prefetch(slots_[cand[i]].row);
    }
    for (size_t i = 0; i < count; ++i) {
      if (cand[i] != kNone) keys_.prefetch_data(slots_[cand[i]].row);
    }
    for (size_t i = 0; i < count; ++i) {
      if (cand[i] == kNone) {
        out[i] = std::nullopt;
      } else if (keys_.key(slots_[cand[i]].row) == keys[i]) {
        out[i] = slots_[cand[i]].row;
      } else {
        out[i] = find_from((cand[i] + 1) & mask_, tag_of(hash[i]), keys[i]);
      }
    }
  }

  // Inserts rows[0..count) in order (count <= kBatch), prefetching their slots first.
  // Returns the first row whose key was already present; rows after it are not inserted.
  std::optional<uint32_t> insert_many(const uint32_t* rows, size_t count) {
    uint64_t hash[kBatch];
    for (size_t i = 0; i < count; ++i) {
      hash[i] = Keys::hash(keys_.key(rows[i]));
      __builtin_prefetch(&slots_[hash[i] & mask_]);
    }
    for (size_t i = 0; i < count; ++i) {
      if (insert_hashed(rows[i], hash[i])) return rows[i];
    }
    return std::nullopt;
  }

  const Keys& keys() const { return keys_; }
  size_t memory_bytes() const { return slots_.size() * sizeof(Slot); }

 private:
  static constexpr size_t kNone = ~size_t{0};

  std::optional<uint32_t> insert_hashed(uint32_t row, uint64_t h) {
    const uint32_t tag = tag_of(h);
    const Key k = keys_.key(row);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.tag == 0) {
        s = Slot{tag, row};
        return std::nullopt;
      }
      if (s.tag == tag && keys_.key(s.row) == k) return s.row;
    }
  }

  std::optional<uint32_t> find_from(size_t i, uint32_t tag, const Key& k) const {
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return std::nullopt;
      if (s.tag == tag && keys_.key(s.row) == k) return s.row;
    }
  }

  // The first slot from i on whose tag matches, or kNone when an empty slot comes first.
  size_t first_tag_match(size_t i, uint32_t tag) const {
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].tag == tag) return i;
      if (slots_[i].tag == 0) return kNone;
    }
  }

  struct Slot {
    uint32_t tag = 0;  // 0 marks an empty slot
    uint32_t row = 0;
  };
  // The high half of the hash (the low bits pick the slot); never 0.
  static uint32_t tag_of(uint64_t h) { return static_cast<uint32_t>(h >> 32) | 1u; }

  Keys keys_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace quorvin
