#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "common/result.h"
#include "traversal/engine/arena.h"
#include "traversal/engine/search_adapter.h"
#include "traversal/engine/visits.h"
#include "traversal/progress.h"
#include "traversal/run_options.h"
#include "traversal/search_result.h"

namespace quorvin {

// Work units one advance does at most: candidate edges examined plus finished entries
// taken off the stack or queue. Keeps batch requests, progress and parallel passes timely.
inline constexpr size_t kStepBudget = 8192;

template <SearchAdapter A>
class ParallelBfs;
template <SearchAdapter A>
class ParallelDfs;

// A serial search, depth-first or breadth-first, that hands out its result paths in
// batches and resumes exactly where the previous batch stopped. Batch boundaries never
// change the order of the paths.
template <SearchAdapter A>
class Cursor {
 public:
  using State = typename A::State;
  using Path = GraphPath<typename A::Output>;
  using Batch = std::vector<Path>;

  static Result<Cursor> create(RunOptions options) {
    if (options.max_visits_per_node == 0) return make_error("max_visits_per_node must be at least 1");
    Cursor cursor;
    cursor.progress_ = ProgressReporter::create(options.progress);
    cursor.config_ = RunConfig::from(std::move(options));
    return cursor;
  }

  // A non-empty batch of at most `limit` paths, or nullopt at the end. The end and every
  // error close the cursor.
  Result<std::optional<Batch>> next_batch(const A& adapter, size_t limit) {
    if (limit == 0) {
      close();
      return make_error("batch_size must be at least 1");
    }
    for (;;) {
      if (exhausted_) {
        close();
        return std::nullopt;
      }
      Batch out;
      if (Status status = advance(adapter, limit, out); !status) {
        close();
        return std::unexpected(std::move(status).error());
      }
      if (out.empty()) continue;
      if (exhausted_) close();
      return out;
    }
  }

  // Ends the search and releases its memory; the statistics stay readable.
  void close() {
    if (!progress_.finished()) progress_.finish(stats_);
    exhausted_ = true;
    arena_.clear();
    std::vector<Frame>().swap(stack_);
    std::deque<size_t>().swap(queue_);
    visits_ = Visits();
    cache_.reset();
    std::vector<OwnedGraphId>().swap(config_.start_nodes);
  }

  const SearchStats& stats() const { return stats_; }
  bool exhausted() const { return exhausted_; }

  // One step of at most kStepBudget units, appending the paths it finds to `out`.
  Status advance(const A& adapter, size_t limit, Batch& out) {
    QV_RETURN_IF_ERROR(initialize(adapter));
    if (exhausted_) return {};
    Status status = config_.strategy == Strategy::kDfs ? advance_dfs(adapter, limit, out)
                                                       : advance_bfs(adapter, limit, out);
    progress_.tick(stats_);
    return status;
  }

 private:
  friend class ParallelBfs<A>;
  friend class ParallelDfs<A>;

  // A depth-first frame: the next outgoing slot of its entry and the slot range end.
  struct Frame {
    size_t position;
    size_t end;
  };

  Cursor() = default;

  PayloadCache* cache() { return cache_ ? &*cache_ : nullptr; }

  Status initialize(const A& adapter) {
    if (initialized_) return {};
    initialized_ = true;
    if constexpr (A::kUsesPayloadCache) cache_.emplace();
    if ((config_.max_paths && *config_.max_paths == 0) || config_.start_nodes.empty()) {
      exhausted_ = true;
      return {};
    }
    if (config_.strategy == Strategy::kDfs) {
      visits_ = config_.max_visits_per_node == 1 ? Visits::bitset(adapter.node_count())
                                                 : Visits::counts(adapter.node_count());
      return {};
    }
    QV_ASSIGN_OR_RETURN(auto initial, initial_arena(adapter, config_));
    arena_ = std::move(initial.arena);
    queue_ = std::move(initial.queue);
    stats_ = initial.stats;
    return {};
  }

  // The slot range end of an entry: nothing at the depth limit.
  Result<size_t> range_end_of(const A& adapter, const PathEntry<State>& entry) const {
    if (entry.depth >= config_.max_depth) return size_t{0};
    return out_degree_of(adapter, entry);
  }
  Result<size_t> out_degree_of(const A& adapter, const PathEntry<State>& entry) const {
    if (entry.degree_hint != kUnknownDegree) return size_t{entry.degree_hint};
    return adapter.out_degree(entry.node);
  }

  // Records an accepted edge: a growing path's entry joins the arena and its index is
  // returned; a stopped path is materialised into `out` and never enters the arena.
  Result<std::optional<size_t>> accept(const A& adapter, size_t parent, EdgeEval<State>&& eval, Batch& out) {
    if (!eval.stop) return grow_path(parent, eval.edge, eval.node, std::move(eval.state));
    QV_RETURN_IF_ERROR(emit_stopped(adapter, parent, eval.edge, eval.node, std::move(eval.state), out));
    return std::nullopt;
  }

  // Appends the growing path that extends entry `parent` (an arena entry) along `edge`.
  size_t grow_path(size_t parent, uint32_t edge, uint32_t node, State&& state) {
    count_accepted(arena_[parent].depth + size_t{1});
    return arena_.push_child(parent, edge, node, std::move(state));
  }

  // Materialises the path that ends by extending entry `parent` along `edge`.
  Status emit_stopped(const A& adapter, size_t parent, uint32_t edge, uint32_t node, State&& state,
                                        Batch& out) {
    const PathEntry<State> leaf = PathEntry<State>::child_of(arena_[parent], parent, edge, node, std::move(state));
    count_accepted(leaf.depth);
    QV_ASSIGN_OR_RETURN(Path path, adapter.materialize(arena_, leaf, config_.intermediate_states));
    emit(std::move(path), out);
    return {};
  }

  void count_accepted(size_t depth) {
    ++stats_.accepted_edges;
    ++stats_.path_entries;
    stats_.max_depth = std::max(stats_.max_depth, depth);
  }
  size_t accept_entry(PathEntry<State>&& child) {
    count_accepted(child.depth);
    arena_.push_back(std::move(child));
    return arena_.size() - 1;
  }
  void emit(Path&& path, Batch& out) {
    out.push_back(std::move(path));
    ++stats_.stopped_paths;
  }

  bool batch_full(const Batch& out, size_t limit) const {
    return out.size() >= limit || config_.path_limit_reached(stats_.stopped_paths);
  }

  Status push_dfs_start(const A& adapter) {
    QV_ASSIGN_OR_RETURN(auto entry, make_start_entry(adapter, config_.start_nodes[next_start_]));
    ++next_start_;
    QV_ASSIGN_OR_RETURN(size_t end, range_end_of(adapter, entry));
    const uint32_t node = entry.node;
    arena_.push_back(std::move(entry));
    stack_.push_back(Frame{0, end});
    QV_RETURN_IF_ERROR(visits_.increment(node));
    ++stats_.start_nodes;
    ++stats_.path_entries;
    return {};
  }

  // Chooses the form of the visit counters once per step rather than once per edge.
  Status advance_dfs(const A& adapter, size_t limit, Batch& out) {
    return visits_.with_view([&](const auto& seen) { return advance_dfs_with(adapter, seen, limit, out); });
  }

  template <class Seen>
  Status advance_dfs_with(const A& adapter, const Seen& seen, size_t limit, Batch& out) {
    size_t steps = 0;
    for (;;) {
      if (out.size() >= limit) return {};
      if (config_.path_limit_reached(stats_.stopped_paths)) {
        exhausted_ = true;
        return {};
      }
      if (stack_.empty()) {
        if (next_start_ == config_.start_nodes.size()) {
          exhausted_ = true;
          return {};
        }
        // The paths found before an unknown start node still go out: the failure is
        // reported by the next call, which meets the same start node with nothing found.
        if (!out.empty() && !adapter.resolve_start(config_.start_nodes[next_start_])) return {};
        QV_RETURN_IF_ERROR(push_dfs_start(adapter));
      }
      if (arena_.size() != stack_.size()) return internal_error("active entry");
      const size_t top = arena_.size() - 1;
      Frame& frame = stack_.back();
      if (frame.position == frame.end) {
        const uint32_t node = arena_[top].node;
        stack_.pop_back();
        arena_.pop_back();
        QV_RETURN_IF_ERROR(visits_.decrement(node));
        ++steps;
      } else {
        QV_RETURN_IF_ERROR(walk_dfs_slots(adapter, seen, top, steps, out));
      }
      if (steps >= kStepBudget) return {};
    }
  }

  // Examines the top entry's slots until the budget or the first edge the kernel takes,
  // which either becomes the new top or is emitted as a path into `out`. The loop only
  // counts, in locals, and the taken edge is handled after it, so the loop makes no call
  // that would force it to reload what it reads. Inlined into the step loop: most walks
  // examine a few slots before they descend.
  template <class Seen>
  [[gnu::always_inline]] Status walk_dfs_slots(const A& adapter, const Seen& seen, size_t top, size_t& steps,
                                               Batch& out) {
    Frame& frame = stack_.back();
    const size_t to = std::min(frame.position + (kStepBudget - steps), frame.end);
    // Entries never move, and nothing joins the arena before the loop ends.
    const PathEntry<State>& entry = arena_[top];
    const size_t visit_limit = config_.max_visits_per_node;
    PayloadCache* const cache = this->cache();
    size_t examined = 0;
    size_t skipped = 0;
    size_t rejected = 0;
    Status failure;
    std::optional<EdgeEval<State>> taken;
    auto examine = [&](uint32_t edge, uint32_t target) __attribute__((always_inline)) {
      ++examined;
      if (seen.count(target) >= visit_limit) {
        ++skipped;
        return true;
      }
      auto transition = adapter.evaluate(entry.state, entry.node, target, edge, cache);
      if (!transition) [[unlikely]] {
        failure = std::unexpected(std::move(transition).error());
        return false;
      }
      if (transition->rejected()) {
        ++rejected;
        return true;
      }
      taken.emplace(std::move(transition->state), edge, target, transition->stops());
      return false;
    };
    Status walked = adapter.for_each_range(entry.node, frame.position, to, examine);
    frame.position += examined;
    steps += examined;
    stats_.skipped_revisits += skipped;
    stats_.evaluated_edges += examined - skipped;
    stats_.rejected_edges += rejected;
    QV_RETURN_IF_ERROR(walked);
    QV_RETURN_IF_ERROR(failure);
    if (!taken) return {};
    // A stopped path leaves the frame where it is: the caller checks the batch and the
    // path limit, then walks on from the next slot.
    if (taken->stop) return emit_stopped(adapter, top, taken->edge, taken->node, std::move(taken->state), out);
    const size_t child = grow_path(top, taken->edge, taken->node, std::move(taken->state));
    QV_RETURN_IF_ERROR(visits_.increment(arena_[child].node));
    QV_ASSIGN_OR_RETURN(size_t end, range_end_of(adapter, arena_[child]));
    stack_.push_back(Frame{0, end});
    return {};
  }

  // The nodes of the queue's front entries that share the front's depth, at most
  // kStepBudget of them, in queue order.
  std::vector<uint32_t> front_level_nodes() const {
    const size_t depth = arena_[queue_.front()].depth;
    std::vector<uint32_t> nodes;
    for (size_t index : queue_) {
      if (arena_[index].depth != depth || nodes.size() == kStepBudget) break;
      nodes.push_back(arena_[index].node);
    }
    return nodes;
  }

  // Opens a level batch at the queue's front: entries of the front's depth, announced to
  // the adapter so that a lazily reading store can fetch ahead.
  Status open_level(const A& adapter) {
    const std::vector<uint32_t> frontier = front_level_nodes();
    QV_RETURN_IF_ERROR(adapter.announce_frontier(frontier));
    level_remaining_ = frontier.size();
    return {};
  }

  Status load_front_range(const A& adapter) {
    if (range_loaded_) return {};
    QV_ASSIGN_OR_RETURN(range_end_, range_end_of(adapter, arena_[queue_.front()]));
    range_loaded_ = true;
    return {};
  }

  void pop_front_entry() {
    queue_.pop_front();
    if (level_remaining_ > 0) --level_remaining_;
    range_loaded_ = false;
    range_position_ = 0;
  }

  Status advance_bfs(const A& adapter, size_t limit, Batch& out) {
    size_t steps = 0;
    for (;;) {
      if (out.size() >= limit) return {};
      if (config_.path_limit_reached(stats_.stopped_paths) || queue_.empty()) {
        exhausted_ = true;
        return {};
      }
      if constexpr (A::kAnnouncesFrontier) {
        if (level_remaining_ == 0) QV_RETURN_IF_ERROR(open_level(adapter));
      }
      QV_RETURN_IF_ERROR(load_front_range(adapter));
      if (range_position_ == range_end_) {
        pop_front_entry();
        if (++steps >= kStepBudget) return {};
        continue;
      }
      QV_RETURN_IF_ERROR(walk_bfs_front(adapter, limit, steps, out));
      if (steps >= kStepBudget) return {};
    }
  }

  Status walk_bfs_front(const A& adapter, size_t limit, size_t& steps, Batch& out) {
    const size_t parent = queue_.front();
    const size_t to = std::min(range_position_ + (kStepBudget - steps), range_end_);
    Status failure;
    QV_RETURN_IF_ERROR(
        adapter.for_each_range(arena_[parent].node, range_position_, to, [&](uint32_t edge, uint32_t target) {
          ++steps;
          ++range_position_;
          auto eval = eval_arena_edge(adapter, arena_, parent, edge, target, config_, stats_, cache());
          if (!eval) {
            failure = std::unexpected(std::move(eval).error());
            return false;
          }
          if (*eval) {
            auto accepted = accept(adapter, parent, std::move(**eval), out);
            if (!accepted) {
              failure = std::unexpected(std::move(accepted).error());
              return false;
            }
            if (*accepted) queue_.push_back(**accepted);
          }
          return !batch_full(out, limit);
        }));
    return failure;
  }

  RunConfig config_;
  bool range_loaded_ = false;
  size_t range_end_ = 0;
  std::optional<PayloadCache> cache_;
  Visits visits_;
  Arena<State> arena_;
  std::vector<Frame> stack_;
  std::deque<size_t> queue_;
  ProgressReporter progress_;
  size_t range_position_ = 0;
  size_t level_remaining_ = 0;
  size_t next_start_ = 0;
  SearchStats stats_;
  bool initialized_ = false;
  bool exhausted_ = false;
};

// Drains a batch source (anything with next_batch(adapter, n) and stats()) into one result.
template <class C, class A>
auto drain_cursor(C& cursor, const A& adapter) -> Result<SearchResult<typename A::Output>> {
  constexpr size_t kWholeSearchBatch = 1024;
  SearchResult<typename A::Output> result;
  for (;;) {
    QV_ASSIGN_OR_RETURN(auto batch, cursor.next_batch(adapter, kWholeSearchBatch));
    if (!batch) break;
    std::move(batch->begin(), batch->end(), std::back_inserter(result.paths));
  }
  result.stats = cursor.stats();
  return result;
}

// A whole search with one serial cursor, whatever the parallel flag says.
template <SearchAdapter A>
Result<SearchResult<typename A::Output>> search_serial(const A& adapter, RunOptions options) {
  QV_ASSIGN_OR_RETURN(Cursor<A> cursor, Cursor<A>::create(std::move(options)));
  return drain_cursor(cursor, adapter);
}

}  // namespace quorvin
