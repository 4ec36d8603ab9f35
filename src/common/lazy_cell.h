#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace quorvin {

// A value computed on first use, at most once, safe to ask for from many threads:
// concurrent first callers wait for the single initialisation.
template <class T>
class LazyCell {
 public:
  template <class F>
  const T& get(F&& init) const {
    std::call_once(once_, [&] {
      value_.emplace(init());
      ready_.store(true, std::memory_order_release);
    });
    return *value_;
  }

  bool initialized() const { return ready_.load(std::memory_order_acquire); }

 private:
  mutable std::once_flag once_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

}  // namespace quorvin
