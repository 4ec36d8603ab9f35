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
// `Keys` provides `key_type`, `key(row)` and `static uint64_t hash(key_type)`.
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
  std::optional<uint32_t> insert(uint32_t row) {
    const Key k = keys_.key(row);
    const uint64_t h = Keys::hash(k);
    const uint32_t tag = tag_of(h);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.tag == 0) {
        s = Slot{tag, row};
        return std::nullopt;
      }
      if (s.tag == tag && keys_.key(s.row) == k) return s.row;
    }
  }

  std::optional<uint32_t> find(const Key& k) const {
    const uint64_t h = Keys::hash(k);
    const uint32_t tag = tag_of(h);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return std::nullopt;
      if (s.tag == tag && keys_.key(s.row) == k) return s.row;
    }
  }

  const Keys& keys() const { return keys_; }
  size_t memory_bytes() const { return slots_.size() * sizeof(Slot); }

 private:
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
