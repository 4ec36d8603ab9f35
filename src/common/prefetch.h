#pragma once

namespace quorvin {

// Asks for the cache line holding `address` ahead of its use. Unlike __builtin_prefetch,
// which GCC deletes from a loop that does nothing else, this always stays.
inline void prefetch_read(const void* address) noexcept {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

}  // namespace quorvin
