/*
 * Elements start in the inline_ buffer, data_ points at whichever storage holds them, and
 * capacity_ stays N while inline. reserve and grow_keeping move elements into a fresh aligned heap
 * block and free any old heap block through release_heap, which also resets to the inline state;
 * take either steals a heap block or moves inline elements one by one. Indexing, back and pop_back
 * are unchecked.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quorvin {

// A vector that keeps up to N elements in place and moves to the heap only beyond that,
// so copying a small state costs no allocation for the element array.
template <class T, size_t N>
class SmallVector {
  static_assert(N > 0);

 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() noexcept = default;
  // Elements are value-initialised, e.g. zeros for int.
  explicit SmallVector(size_t count) { resize(count); }
  SmallVector(size_t count, const T& value) { assign(count, value); }
  SmallVector(std::initializer_list<T> items) { append_copies(items.begin(), items.end()); }
  // The constraint keeps SmallVector(3, 7) with int arguments on the count-and-value constructor.
  template <class It>
    requires(!std::is_integral_v<It>)
  SmallVector(It first, It last) {
    append_copies(first, last);
  }

  SmallVector(const SmallVector& other) { append_copies(other.begin(), other.end()); }
  [[gnu::always_inline]] SmallVector(SmallVector&& other) noexcept { take(other); }
  SmallVector& operator=(const SmallVector& other) {
    // clear keeps the heap block, so a copy reuses capacity already held.
    if (this != &other) {
      clear();
      append_copies(other.begin(), other.end());
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      clear();
      // take requires no heap block, so the old one is freed first.
      release_heap();
      take(other);
    }
    return *this;
  }
  ~SmallVector() {
    // Elements are destroyed while still in their storage, then the heap block goes.
    clear();
    release_heap();
  }

  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  // True while the elements live in the inline buffer.
  bool is_inline() const noexcept { return data_ == inline_data(); }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](size_t i) noexcept { return data_[i]; }
  const T& operator[](size_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }

  void reserve(size_t wanted) {
    if (wanted <= capacity_) return;
    // Allocates exactly the requested size; doubling happens only in grow_keeping. The aligned new
    // is matched by the aligned delete in release_heap.
    T* fresh = static_cast<T*>(::operator new(wanted * sizeof(T), std::align_val_t(alignof(T))));
    std::uninitialized_move(data_, data_ + size_, fresh);
    std::destroy(data_, data_ + size_);
    release_heap();
    data_ = fresh;
    capacity_ = wanted;
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    // When full, the new element is built straight into its slot in the larger block, e.g. N 4
    // holding 4 grows to capacity 8.
    if (size_ == capacity_) grow_keeping(std::forward<Args>(args)...);
    else new (data_ + size_) T(std::forward<Args>(args)...);
    return data_[size_++];
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // Requires a non-empty vector.
  void pop_back() noexcept { data_[--size_].~T(); }

  void resize(size_t count) {
    if (count < size_) {
      std::destroy(data_ + count, data_ + size_);
    } else {
      reserve(count);
      // Growing past capacity reserves exactly count, e.g. N 4 resized from 2 to 6 moves to a heap
      // block of 6.
      std::uninitialized_value_construct(data_ + size_, data_ + count);
    }
    size_ = count;
  }
  void assign(size_t count, const T& value) {
    clear();
    reserve(count);
    std::uninitialized_fill_n(data_, count, value);
    size_ = count;
  }
  void clear() noexcept {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

  friend bool operator==(const SmallVector& a, const SmallVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  template <class It>
  void append_copies(It first, It last) {
    // One reserve of the exact final size, so the loop never reallocates.
    reserve(size_ + static_cast<size_t>(std::distance(first, last)));
    for (; first != last; ++first) new (data_ + size_++) T(*first);
  }

  // The new element is built before the old ones move, since it may refer to one of them.
  template <class... Args>
  void grow_keeping(Args&&... args) {
    // Doubling never sticks at zero, since N > 0 and capacity never falls below N.
    const size_t wanted = capacity_ * 2;
    T* fresh = static_cast<T*>(::operator new(wanted * sizeof(T), std::align_val_t(alignof(T))));
    new (fresh + size_) T(std::forward<Args>(args)...);
    std::uninitialized_move(data_, data_ + size_, fresh);
    std::destroy(data_, data_ + size_);
    release_heap();
    data_ = fresh;
    capacity_ = wanted;
  }

  void release_heap() noexcept {
    // Only a heap block is freed; the inline buffer belongs to the object.
    if (!is_inline()) ::operator delete(data_, std::align_val_t(alignof(T)));
    data_ = inline_data();
    capacity_ = N;
  }

  // Only called when this holds no elements and no heap block. States are moved several
  // times on their way from a kernel into the search arena, so this stays inline.
  [[gnu::always_inline]] void take(SmallVector& other) noexcept {
    // Inline storage cannot change owner, so elements move one by one and other keeps its buffer,
    // left empty.
    if (other.is_inline()) {
      const size_t count = other.size_;
      T* from = other.data_;
      for (size_t i = 0; i < count; ++i) {
        new (data_ + i) T(std::move(from[i]));
        from[i].~T();
      }
      size_ = count;
      other.size_ = 0;
      return;
    }
    // A heap block is handed over by pointer, and other is reset to its empty inline state so its
    // destructor frees nothing.
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = other.inline_data();
    other.size_ = 0;
    other.capacity_ = N;
  }

  // Each object starts pointing at its own inline buffer, never another's.
  T* data_ = inline_data();
  size_t size_ = 0;
  size_t capacity_ = N;
  // Raw bytes: no element exists in a slot until placement new builds it.
  alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace quorvin
