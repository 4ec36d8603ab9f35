/*
 * Hashes a TypedCacheKey by folding both field lists, then both record type hashes, into one
 * 64-bit value.
 */
#include "kernels/native/typed_cache_key.h"

#include "common/hash.h"

namespace quorvin {

namespace {

uint64_t mix(uint64_t h, uint64_t value) { return hash_u64(h ^ (value + 0x9e3779b97f4a7c15ULL + (h << 6))); }

uint64_t hash_fields(uint64_t h, const std::vector<PayloadField>& fields) {
  // The count goes in first, so the split between node and edge lists affects the hash: moving one
  // field from one list to the other changes it.
  h = mix(h, fields.size());
  for (const PayloadField& field : fields) {
    h = mix(h, hash_bytes(field.column));
    h = mix(h, hash_bytes(field.alias));
  }
  return h;
}

}  // namespace

size_t TypedCacheKeyHash::operator()(const TypedCacheKey& key) const noexcept {
  uint64_t h = hash_fields(0, key.node_fields);
  h = hash_fields(h, key.edge_fields);
  h = mix(h, key.node_type.hash_code());
  h = mix(h, key.edge_type.hash_code());
  return static_cast<size_t>(h);
}

}  // namespace quorvin
