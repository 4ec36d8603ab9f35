#pragma once

#include <cstddef>

namespace quorvin {

// A search whose random reads fall within this many bytes finds them in the processor's
// caches after its first steps, and asking for them early only costs instructions. The
// crossover as measured: a 10k-node, 100k-edge graph searched no faster with prefetches
// and a 6k-node street network a fifth slower, while from 30k nodes and 300k edges on
// prefetches halved the time.
inline constexpr size_t kCacheResidentBytes = size_t{2} << 20;

// Whether a walk whose random reads span `bytes` should ask for them ahead of use.
inline bool prefetch_pays(size_t bytes) noexcept { return bytes > kCacheResidentBytes; }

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
