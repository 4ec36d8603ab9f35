#pragma once

#include <memory>
#include <utility>

#include "common/result.h"
#include "graph/graph.h"
#include "graph/parquet_fields.h"
#include "kernels/native/eager_graph_store.h"
#include "kernels/native/parquet_graph_store.h"
#include "kernels/native/typed_kernel.h"
#include "kernels/native/typed_payload_cache.h"
#include "kernels/native/typed_stream.h"
#include "traversal/run_options.h"
#include "traversal/stream/deferred.h"
#include "traversal/stream/managed.h"

// Typed searches consumed as streams. The cursor is built at once, so invalid options
// fail when the stream is started; the store (decoding payloads or opening files) is
// built at the first pull, and never when the stream is closed unpulled.
namespace quorvin {

// `make_store()` builds the store that the search runs over: Result<Store>.
template <TypedKernel K, GraphStore Store, class MakeStore>
NativeBatchStreamPtr deferred_typed_stream(typename TypedStream<K, Store>::SearchCursor cursor, const K& kernel,
                                           MakeStore make_store) {
  using Inner = Managed<TypedStream<K, Store>>;
  auto start = [cursor = std::move(cursor), kernel, make_store = std::move(make_store)]() mutable -> Result<Inner> {
    QV_ASSIGN_OR_RETURN(Store store, make_store());
    return Inner(TypedStream<K, Store>(std::move(cursor), std::move(store), kernel));
  };
  return make_managed(Deferred(std::move(start)));
}

// Over records decoded through the graph object's cache, by whichever search needs them
// first.
template <TypedKernel K>
Result<NativeBatchStreamPtr> stream_typed_eager_cached(std::shared_ptr<const Graph> graph, TypedPayloadCache& cache,
                                                       const K& kernel, RunOptions options) {
  using Store = EagerGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;
  using SearchCursor = typename TypedStream<K, Store>::SearchCursor;
  QV_ASSIGN_OR_RETURN(auto slot, payload_slot(cache, kernel));
  QV_ASSIGN_OR_RETURN(SearchCursor cursor, SearchCursor::create(std::move(options)));
  auto make_store = [graph = std::move(graph), slot = std::move(slot), kernel]() mutable -> Result<Store> {
    const Repo& repo = graph->repo();
    QV_ASSIGN_OR_RETURN(DecodedPayloadsOf<K> payloads, cached_payloads(*slot, repo, kernel));
    return Store::create(repo, std::move(payloads), std::move(graph));
  };
  return deferred_typed_stream<K, Store>(std::move(cursor), kernel, std::move(make_store));
}

// Over payload rows read from the graph's Parquet files as the search reaches them; the
// stream's counters include what the reads cost.
template <TypedKernel K>
Result<NativeBatchStreamPtr> stream_typed_parquet_lazy(std::shared_ptr<const Graph> graph, ParquetPaths paths,
                                                       const K& kernel, RunOptions options) {
  using Store = ParquetGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;
  using SearchCursor = typename TypedStream<K, Store>::SearchCursor;
  QV_ASSIGN_OR_RETURN(SearchCursor cursor, SearchCursor::create(std::move(options)));
  auto make_store = [graph = std::move(graph), paths = std::move(paths), kernel]() mutable -> Result<Store> {
    const Repo& repo = graph->repo();
    return Store::from_owner(repo, paths, kernel.node_fields(), kernel.edge_fields(), std::move(graph));
  };
  return deferred_typed_stream<K, Store>(std::move(cursor), kernel, std::move(make_store));
}

}  // namespace quorvin
