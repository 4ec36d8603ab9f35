#pragma once

#include <utility>

#include "common/result.h"
#include "graph/parquet_fields.h"
#include "graph/repo.h"
#include "kernels/native/eager_graph_store.h"
#include "kernels/native/native_search_adapter.h"
#include "kernels/native/parquet_graph_store.h"
#include "kernels/native/typed_kernel.h"
#include "kernels/native/typed_payload_cache.h"
#include "traversal/engine/cursor.h"
#include "traversal/run_options.h"
#include "traversal/search_result.h"

// Whole searches of typed kernels. Every one runs serially through one cursor, whatever
// the options' parallel flag says, on the calling thread.
namespace quorvin {

inline OwnedSearchResult to_owned_result(SearchResult<StateFields> result) {
  OwnedSearchResult owned;
  owned.stats = result.stats;
  owned.paths.reserve(result.paths.size());
  for (GraphPath<StateFields>& path : result.paths) owned.paths.push_back(to_owned(std::move(path)));
  return owned;
}

// Over records decoded already.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_payloads(const Repo& repo, const K& kernel, DecodedPayloadsOf<K> payloads,
                                             RunOptions options) {
  using Store = EagerGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;
  QV_ASSIGN_OR_RETURN(const Store store, Store::create(repo, std::move(payloads)));
  const NativeSearchAdapter<K, Store> adapter(store, kernel);
  QV_ASSIGN_OR_RETURN(SearchResult<StateFields> result, search_serial(adapter, std::move(options)));
  return to_owned_result(std::move(result));
}

// Decodes the kernel's records for this search alone.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_eager(const Repo& repo, const K& kernel, RunOptions options) {
  QV_ASSIGN_OR_RETURN(DecodedPayloadsOf<K> payloads, decode_payloads(repo, kernel));
  return run_typed_payloads(repo, kernel, std::move(payloads), std::move(options));
}

// Decodes the kernel's records once per cache and reuses them afterwards.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_eager_cached(const Repo& repo, TypedPayloadCache& cache, const K& kernel,
                                                 RunOptions options) {
  QV_ASSIGN_OR_RETURN(auto slot, payload_slot(cache, kernel));
  QV_ASSIGN_OR_RETURN(DecodedPayloadsOf<K> payloads, cached_payloads(*slot, repo, kernel));
  return run_typed_payloads(repo, kernel, std::move(payloads), std::move(options));
}

// Reads payload rows from the graph's Parquet files as the search reaches them, and
// reports what the reads cost in the lazy counters.
template <TypedKernel K>
Result<OwnedSearchResult> run_typed_parquet_lazy(const Repo& repo, const ParquetPaths& paths, const K& kernel,
                                                 RunOptions options) {
  using Store = ParquetGraphStore<typename K::NodeRecord, typename K::EdgeRecord>;
  QV_ASSIGN_OR_RETURN(const Store store, Store::from_owner(repo, paths, kernel.node_fields(), kernel.edge_fields()));
  const NativeSearchAdapter<K, Store> adapter(store, kernel);
  QV_ASSIGN_OR_RETURN(SearchResult<StateFields> result, search_serial(adapter, std::move(options)));
  store.set_lazy_counters(result.stats);
  return to_owned_result(std::move(result));
}

}  // namespace quorvin
