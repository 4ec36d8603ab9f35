/*
 * Starts borrows of the cache's counter: a shared borrow increments it, an exclusive one sets it
 * to -1, and each fails on a conflicting count.
 */
#include "kernels/native/typed_payload_cache.h"

namespace quorvin {

Result<TypedPayloadCache::Borrow> TypedPayloadCache::Borrow::shared(int& count) {
  if (count < 0) return internal_error("typed payload cache borrowed exclusively");
  ++count;
  return Borrow(&count, false);
}

Result<TypedPayloadCache::Borrow> TypedPayloadCache::Borrow::exclusive(int& count) {
  if (count != 0) return internal_error("typed payload cache already borrowed");
  count = -1;
  return Borrow(&count, true);
}

}  // namespace quorvin
