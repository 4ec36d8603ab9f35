/*
 * Replaces the global plain, array, aligned and nothrow forms of operator new so that each request
 * bumps one process-wide counter before it is served by malloc or aligned_alloc. Every delete form
 * shown hands the pointer to free. The global operators are defined in this header, so a second
 * including file in the same executable would define them twice.
 */
#pragma once

// Counts heap allocations by replacing the global allocation functions. Include it from
// exactly one file of a benchmark executable; read `g_allocations` around the code under
// measurement.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};

void* counted_alloc(std::size_t size, std::size_t align) {
  // The count is taken before allocating, so a request that then fails is still counted. Relaxed
  // order is enough because only the running total is read.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request becomes one byte, since malloc(0) may return null and the check below
  // would turn that into bad_alloc.
  if (size == 0) size = 1;
  // The plain forms pass 0 and so take malloc. aligned_alloc needs a size that is a multiple of
  // the alignment: size 10 at alignment 64 rounds to (10+63)/64*64 = 64.
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size)
                                               : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size, 0); }
void* operator new[](std::size_t size) { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) { return counted_alloc(size, static_cast<std::size_t>(align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted_alloc(size, static_cast<std::size_t>(align)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
