#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "common/interrupt.h"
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
      Status status = check_interrupt();
      if (status) status = advance(adapter, limit, out);
      if (!status) {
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

  using Slots = typename A::Slots;

  // A depth-first frame: the next outgoing slot of its entry, the slot range end, and the
  // entry's slots themselves, so that coming back to an entry reads no adjacency again.
  struct Frame {
    size_t position;
    size_t end;
    Slots slots;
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

  // Appends the growing path that extends entry `parent` (an arena entry) along `edge`.
  size_t grow_path(size_t parent, uint32_t edge, uint32_t node, State&& state) {
    count_accepted(arena_[parent].depth + size_t{1});
    arena_.push_child(parent, edge, node, std::move(state));
    return arena_.size() - 1;
  }

  // Materialises the path that ends by extending entry `parent` along `edge`.
  [[gnu::noinline]] Status emit_stopped(const A& adapter, size_t parent, uint32_t edge, uint32_t node, State&& state,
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
    QV_ASSIGN_OR_RETURN(Frame frame, frame_of(adapter, entry));
    const uint32_t node = entry.node;
    arena_.push_back(std::move(entry));
    stack_.push_back(frame);
    QV_RETURN_IF_ERROR(visits_.increment(node));
    ++stats_.start_nodes;
    ++stats_.path_entries;
    return {};
  }

  // A new entry's frame: its slots, none at the depth limit.
  [[gnu::always_inline]] Result<Frame> frame_of(const A& adapter, const PathEntry<State>& entry) const {
    if (entry.depth >= config_.max_depth) return Frame{0, 0, Slots{}};
    QV_ASSIGN_OR_RETURN(const Slots slots, adapter.slots(entry.node));
    return Frame{0, slots.size(), slots};
  }

  // Chooses the form of the visit counters once per step rather than once per edge.
  Status advance_dfs(const A& adapter, size_t limit, Batch& out) {
    return visits_.with_view([&](const auto& seen) { return advance_dfs_with(adapter, seen, limit, out); });
  }

  template <class Seen>
  Status advance_dfs_with(const A& adapter, const Seen& seen, size_t limit, Batch& out) {
    if (stack_.capacity() == 0) stack_.reserve(std::min<size_t>(config_.max_depth, 255) + 1);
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
      QV_RETURN_IF_ERROR(walk_dfs(adapter, seen, steps, out));
      if (steps >= kStepBudget) return {};
    }
  }

  // What one walk counts in registers, added to the statistics when it ends.
  struct WalkCounters {
    size_t evaluated = 0;
    size_t skipped = 0;
    size_t rejected = 0;
    size_t accepted = 0;
    size_t max_depth = 0;
    size_t leaves = 0;

    // One scan's counts; `leaf_edges` accepted edges ended at `leaf_depth`.
    [[gnu::always_inline]] void add_scan(size_t evaluated_edges, size_t skipped_edges, size_t rejected_edges,
                                         size_t leaf_edges, size_t leaf_depth) {
      evaluated += evaluated_edges;
      skipped += skipped_edges;
      rejected += rejected_edges;
      if (leaf_edges != 0) {
        leaves += leaf_edges;
        accepted += leaf_edges;
        max_depth = std::max(max_depth, leaf_depth);
      }
    }
  };

  // Walks down and back up the search tree until the step budget runs out, the stack
  // empties or a path is emitted into `out` (the caller then checks the batch and the
  // path limit and calls again). Descending and finishing entries stay inside this loop,
  // with the top entry, its frame and slots and the counters in locals, so one step
  // down costs an arena append, a visit bit and a frame rather than a round through
  // the caller. Failures leave through cold calls, which keeps the loop's registers.
  template <class Seen>
  Status walk_dfs(const A& adapter, const Seen& seen, size_t& steps_taken, Batch& out) {
    PayloadCache* const cache = this->cache();
    WalkCounters counters;
    const size_t visit_limit = config_.max_visits_per_node;
    size_t steps = steps_taken;
    Frame* frame = &stack_.back();
    const PathEntry<State>* entry = &arena_.back();
    // What the kernel answered for the edge a scan stopped at: a plain transition, and
    // the error apart, so that passing the answer out copies no error holder.
    Transition<State> taken;
    std::optional<Error> failure;
    for (;;) {
      if (frame->position == frame->end) {
        const uint32_t node = entry->node;
        stack_.pop_back();
        arena_.pop_back();
        ++steps;
        if (auto counted = visits_.decrement(node); !counted) [[unlikely]] {
          return end_walk(std::move(counted), steps, steps_taken, counters);
        }
        if (steps >= kStepBudget || stack_.empty()) break;
        frame = &stack_.back();
        entry = &arena_.back();
        continue;
      }
      const size_t from = frame->position;
      const size_t room = kStepBudget - steps;
      const size_t to = std::min(from + room, frame->end);
      const size_t leaves_before = counters.leaves;
      const ScanEnd scan = scan_slots(adapter, seen, *entry, frame->slots, from, to, visit_limit,
                                      entry->depth + 1 >= config_.max_depth ? room : 0, cache, counters, taken,
                                      failure);
      // Each child counted at the depth limit stands for its pop.
      steps += counters.leaves - leaves_before;
      if (!scan.found) {
        steps += scan.slot - from;
        frame->position = scan.slot;
        if (steps >= kStepBudget) break;
        continue;
      }
      {
        const size_t i = scan.slot;
        const Slots& slots = frame->slots;
        const uint32_t target = slots.target(i);
        if (failure) [[unlikely]] {
          frame->position = i + 1;
          return end_walk(std::unexpected(std::move(*failure)), steps + (i + 1 - from), steps_taken, counters);
        }
        // The edge is taken: the frame moves past it before the path grows or ends.
        const uint32_t edge = slots.edge(i);
        steps += i + 1 - from;
        frame->position = i + 1;
        const size_t top = arena_.size() - 1;
        if (taken.stops()) {
          // A stopped path leaves the frame where it is: the caller checks the batch and
          // the path limit, then walks on from the next slot.
          return end_walk(emit_stopped(adapter, top, edge, target, std::move(taken.state), out), steps,
                          steps_taken, counters);
        }
        entry = &arena_.push_counted_child(*entry, top, edge, target, std::move(taken.state));
        ++counters.accepted;
        counters.max_depth = std::max<size_t>(counters.max_depth, entry->depth);
        if (auto counted = visits_.increment(target); !counted) [[unlikely]] {
          return end_walk(std::move(counted), steps, steps_taken, counters);
        }
        auto child_frame = frame_of(adapter, *entry);
        if (!child_frame) [[unlikely]] {
          return end_walk(std::unexpected(std::move(child_frame).error()), steps, steps_taken, counters);
        }
        stack_.push_back(*child_frame);
        frame = &stack_.back();
      }
      if (steps >= kStepBudget) break;
    }
    return end_walk(Status{}, steps, steps_taken, counters);
  }

  // Where a scan of slots ended: at the slot of an edge the kernel took or failed on
  // (`found`), or before `slot` with nothing found.
  struct ScanEnd {
    size_t slot;
    bool found;
  };
  // How a scan treats children at the depth limit, which are never expanded: 0 grows
  // them like any other child; otherwise one that does not stop is counted as accepted
  // and the scan goes on. A depth-first walk would have pushed and popped it, a unit of
  // the step budget besides its slot, so there the value is the units the scan has left
  // (the slots it may examine): a child is counted only while its pop would not use the
  // last of them, the next is left to the walk, and each counted one ends the scan a slot
  // earlier. kLeavesCostNothing counts every one at no cost.
  static constexpr size_t kLeavesCostNothing = ~size_t{0};

  // Examines slots [from, to) of `entry` up to the first edge the kernel takes or fails
  // on, with the kernel's answer in `taken` or its error in `failure`. `seen` answers
  // whether a target has been visited as often as allowed on the path. A function of its
  // own, so that the edge loop keeps its few values in registers whatever the walk
  // around it holds.
  template <class Seen>
  [[gnu::noinline]] static ScanEnd scan_slots(const A& adapter, const Seen& seen, const PathEntry<State>& entry,
                                              const Slots& slot_range, size_t from, size_t to, size_t visit_limit,
                                              size_t leaf_room, PayloadCache* cache, WalkCounters& counters,
                                              Transition<State>& taken, std::optional<Error>& failure) {
    const Slots slots = slot_range;
    const Seen view = seen;
    const uint32_t source = entry.node;
    size_t skipped = 0;
    size_t rejected = 0;
    size_t leaves = 0;
    size_t end = to;
    auto evaluate = edge_evaluator(adapter, entry.state, source, cache);
    prefetch_walk_start(adapter, source, slots, from, to);
    size_t i = from;
    for (; i < end; ++i) {
      prefetch_ahead(adapter, source, slots, i, to);
      const uint32_t target = slots.target(i);
      if (view.exhausted(target, visit_limit)) {
        ++skipped;
        continue;
      }
      auto answer = evaluate(target, slots.edge(i));
      if (!answer.failed() && answer.rejected()) [[likely]] {
        ++rejected;
        continue;
      }
      if (!answer.failed()) [[likely]] {
        if (leaf_room != 0 && !answer.stops() && counts_leaf(i + 1 - from, leaves, leaf_room)) {
          ++leaves;
          if (leaf_room != kLeavesCostNothing) end = std::min(end, from + leaf_room - leaves);
          continue;
        }
        taken = std::move(answer).take();
      } else {
        failure = std::move(answer).take_error();
      }
      counters.add_scan(i + 1 - from - skipped, skipped, rejected, leaves, entry.depth + size_t{1});
      return ScanEnd{i, true};
    }
    counters.add_scan(end - from - skipped, skipped, rejected, leaves, entry.depth + size_t{1});
    return ScanEnd{end, false};
  }
  // Whether a child at the depth limit, found after `examined` slots and `counted` such
  // children, is counted in the scan.
  static bool counts_leaf(size_t examined, size_t counted, size_t leaf_room) {
    return leaf_room == kLeavesCostNothing || examined + counted + 1 < leaf_room;
  }

  Status end_walk(Status status, size_t steps, size_t& steps_taken, const WalkCounters& counters) {
    steps_taken = steps;
    add_counters(counters);
    return status;
  }
  void add_counters(const WalkCounters& counters) { add_counters_to(stats_, counters); }
  static void add_counters_to(SearchStats& stats, const WalkCounters& counters) {
    stats.evaluated_edges += counters.evaluated;
    stats.skipped_revisits += counters.skipped;
    stats.rejected_edges += counters.rejected;
    stats.accepted_edges += counters.accepted;
    stats.path_entries += counters.accepted;
    stats.max_depth = std::max(stats.max_depth, counters.max_depth);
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
  // the adapter so that a lazily reading store can fetch ahead. Entries at the depth limit
  // are never expanded, so fetching their edges' payloads would only read rows for nothing.
  Status open_level(const A& adapter) {
    const std::vector<uint32_t> frontier = front_level_nodes();
    if (arena_[queue_.front()].depth < config_.max_depth) QV_RETURN_IF_ERROR(adapter.announce_frontier(frontier));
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

  // Walks the slots of the queue's front entry from the current range position until the
  // step budget, the range end or a full batch, through the same edge scan as the
  // depth-first walk: skipped, rejected and evaluated edges are counted in registers, and
  // only an edge the kernel takes comes back here to join the arena or end its path.
  Status walk_bfs_front(const A& adapter, size_t limit, size_t& steps, Batch& out) {
    const size_t parent = queue_.front();
    const PathEntry<State>& from = arena_[parent];
    QV_ASSIGN_OR_RETURN(const Slots slots, adapter.slots(from.node));
    const size_t to = std::min(range_position_ + (kStepBudget - steps), range_end_);
    if (range_position_ > to || to > slots.size()) return internal_error("edge range within the node's edges");
    const PathVisitsView<State> seen{&arena_, parent};
    WalkCounters counters;
    Transition<State> taken;
    std::optional<Error> failure;
    Status status;
    // A queued child costs a step only once it reaches the queue's front, after every
    // entry that can still find a path.
    const size_t leaf_room = !queues_leaves_ && from.depth + 1 >= config_.max_depth ? kLeavesCostNothing : 0;
    while (range_position_ < to) {
      const size_t begin = range_position_;
      const ScanEnd scan = scan_slots(adapter, seen, from, slots, begin, to, config_.max_visits_per_node, leaf_room,
                                      cache(), counters, taken, failure);
      const size_t i = scan.slot;
      range_position_ = scan.found ? i + 1 : i;
      steps += range_position_ - begin;
      if (!scan.found) break;
      if (failure) [[unlikely]] {
        status = std::unexpected(std::move(*failure));
        break;
      }
      if (taken.stops()) {
        status = emit_stopped(adapter, parent, slots.edge(i), slots.target(i), std::move(taken.state), out);
        if (!status) break;
      } else {
        queue_.push_back(grow_path(parent, slots.edge(i), slots.target(i), std::move(taken.state)));
      }
      if (batch_full(out, limit)) break;
    }
    leaf_entries_ += counters.leaves;
    add_counters(counters);
    return status;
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
  // Whether a breadth-first child at the depth limit joins the queue (and is dropped when
  // it reaches the front) instead of being counted and left out at once.
  bool queues_leaves_ = false;
  // The children left out so: they would have sat at the queue's back, behind every
  // entry still queued, until it ended.
  size_t leaf_entries_ = 0;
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
