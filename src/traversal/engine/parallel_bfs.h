#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/interrupt.h"
#include "common/parallel_map.h"
#include "common/thread_pool.h"
#include "traversal/engine/cursor.h"

namespace quorvin {

// Queue entries below which a frontier is small enough for the serial step.
inline constexpr size_t kParallelQueueEntries = 512;

// A breadth-first search that evaluates the candidate edges of wide frontiers on the
// pool and accepts them afterwards in exactly the serial order, so its paths are the
// serial breadth-first paths for every pool size.
template <SearchAdapter A>
class ParallelBfs {
 public:
  using State = typename A::State;
  using Batch = typename Cursor<A>::Batch;

  // Children at the depth limit are counted where a pass evaluates them and left out of
  // the queue, which still counts them where its length decides how passes run. Under a
  // path limit an edge counts as accepted only in its turn, so they go through pending.
  explicit ParallelBfs(Cursor<A> cursor) : cursor_(std::move(cursor)) {
    cursor_.queues_leaves_ = cursor_.config_.max_paths.has_value();
  }

  Result<std::optional<Batch>> next_batch(const A& adapter, size_t limit) {
    if (limit == 0) {
      close();
      return make_error("batch_size must be at least 1");
    }
    auto batch = collect(adapter, limit);
    if (!batch || !*batch || cursor_.exhausted_) close();
    return batch;
  }

  void close() {
    cursor_.close();
    pending_ = PendingQueue{};
    pending_growing_ = 0;
    ahead_.reset();
  }

  const SearchStats& stats() const { return cursor_.stats_; }

 private:
  // An edge a parallel pass took and the serial order has not accepted yet. The pass
  // builds the whole entry, and materialises a stopped path, on the pool; accepting it is
  // then a move. A materialisation error only counts once its path is accepted.
  struct Pending {
    PathEntry<State> entry;
    std::unique_ptr<Result<typename Cursor<A>::Path>> stopped;
  };
  // Slots [from, to) of the queue entry `entry`.
  struct EdgeRange {
    size_t entry;
    size_t from;
    size_t to;
  };
  struct GroupResult {
    Status status;
    std::vector<Pending> evals;
    SearchStats stats;
    // Children at the depth limit, counted and left out.
    size_t leaves = 0;
  };
  // Pending edges in acceptance order: whole group lists, consumed from `next`.
  struct PendingQueue {
    std::deque<std::vector<Pending>> lists;
    size_t next = 0;

    bool empty() const { return lists.empty(); }
    Pending& front() { return lists.front()[next]; }
    void pop() {
      if (++next == lists.front().size()) {
        lists.pop_front();
        next = 0;
      }
    }
    void append(std::vector<Pending>&& list) {
      if (!list.empty()) lists.push_back(std::move(list));
    }
    // Calls fn(entry) for every pending entry that will join the queue, in order, while
    // fn returns true.
    template <class Fn>
    void for_each_growing(Fn&& fn) const {
      for (size_t l = 0; l < lists.size(); ++l) {
        for (size_t i = l == 0 ? next : 0; i < lists[l].size(); ++i) {
          if (!lists[l][i].stopped && !fn(lists[l][i].entry)) return;
        }
      }
    }
  };
  // The ranges of the next pass and what taking them does to the queue: `popped` front
  // entries leave it, and the entry then at the front (when `loaded`) keeps its range
  // end `end` and position `position`. `ran_out`: the queue ended before the budget or
  // a change of depth did, so entries queued later at the same depth would have joined.
  struct RangeScan {
    std::vector<EdgeRange> ranges;
    size_t popped = 0;
    bool loaded = false;
    size_t end = 0;
    size_t position = 0;
    bool ran_out = false;
  };

  // A pass planned from the queue: its slot ranges and how to run them.
  struct PassPlan {
    std::vector<EdgeRange> ranges;
    bool parallel = false;
  };

  Result<std::optional<Batch>> collect(const A& adapter, size_t limit) {
    Cursor<A>& c = cursor_;
    if (c.exhausted_) return std::nullopt;
    QV_RETURN_IF_ERROR(c.initialize(adapter));
    Batch out;
    while (!c.exhausted_) {
      QV_RETURN_IF_ERROR(check_interrupt());
      if (c.config_.path_limit_reached(c.stats_.stopped_paths)) break;
      QV_ASSIGN_OR_RETURN(bool full, drain_pending_overlapped(adapter, limit, out));
      if (full || !out.empty()) return out;
      if (ahead_) {
        // The pass that was evaluated while its predecessor's edges were accepted.
        QV_RETURN_IF_ERROR(take_pass(*std::exchange(ahead_, std::nullopt)));
        c.progress_.tick(c.stats_);
        continue;
      }
      if (c.queue_.empty()) break;
      QV_ASSIGN_OR_RETURN(bool small, small_frontier(adapter));
      if (small) {
        Status status = c.advance_bfs(adapter, limit, out);
        c.progress_.tick(c.stats_);
        QV_RETURN_IF_ERROR(status);
        if (!out.empty()) return out;
        continue;
      }
      QV_RETURN_IF_ERROR(run_pass(adapter));
      c.progress_.tick(c.stats_);
    }
    c.exhausted_ = true;
    if (out.empty()) return std::nullopt;
    return out;
  }

  // Accepts pending edges in order; true when the batch or the path limit is full.
  Result<bool> drain_pending(size_t limit, Batch& out) {
    Cursor<A>& c = cursor_;
    while (!pending_.empty()) {
      Pending& next = pending_.front();
      if (!next.stopped) {
        c.queue_.push_back(c.accept_entry(std::move(next.entry)));
        pending_.pop();
        --pending_growing_;
        continue;
      }
      c.count_accepted(next.entry.depth);
      auto stopped = std::move(next.stopped);
      pending_.pop();
      if (!*stopped) return std::unexpected(std::move(*stopped).error());
      c.emit(std::move(**stopped), out);
      if (c.batch_full(out, limit)) return true;
    }
    return false;
  }

  // The queue's length with the children left out of it: they would sit at its back
  // until it ended, so they count wherever the length decides something.
  size_t queued() const { return cursor_.queue_.size() + cursor_.leaf_entries_; }

  // Whether the front level is too small to be worth the pool: few queued entries and
  // few outgoing edges at the front depth (the estimate ignores the depth limit).
  Result<bool> small_frontier(const A& adapter) const {
    const Cursor<A>& c = cursor_;
    if (queued() >= kParallelQueueEntries) return false;
    const size_t depth = c.arena_[c.queue_.front()].depth;
    size_t sum = 0;
    for (size_t index : c.queue_) {
      if (c.arena_[index].depth != depth || sum >= kStepBudget) break;
      QV_ASSIGN_OR_RETURN(size_t degree, c.out_degree_of(adapter, c.arena_[index]));
      sum += degree;
    }
    return sum < kStepBudget;
  }

  Status run_pass(const A& adapter) {
    Cursor<A>& c = cursor_;
    if constexpr (A::kAnnouncesFrontier) QV_RETURN_IF_ERROR(adapter.announce_frontier(c.front_level_nodes()));
    QV_ASSIGN_OR_RETURN(PassPlan plan, plan_pass(adapter, queued()));
    return take_pass(evaluate_pass(adapter, plan, false));
  }

  // Takes the next pass's ranges off the queue; `queued` is the queue's length as the
  // pass sees it.
  Result<PassPlan> plan_pass(const A& adapter, size_t queued) {
    cursor_.level_remaining_ = 0;
    const size_t threads = std::max<size_t>(1, current_pool().thread_count());
    QV_ASSIGN_OR_RETURN(RangeScan scan, scan_ranges(adapter, threads));
    commit_ranges(scan);
    return plan_of(std::move(scan), queued);
  }

  static PassPlan plan_of(RangeScan&& scan, size_t queued) {
    PassPlan plan;
    plan.ranges = std::move(scan.ranges);
    size_t total = 0;
    for (const EdgeRange& range : plan.ranges) total += range.to - range.from;
    plan.parallel = total >= kStepBudget || queued >= kParallelQueueEntries;
    return plan;
  }

  // Evaluates a planned pass, on the pool when it is parallel. `beside` runs as one more
  // task of the same pool call (the acceptance of the previous pass), and the pass is
  // then cut into more groups so that the threads stay busy around it.
  template <class Beside = std::nullptr_t>
  std::vector<GroupResult> evaluate_pass(const A& adapter, const PassPlan& plan, bool overlapped,
                                         Beside&& beside = nullptr) {
    ThreadPool& pool = current_pool();
    const size_t threads = std::max<size_t>(1, pool.thread_count());
    const std::vector<EdgeRange>& ranges = plan.ranges;
    const size_t wanted_groups = overlapped ? 4 * threads : threads;
    const size_t group_size = plan.parallel ? std::max<size_t>(1, (ranges.size() + wanted_groups - 1) / wanted_groups)
                                            : std::max<size_t>(1, ranges.size());
    const size_t groups = (ranges.size() + group_size - 1) / group_size;
    std::vector<GroupResult> results(groups);
    auto run_group = [&](size_t g) {
      const size_t first = g * group_size;
      const size_t last = std::min(ranges.size(), first + group_size);
      results[g] = evaluate_group(adapter, std::span(ranges).subspan(first, last - first), plan.parallel);
    };
    if constexpr (!std::is_same_v<std::decay_t<Beside>, std::nullptr_t>) {
      parallel_for_each_index(pool, groups + 1, [&](size_t task) {
        if (task == 0) {
          beside();
        } else {
          run_group(task - 1);
        }
      });
    } else if (plan.parallel) {
      parallel_for_each_index(pool, groups, run_group);
    } else {
      for (size_t g = 0; g < groups; ++g) run_group(g);
    }
    return results;
  }

  // Appends an evaluated pass to pending, in group order, with its statistics.
  Status take_pass(std::vector<GroupResult>&& results) {
    for (GroupResult& result : results) QV_RETURN_IF_ERROR(result.status);
    for (GroupResult& result : results) {
      for (const Pending& pending : result.evals) {
        if (pending.stopped) continue;
        ++pending_growing_;
        pending_depth_ = pending.entry.depth;
      }
      pending_.append(std::move(result.evals));
      cursor_.stats_.merge(result.stats);
      cursor_.leaf_entries_ += result.leaves;
    }
    return {};
  }

  // Accepts pending edges as drain_pending does. When the pass that follows them can be
  // planned already, that pass is evaluated on the pool meanwhile and kept in ahead_
  // until the loop reaches it; the accepted entries and the pass touch different arena
  // entries (the block list is reserved first, so it never moves under a reader).
  Result<bool> drain_pending_overlapped(const A& adapter, size_t limit, Batch& out) {
    Cursor<A>& c = cursor_;
    if (pending_.empty()) return false;
    if (ahead_) return drain_pending(limit, out);
    const std::optional<size_t> queued = queue_after_pending(adapter);
    if (!queued) return drain_pending(limit, out);
    // A scan stops at the budget, at a change of depth or at the queue's end; only
    // the last would have reached pending entries of the front level.
    const size_t threads = std::max<size_t>(1, current_pool().thread_count());
    auto scan = scan_ranges(adapter, threads);
    if (!scan || (scan->ran_out && pending_growing_ > 0 && pending_depth_ == c.arena_[c.queue_.front()].depth)) {
      return drain_pending(limit, out);
    }
    c.level_remaining_ = 0;
    commit_ranges(*scan);
    const PassPlan plan = plan_of(std::move(*scan), *queued);
    c.arena_.reserve(c.arena_.size() + pending_growing_);
    Result<bool> drained = false;
    std::vector<GroupResult> results =
        evaluate_pass(adapter, plan, true, [&] { drained = drain_pending(limit, out); });
    ahead_ = std::move(results);
    return drained;
  }

  // The queue's length once pending is accepted, when the pass that follows may be
  // planned before that: no path limit (a pass evaluated ahead would then count edges
  // the search never needs), an adapter that wants no announcements, and a queue whose
  // front level is wide enough for a pass. Otherwise nothing, and pending is accepted
  // first.
  std::optional<size_t> queue_after_pending(const A& adapter) const {
    const Cursor<A>& c = cursor_;
    if constexpr (A::kAnnouncesFrontier) return std::nullopt;
    if (c.config_.max_paths || c.queue_.empty()) return std::nullopt;
    const size_t queued = this->queued() + pending_growing_;
    if (queued >= kParallelQueueEntries) return queued;
    // The small-frontier test of collect over the queue with pending accepted.
    const size_t depth = c.arena_[c.queue_.front()].depth;
    size_t sum = 0;
    bool level_open = true;
    for (size_t index : c.queue_) {
      if (c.arena_[index].depth != depth || sum >= kStepBudget) {
        level_open = false;
        break;
      }
      auto degree = c.out_degree_of(adapter, c.arena_[index]);
      if (!degree) return std::nullopt;
      sum += *degree;
    }
    if (level_open && sum < kStepBudget) {
      bool known = true;
      pending_.for_each_growing([&](const PathEntry<State>& entry) {
        if (entry.depth != depth || sum >= kStepBudget) return false;
        if (entry.degree_hint == kUnknownDegree) return known = false;
        sum += entry.degree_hint;
        return true;
      });
      if (!known) return std::nullopt;
    }
    if (sum < kStepBudget) return std::nullopt;
    return queued;
  }

  // Up to kStepBudget slots of the front level, one node's slots cut into chunks of
  // ceil(budget / threads) so that a single wide node can occupy every thread. Reads the
  // queue only; commit_ranges applies the scan.
  Result<RangeScan> scan_ranges(const A& adapter, size_t threads) const {
    const Cursor<A>& c = cursor_;
    const size_t depth = c.arena_[c.queue_.front()].depth;
    const size_t chunk = (kStepBudget + threads - 1) / threads;
    RangeScan scan;
    scan.loaded = c.range_loaded_;
    scan.end = c.range_end_;
    scan.position = c.range_position_;
    size_t total = 0;
    for (auto it = c.queue_.begin();;) {
      if (it == c.queue_.end()) {
        scan.ran_out = true;
        break;
      }
      if (c.arena_[*it].depth != depth) break;
      if (!scan.loaded) {
        QV_ASSIGN_OR_RETURN(scan.end, c.range_end_of(adapter, c.arena_[*it]));
        scan.loaded = true;
      }
      if (scan.position == scan.end) {
        ++it;
        ++scan.popped;
        scan.loaded = false;
        scan.position = 0;
        continue;
      }
      const size_t from = scan.position;
      const size_t to = std::min(from + std::min(chunk, kStepBudget - total), scan.end);
      scan.ranges.push_back(EdgeRange{*it, from, to});
      total += to - from;
      scan.position = to;
      if (total >= kStepBudget) break;
    }
    return scan;
  }

  void commit_ranges(const RangeScan& scan) {
    Cursor<A>& c = cursor_;
    for (size_t i = 0; i < scan.popped; ++i) c.pop_front_entry();
    c.range_loaded_ = scan.loaded;
    c.range_end_ = scan.end;
    c.range_position_ = scan.position;
  }

  GroupResult evaluate_group(const A& adapter, std::span<const EdgeRange> ranges, bool parallel) const {
    GroupResult result;
    std::optional<PayloadCache> cache;
    if constexpr (A::kUsesPayloadCache) cache.emplace();
    for (const EdgeRange& range : ranges) {
      result.status = evaluate_range(adapter, range, cache ? &*cache : nullptr, result);
      if (!result.status) return result;
    }
    if (parallel) result.stats.parallel_edges = result.stats.evaluated_edges;
    return result;
  }

  // Evaluates the slots of one range through the cursors' edge scan, appending what the
  // kernel takes to the group's pending list and counting into the group's statistics.
  Status evaluate_range(const A& adapter, const EdgeRange& range, PayloadCache* cache, GroupResult& result) const {
    const Cursor<A>& c = cursor_;
    // The parent is a queued entry; the arena's length may change meanwhile (the
    // previous pass's entries join it), so only the parent is read.
    const PathEntry<State>& parent = c.arena_[range.entry];
    QV_ASSIGN_OR_RETURN(const typename A::Slots slots, adapter.slots(parent.node));
    if (range.from > range.to || range.to > slots.size()) return internal_error("edge range within the node's edges");
    const PathVisitsView<State> seen{&c.arena_, range.entry};
    typename Cursor<A>::WalkCounters counters;
    Transition<State> taken;
    std::optional<Error> failure;
    Status status;
    const size_t leaf_room =
        !c.queues_leaves_ && parent.depth + 1 >= c.config_.max_depth ? Cursor<A>::kLeavesCostNothing : 0;
    for (size_t at = range.from; at < range.to;) {
      const auto scan = Cursor<A>::scan_slots(adapter, seen, parent, slots, at, range.to,
                                              c.config_.max_visits_per_node, leaf_room, cache, counters, taken, failure);
      if (!scan.found) break;
      const size_t i = scan.slot;
      at = i + 1;
      if (failure) [[unlikely]] {
        status = std::unexpected(std::move(*failure));
        break;
      }
      result.evals.push_back(pending_of(adapter, parent, range.entry, slots.edge(i), slots.target(i), taken));
    }
    Cursor<A>::add_counters_to(result.stats, counters);
    result.leaves += counters.leaves;
    return status;
  }

  // The pending record of an edge the kernel took from `parent` (entry `index`).
  Pending pending_of(const A& adapter, const PathEntry<State>& parent, size_t index, uint32_t edge, uint32_t node,
                     Transition<State>& taken) const {
    const Cursor<A>& c = cursor_;
    const bool stop = taken.stops();
    Pending pending{PathEntry<State>::child_of(parent, index, edge, node, std::move(taken.state)), nullptr};
    if (!stop) {
      // Learn the child's out-degree here, on the pool, so the serial part of the next
      // level's passes need not fetch it.
      if (auto degree = adapter.out_degree(node); degree && *degree < kUnknownDegree) {
        pending.entry.degree_hint = static_cast<uint32_t>(*degree);
      }
    } else {
      pending.stopped = std::make_unique<Result<typename Cursor<A>::Path>>(
          adapter.materialize(c.arena_, pending.entry, c.config_.intermediate_states));
    }
    return pending;
  }

  Cursor<A> cursor_;
  PendingQueue pending_;
  // A pass evaluated ahead of its turn, taken when the loop gets there.
  std::optional<std::vector<GroupResult>> ahead_;
  // Pending entries that will join the queue, and their depth (one pass's children).
  size_t pending_growing_ = 0;
  size_t pending_depth_ = 0;
};

}  // namespace quorvin
