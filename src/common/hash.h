#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvin {

// A 64-bit finaliser with full avalanche (splitmix64): consecutive integers spread
// over the whole table.
inline uint64_t hash_u64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Hashes bytes eight at a time. IDs are short, so the loop is a few multiplies.
inline uint64_t hash_bytes(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ (n * 0xff51afd7ed558ccdULL);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ hash_u64(w)) * 0x9e3779b97f4a7c15ULL;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ hash_u64(w)) * 0x9e3779b97f4a7c15ULL;
  }
  return hash_u64(h);
}

}  // namespace quorvin
