#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace quorvin {

// A value set at most once and then read from any thread without a lock: one state byte
// beside the value's own storage, so a million cells cost no allocation and no mutex.
// A second filler waits for the first and keeps the first value.
template <class T>
class OnceSlot {
 public:
  OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;
  ~OnceSlot() {
    if (state_.load(std::memory_order_acquire) == kReady) std::destroy_at(ptr());
  }

  // The value, or null while the slot is empty.
  const T* get() const noexcept { return state_.load(std::memory_order_acquire) == kReady ? ptr() : nullptr; }

  // Stores `value` unless another call already did (or is doing so); returns the slot's
  // value and whether this call stored it.
  std::pair<const T*, bool> fill(T&& value) {
    uint8_t expected = kEmpty;
    if (state_.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      ::new (static_cast<void*>(storage_)) T(std::move(value));
      state_.store(kReady, std::memory_order_release);
      state_.notify_all();
      return {ptr(), true};
    }
    while (expected != kReady) {
      state_.wait(expected, std::memory_order_acquire);
      expected = state_.load(std::memory_order_acquire);
    }
    return {ptr(), false};
  }

 private:
  static constexpr uint8_t kEmpty = 0;
  static constexpr uint8_t kFilling = 1;
  static constexpr uint8_t kReady = 2;

  const T* ptr() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

  std::atomic<uint8_t> state_{kEmpty};
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace quorvin
