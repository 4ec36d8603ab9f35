#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quorvin {

// Values for some rows of a large table, each set at most once and then read from any
// thread without a lock. A row costs one 32-bit word; storage is spent only on rows that
// are filled, so a search that touches 1 % of a million edges keeps 4 MB of words and
// ten thousand values instead of a million value-sized slots. Values never move once
// stored. A second filler of a row waits for the first and keeps the first value.
template <class T>
class OnceTable {
  // A value whose construction failed would leave its row waiting for ever.
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  explicit OnceTable(size_t rows)
      : rows_(rows),
        words_(std::make_unique<std::atomic<uint32_t>[]>(rows)),
        chunks_(std::make_unique<std::atomic<T*>[]>(chunk_count(rows))) {}
  OnceTable(const OnceTable&) = delete;
  OnceTable& operator=(const OnceTable&) = delete;
  ~OnceTable() {
    const uint32_t stored = next_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < stored; ++i) std::destroy_at(slot(i));
    for (size_t c = 0; c < chunk_count(rows_); ++c) {
      if (T* chunk = chunks_[c].load(std::memory_order_acquire)) {
        ::operator delete(static_cast<void*>(chunk), std::align_val_t{alignof(T)});
      }
    }
  }

  size_t size() const noexcept { return rows_; }

  // The row's value, or null while the row is empty. `row` must be below size().
  const T* get(size_t row) const noexcept {
    const uint32_t word = words_[row].load(std::memory_order_acquire);
    return word >= kFirstIndex ? slot(word - kFirstIndex) : nullptr;
  }

  // Stores `value` for `row` unless another call already did (or is doing so); returns
  // the row's value and whether this call stored it. `row` must be below size().
  std::pair<const T*, bool> fill(size_t row, T&& value) {
    std::atomic<uint32_t>& word = words_[row];
    uint32_t expected = kEmpty;
    if (word.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      // Each row takes at most one index, so indexes never pass the row count.
      const uint32_t index = next_.fetch_add(1, std::memory_order_relaxed);
      T* at = ::new (static_cast<void*>(reserve(index))) T(std::move(value));
      word.store(index + kFirstIndex, std::memory_order_release);
      word.notify_all();
      return {at, true};
    }
    while (expected < kFirstIndex) {
      word.wait(expected, std::memory_order_acquire);
      expected = word.load(std::memory_order_acquire);
    }
    return {slot(expected - kFirstIndex), false};
  }

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kFilling = 1;
  static constexpr uint32_t kFirstIndex = 2;
  static constexpr size_t kChunkBits = 12;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  static size_t chunk_count(size_t rows) noexcept { return (rows + kChunkSize - 1) / kChunkSize; }

  T* slot(uint32_t index) const noexcept {
    T* chunk = chunks_[index >> kChunkBits].load(std::memory_order_acquire);
    return std::launder(chunk + (index & (kChunkSize - 1)));
  }

  // Storage for value `index`, allocating its chunk when this is the chunk's first use.
  T* reserve(uint32_t index) {
    std::atomic<T*>& cell = chunks_[index >> kChunkBits];
    T* chunk = cell.load(std::memory_order_acquire);
    if (chunk == nullptr) {
      T* fresh = static_cast<T*>(::operator new(kChunkSize * sizeof(T), std::align_val_t{alignof(T)}));
      if (cell.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel)) {
        chunk = fresh;
      } else {
        ::operator delete(static_cast<void*>(fresh), std::align_val_t{alignof(T)});
      }
    }
    return chunk + (index & (kChunkSize - 1));
  }

  size_t rows_;
  std::unique_ptr<std::atomic<uint32_t>[]> words_;
  std::unique_ptr<std::atomic<T*>[]> chunks_;
  std::atomic<uint32_t> next_{0};
};

}  // namespace quorvin
