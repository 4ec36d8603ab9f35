#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "common/thread_pool.h"
#include "traversal/engine/cursor.h"
#include "traversal/engine/parallel_bfs.h"
#include "traversal/engine/parallel_dfs.h"

namespace quorvin {

// Below this path limit a parallel depth-first search would cut its passes to almost
// nothing, so it runs serially.
inline constexpr size_t kParallelDfsMinPaths = 64;

// The cursor of searches over the in-memory graph: serial, or one of the two parallel
// executions, chosen once from the options and the current pool's size.
template <SearchAdapter A>
class GraphCursor {
 public:
  using Batch = typename Cursor<A>::Batch;

  static Result<GraphCursor> create(RunOptions options) {
    if (options.max_visits_per_node == 0) return make_error("max_visits_per_node must be at least 1");
    if (options.parallel && options.strategy == Strategy::kDfs) {
      const size_t threads = std::max<size_t>(1, current_pool().thread_count());
      const bool small_limit = options.max_paths && *options.max_paths < kParallelDfsMinPaths;
      if (!small_limit && options.start_nodes.size() >= threads) {
        const size_t workers = std::max<size_t>(1, std::min(options.start_nodes.size(), threads));
        QV_ASSIGN_OR_RETURN(auto search, ParallelDfs<A>::create(std::move(options), workers));
        return GraphCursor(std::move(search));
      }
    }
    const bool parallel_bfs = options.parallel && options.strategy == Strategy::kBfs;
    QV_ASSIGN_OR_RETURN(Cursor<A> cursor, Cursor<A>::create(std::move(options)));
    if (parallel_bfs) return GraphCursor(ParallelBfs<A>(std::move(cursor)));
    return GraphCursor(std::move(cursor));
  }

  Result<std::optional<Batch>> next_batch(const A& adapter, size_t limit) {
    return std::visit([&](auto& inner) { return inner.next_batch(adapter, limit); }, inner_);
  }
  void close() {
    std::visit([](auto& inner) { inner.close(); }, inner_);
  }
  const SearchStats& stats() const {
    return std::visit([](const auto& inner) -> const SearchStats& { return inner.stats(); }, inner_);
  }

  bool is_serial() const { return std::holds_alternative<Cursor<A>>(inner_); }
  bool is_parallel_bfs() const { return std::holds_alternative<ParallelBfs<A>>(inner_); }
  bool is_parallel_dfs() const { return std::holds_alternative<ParallelDfs<A>>(inner_); }

 private:
  template <class Inner>
  explicit GraphCursor(Inner inner) : inner_(std::move(inner)) {}

  std::variant<Cursor<A>, ParallelBfs<A>, ParallelDfs<A>> inner_;
};

// A whole search that may run in parallel: batches of 1024 drained into one result.
template <SearchAdapter A>
Result<SearchResult<typename A::Output>> search(const A& adapter, RunOptions options) {
  QV_ASSIGN_OR_RETURN(GraphCursor<A> cursor, GraphCursor<A>::create(std::move(options)));
  return drain_cursor(cursor, adapter);
}

}  // namespace quorvin
