#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "common/result.h"
#include "graph/repo.h"
#include "kernels/native/eager_graph_store.h"
#include "kernels/native/payload_batch.h"
#include "kernels/native/typed_cache_key.h"
#include "kernels/native/typed_kernel.h"

namespace quorvin {

// Where one record pair's decoded payloads go once some search has decoded them. Shared
// by the cache and the searches that use it; filled at most once.
template <PayloadRecord N, PayloadRecord E>
class PayloadSlot {
 public:
  using Payloads = DecodedPayloads<N, E>;

  std::optional<Payloads> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Keeps a value stored meanwhile by another search and returns the slot's value.
  Payloads fill(Payloads payloads) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(payloads);
    return *value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Payloads> value_;
};

// The decoded typed payloads of one graph object, by kernel key. Belongs to the object
// that holds the graph and is only used from that object's thread; the borrow flag
// turns re-entrant misuse into an internal failure instead of a race.
class TypedPayloadCache {
 public:
  TypedPayloadCache() = default;
  TypedPayloadCache(TypedPayloadCache&&) = default;
  TypedPayloadCache& operator=(TypedPayloadCache&&) = default;

  size_t size() const { return slots_.size(); }

  // The slot stored under `key`, or null; a slot of another type fails.
  template <class Slot>
  Result<std::shared_ptr<Slot>> find(const TypedCacheKey& key) const {
    QV_ASSIGN_OR_RETURN(Borrow borrow, Borrow::shared(borrows_));
    const auto it = slots_.find(key);
    if (it == slots_.end()) return std::shared_ptr<Slot>();
    if (it->second.type != std::type_index(typeid(Slot))) {
      return make_error("typed payload cache stored an unexpected payload type");
    }
    return std::static_pointer_cast<Slot>(it->second.slot);
  }

  template <class Slot>
  Status insert(TypedCacheKey key, std::shared_ptr<Slot> slot) {
    QV_ASSIGN_OR_RETURN(Borrow borrow, Borrow::exclusive(borrows_));
    slots_.insert_or_assign(std::move(key), Entry{std::type_index(typeid(Slot)), std::move(slot)});
    return {};
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> slot;
  };

  // > 0 shared borrows, -1 one exclusive borrow.
  class Borrow {
   public:
    static Result<Borrow> shared(int& count);
    static Result<Borrow> exclusive(int& count);
    Borrow(Borrow&& other) noexcept : count_(std::exchange(other.count_, nullptr)), exclusive_(other.exclusive_) {}
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() {
      if (count_) *count_ = exclusive_ ? 0 : *count_ - 1;
    }

   private:
    Borrow(int* count, bool exclusive) : count_(count), exclusive_(exclusive) {}
    int* count_;
    bool exclusive_;
  };

  std::unordered_map<TypedCacheKey, Entry, TypedCacheKeyHash> slots_;
  mutable int borrows_ = 0;
};

template <TypedKernel K>
using PayloadSlotOf = PayloadSlot<typename K::NodeRecord, typename K::EdgeRecord>;
template <TypedKernel K>
using DecodedPayloadsOf = DecodedPayloads<typename K::NodeRecord, typename K::EdgeRecord>;

template <TypedKernel K>
TypedCacheKey typed_cache_key(const K& kernel) {
  return TypedCacheKey{kernel.node_fields(), kernel.edge_fields(), typeid(typename K::NodeRecord),
                       typeid(typename K::EdgeRecord)};
}

// The slot for the kernel's key, created (empty) when the cache has none.
template <TypedKernel K>
Result<std::shared_ptr<PayloadSlotOf<K>>> payload_slot(TypedPayloadCache& cache, const K& kernel) {
  TypedCacheKey key = typed_cache_key(kernel);
  QV_ASSIGN_OR_RETURN(auto slot, cache.find<PayloadSlotOf<K>>(key));
  if (slot) return slot;
  slot = std::make_shared<PayloadSlotOf<K>>();
  QV_RETURN_IF_ERROR(cache.insert(std::move(key), slot));
  return slot;
}

// Every record the kernel declares, decoded from the graph's payload tables.
template <TypedKernel K>
Result<DecodedPayloadsOf<K>> decode_payloads(const Repo& repo, const K& kernel) {
  using N = typename K::NodeRecord;
  using E = typename K::EdgeRecord;
  const std::vector<PayloadField> node_fields = kernel.node_fields();
  const std::vector<PayloadField> edge_fields = kernel.edge_fields();
  QV_ASSIGN_OR_RETURN(auto node_batch, project_batch(repo.node_payload(), node_fields));
  QV_ASSIGN_OR_RETURN(auto edge_batch, project_batch(repo.edge_payload(), edge_fields));
  QV_ASSIGN_OR_RETURN(std::vector<N> nodes, decode_all<N>(*node_batch, repo.node_count()));
  QV_ASSIGN_OR_RETURN(std::vector<E> edges, decode_all<E>(*edge_batch, repo.edge_count()));
  return DecodedPayloadsOf<K>{std::make_shared<const std::vector<N>>(std::move(nodes)),
                              std::make_shared<const std::vector<E>>(std::move(edges))};
}

// The slot's payloads, decoded (outside any lock) on first use. A failed decoding leaves
// the slot empty, so a later search tries again.
template <TypedKernel K>
Result<DecodedPayloadsOf<K>> cached_payloads(PayloadSlotOf<K>& slot, const Repo& repo, const K& kernel) {
  if (auto payloads = slot.get()) return *std::move(payloads);
  QV_ASSIGN_OR_RETURN(DecodedPayloadsOf<K> decoded, decode_payloads(repo, kernel));
  return slot.fill(std::move(decoded));
}

}  // namespace quorvin
