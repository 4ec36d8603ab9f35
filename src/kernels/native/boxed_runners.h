/*
 * Wraps a kernel behind the RunKernel or RunTypedKernel interface so callers can run or stream it
 * without knowing its type. The legacy runner binds a copy of its kernel to each graph it is
 * given, searches or streams with it, and encodes states through one encoder shared with all its
 * streams. The typed runner copies its kernel on every call and forwards it to the matching eager
 * or Parquet-lazy typed function. The two boxed_ factories hand each runner out as a unique_ptr to
 * its interface.
 */
#pragma once

#include <memory>
#include <utility>

#include "common/result.h"
#include "kernels/native/runner.h"
#include "kernels/native/state_encoder.h"
#include "kernels/native/typed_kernel.h"
#include "kernels/native/typed_search.h"
#include "kernels/native/typed_streams.h"
#include "search/graph_stream.h"
#include "search/search_paths.h"
#include "traversal/stream/managed.h"

namespace quorvin {

// A legacy kernel may bind itself to one graph before a search, for example to look its
// payload columns up once instead of per edge: `K bound_to(const Repo&) const`.
template <class K>
K bound_kernel(const K& kernel, const Repo& repo) {
  // Only a bound_to that returns exactly K counts; any other return type takes the else branch,
  // and the kernel is copied unchanged.
  if constexpr (requires { { kernel.bound_to(repo) } -> std::same_as<K>; }) {
    return kernel.bound_to(repo);
  } else {
    return kernel;
  }
}

template <class K>
class LegacyRunner final : public RunKernel {
 public:
  // One encoder per runner, made here and reused by every run and stream.
  explicit LegacyRunner(K kernel) : kernel_(std::move(kernel)), encoder_(std::make_shared<StateEncoder<State>>()) {}

  Result<SearchResult<StateFields>> run(const Graph& graph, RunOptions options) const override {
    // Binding a copy leaves kernel_ unbound, so the same runner can serve other graphs.
    const K kernel = bound_kernel(kernel_, graph.repo());
    QV_ASSIGN_OR_RETURN(auto result, search_paths_with(graph, kernel, std::move(options)));
    // Each result state is converted to its StateFields through the shared encoder.
    return std::move(result).try_map_state([this](State&& state) { return (*encoder_)(state); });
  }

  Result<NativeBatchStreamPtr> stream(std::shared_ptr<const Graph> graph, RunOptions options) const override {
    using GraphStream = Stream<K, StateEncoder<State>>;
    // The cursor is made from the options before the kernel is bound, so an options error returns
    // first.
    QV_ASSIGN_OR_RETURN(auto cursor, GraphStream::Cursor::create(std::move(options)));
    K kernel = bound_kernel(kernel_, graph->repo());
    // The stream takes the graph's shared pointer together with the bound kernel and the shared
    // encoder.
    return make_managed(GraphStream(std::move(cursor), std::move(graph), std::move(kernel), encoder_));
  }

 private:
  using State = typename K::State;
  K kernel_;
  // Shared with every stream started from this runner.
  std::shared_ptr<const StateEncoder<State>> encoder_;
};

template <TypedKernel K>
class TypedRunner final : public RunTypedKernel {
 public:
  explicit TypedRunner(K kernel) : kernel_(std::move(kernel)) {}

  Result<NativeBatchStreamPtr> stream_eager_cached(std::shared_ptr<const Graph> graph, TypedPayloadCache& cache,
                                                   RunOptions options) const override {
    // Every entry point copies kernel_ first and passes only the copy on.
    const K kernel = kernel_;
    return stream_typed_eager_cached(std::move(graph), cache, kernel, std::move(options));
  }
  Result<NativeBatchStreamPtr> stream_parquet_lazy(std::shared_ptr<const Graph> graph, ParquetPaths paths,
                                                   RunOptions options) const override {
    const K kernel = kernel_;
    return stream_typed_parquet_lazy(std::move(graph), std::move(paths), kernel, std::move(options));
  }

  Result<OwnedSearchResult> run_eager(const Repo& repo, RunOptions options) const override {
    const K kernel = kernel_;
    return run_typed_eager(repo, kernel, std::move(options));
  }
  Result<OwnedSearchResult> run_eager_cached(const Repo& repo, TypedPayloadCache& cache,
                                             RunOptions options) const override {
    const K kernel = kernel_;
    return run_typed_eager_cached(repo, cache, kernel, std::move(options));
  }
  Result<OwnedSearchResult> run_parquet_lazy(const Repo& repo, const ParquetPaths& paths,
                                             RunOptions options) const override {
    const K kernel = kernel_;
    return run_typed_parquet_lazy(repo, paths, kernel, std::move(options));
  }

 private:
  K kernel_;
};

// The runner of a legacy kernel whose states encode as records.
template <class K>
std::unique_ptr<RunKernel> boxed_run_with_state_encoder(K kernel) {
  // The runner takes ownership of the kernel; nothing is bound until run or stream is called.
  return std::make_unique<LegacyRunner<K>>(std::move(kernel));
}

template <TypedKernel K>
std::unique_ptr<RunTypedKernel> boxed_typed_run(K kernel) {
  return std::make_unique<TypedRunner<K>>(std::move(kernel));
}

}  // namespace quorvin
