#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/interrupt.h"
#include "common/parallel_map.h"
#include "common/thread_pool.h"
#include "traversal/engine/cursor.h"

namespace quorvin {

// A depth-first search whose start nodes are dealt out to several serial cursors that
// advance side by side on the pool, one step budget per pass. Results are combined in
// worker order, so the output is fixed for a given batch size and pool size.
template <SearchAdapter A>
class ParallelDfs {
 public:
  using Batch = typename Cursor<A>::Batch;

  // `workers` cursors (at least 1); start node i goes to worker i mod workers.
  static Result<ParallelDfs> create(RunOptions options, size_t workers) {
    ParallelDfs search;
    search.max_paths_ = options.max_paths;
    search.progress_ = ProgressReporter::create(options.progress);
    std::vector<std::vector<OwnedGraphId>> shares(workers);
    for (size_t i = 0; i < options.start_nodes.size(); ++i) {
      shares[i % workers].push_back(std::move(options.start_nodes[i]));
    }
    for (std::vector<OwnedGraphId>& share : shares) {
      RunOptions worker = options;
      worker.start_nodes = std::move(share);
      worker.max_paths.reset();
      worker.parallel = false;
      worker.progress = false;
      QV_ASSIGN_OR_RETURN(Cursor<A> cursor, Cursor<A>::create(std::move(worker)));
      search.workers_.push_back(std::move(cursor));
    }
    return search;
  }

  Result<std::optional<Batch>> next_batch(const A& adapter, size_t limit) {
    if (limit == 0) {
      close();
      return make_error("batch_size must be at least 1");
    }
    auto batch = collect(adapter, limit);
    if (!batch || !*batch) close();
    return batch;
  }

  void close() {
    std::vector<Cursor<A>>().swap(workers_);
    if (!progress_.finished()) progress_.finish(stats_);
  }

  const SearchStats& stats() const { return stats_; }

 private:
  struct WorkerResult {
    Status status;
    Batch paths;
  };

  ParallelDfs() = default;

  // Paths still wanted in this call: the batch size, cut to what the path limit leaves.
  size_t wanted(size_t limit) const {
    if (!max_paths_) return limit;
    const size_t remaining = emitted_ >= *max_paths_ ? 0 : *max_paths_ - emitted_;
    return std::min(limit, remaining);
  }

  Result<std::optional<Batch>> collect(const A& adapter, size_t limit) {
    for (;;) {
      const size_t want = wanted(limit);
      std::vector<size_t> active;
      for (size_t i = 0; i < workers_.size(); ++i) {
        if (!workers_[i].exhausted()) active.push_back(i);
      }
      if (active.empty() || want == 0) return std::nullopt;
      QV_RETURN_IF_ERROR(check_interrupt());
      std::vector<WorkerResult> results(active.size());
      parallel_for_each_index(current_pool(), active.size(), [&](size_t k) {
        const size_t share = want / active.size() + (k < want % active.size() ? 1 : 0);
        results[k] = run_worker(adapter, workers_[active[k]], share);
      });
      stats_ = SearchStats{};
      for (const Cursor<A>& worker : workers_) stats_.merge(worker.stats());
      progress_.tick(stats_);
      for (WorkerResult& result : results) QV_RETURN_IF_ERROR(result.status);
      Batch out;
      for (WorkerResult& result : results) std::move(result.paths.begin(), result.paths.end(), std::back_inserter(out));
      emitted_ += out.size();
      if (!out.empty()) return out;
    }
  }

  static WorkerResult run_worker(const A& adapter, Cursor<A>& worker, size_t limit) {
    WorkerResult result;
    if (limit == 0) return result;
    const size_t before = worker.stats_.evaluated_edges;
    result.status = worker.advance(adapter, limit, result.paths);
    worker.stats_.parallel_edges += worker.stats_.evaluated_edges - before;
    return result;
  }

  std::optional<size_t> max_paths_;
  std::vector<Cursor<A>> workers_;
  ProgressReporter progress_;
  size_t emitted_ = 0;
  SearchStats stats_;
};

}  // namespace quorvin
