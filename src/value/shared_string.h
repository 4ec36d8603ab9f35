#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvin {

// An immutable UTF-8 string behind one pointer to an intrusively reference-counted
// buffer. Copying a state slot or a value copies the pointer and bumps the count, so
// strings cost no allocation once built. The count is atomic because states are
// copied on several worker threads at once. The empty string holds no buffer.
class SharedString {
 public:
  SharedString() noexcept = default;
  explicit SharedString(std::string_view text);

  SharedString(const SharedString& other) noexcept : rep_(other.rep_) { retain(); }
  SharedString(SharedString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  SharedString& operator=(const SharedString& other) noexcept {
    SharedString copy(other);
    swap(copy);
    return *this;
  }
  SharedString& operator=(SharedString&& other) noexcept {
    SharedString moved(static_cast<SharedString&&>(other));
    swap(moved);
    return *this;
  }
  ~SharedString() { release(); }

  void swap(SharedString& other) noexcept {
    Rep* tmp = rep_;
    rep_ = other.rep_;
    other.rep_ = tmp;
  }

  std::string_view view() const noexcept {
    return rep_ ? std::string_view(chars(rep_), rep_->size) : std::string_view();
  }
  const char* data() const noexcept { return rep_ ? chars(rep_) : ""; }
  size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  bool empty() const noexcept { return size() == 0; }

  // True when both refer to one buffer (or both are empty): equal without a byte compare.
  bool same_buffer(const SharedString& other) const noexcept { return rep_ == other.rep_; }
  // Holders of this buffer; 0 for the empty string. For tests and assertions.
  uint64_t use_count() const noexcept { return rep_ ? rep_->refs.load(std::memory_order_relaxed) : 0; }

 private:
  struct Rep {
    std::atomic<uint64_t> refs;
    size_t size;
  };

  static const char* chars(const Rep* rep) noexcept { return reinterpret_cast<const char*>(rep + 1); }
  void retain() noexcept {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Rep* rep_ = nullptr;
};

}  // namespace quorvin
