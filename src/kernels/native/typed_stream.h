#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.h"
#include "kernels/native/native_search_adapter.h"
#include "kernels/native/typed_kernel.h"
#include "traversal/engine/cursor.h"
#include "traversal/stream/native_batch_stream.h"

namespace quorvin {

// The stream of one typed search: a serial cursor over a graph store, which holds the
// graph. Always serial, on the thread that pulls.
template <TypedKernel K, GraphStore Store>
class TypedStream {
 public:
  using Adapter = NativeSearchAdapter<K, Store>;
  using SearchCursor = Cursor<Adapter>;

  TypedStream(SearchCursor cursor, Store store, const K& kernel)
      : cursor_(std::move(cursor)), search_(std::make_unique<Search>(std::move(store), kernel)) {}

  Result<std::optional<OwnedBatch>> next_batch(size_t n) {
    if (!search_) return std::nullopt;
    QV_ASSIGN_OR_RETURN(auto batch, cursor_.next_batch(search_->adapter, n));
    if (!batch) return std::nullopt;
    OwnedBatch owned;
    owned.reserve(batch->size());
    for (auto& path : *batch) owned.push_back(to_owned(std::move(path)));
    return owned;
  }

  // The cursor's counters; a lazily reading store adds what its reads cost so far.
  SearchStats stats() const {
    SearchStats stats = cursor_.stats();
    if constexpr (requires { search_->store.set_lazy_counters(stats); }) {
      if (search_) search_->store.set_lazy_counters(stats);
    }
    return stats;
  }

  void close() {
    cursor_.close();
    search_.reset();
  }

 private:
  // The adapter refers to the store, so the two stay together at one address.
  struct Search {
    Search(Store s, const K& kernel) : store(std::move(s)), adapter(store, kernel) {}
    Store store;
    Adapter adapter;
  };

  SearchCursor cursor_;
  std::unique_ptr<Search> search_;
};

}  // namespace quorvin
