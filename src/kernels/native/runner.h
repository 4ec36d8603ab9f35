#pragma once

#include <memory>

#include "common/result.h"
#include "graph/graph.h"
#include "graph/parquet_fields.h"
#include "graph/repo.h"
#include "kernels/native/typed_payload_cache.h"
#include "traversal/run_options.h"
#include "traversal/search_result.h"
#include "traversal/stream/native_batch_stream.h"

namespace quorvin {

// One legacy native kernel, built from its parameters, adapted to the engine's entry
// points over the in-memory graph. Each operation runs a search of its own over a copy
// of the kernel, so one runner serves any number of searches.
class RunKernel {
 public:
  virtual ~RunKernel() = default;
  // A whole search; path states leave as field lists.
  virtual Result<SearchResult<StateFields>> run(const Graph& graph, RunOptions options) const = 0;
  // A search handed out in batches; the stream holds the graph until it is closed.
  virtual Result<NativeBatchStreamPtr> stream(std::shared_ptr<const Graph> graph, RunOptions options) const = 0;
};

// One typed native kernel adapted to every kind of graph: payloads decoded for one
// search, decoded through the graph object's cache, or read lazily from Parquet files;
// whole or as a stream of batches that holds the graph until it is closed.
class RunTypedKernel {
 public:
  virtual ~RunTypedKernel() = default;
  virtual Result<NativeBatchStreamPtr> stream_eager_cached(std::shared_ptr<const Graph> graph,
                                                           TypedPayloadCache& cache, RunOptions options) const = 0;
  virtual Result<NativeBatchStreamPtr> stream_parquet_lazy(std::shared_ptr<const Graph> graph, ParquetPaths paths,
                                                           RunOptions options) const = 0;
  virtual Result<OwnedSearchResult> run_eager(const Repo& repo, RunOptions options) const = 0;
  virtual Result<OwnedSearchResult> run_eager_cached(const Repo& repo, TypedPayloadCache& cache,
                                                     RunOptions options) const = 0;
  virtual Result<OwnedSearchResult> run_parquet_lazy(const Repo& repo, const ParquetPaths& paths,
                                                     RunOptions options) const = 0;
};

}  // namespace quorvin
