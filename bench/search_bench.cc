// Throughput of the search engine against a hand-written minimal search over the same
// CSR, serial and on the pool. Run: build/py/search_bench [nodes] [edges] [starts]
//
// The kernel is the trivial one: continue while shallower than kDepth, stop at a target
// node (1 in 64 nodes). Every search enumerates the same simple paths; the hand-written
// searches copy each path's nodes and edges out, as the engine does when it emits one.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "common/thread_pool.h"
#include "graph/graph.h"
#include "search/graph_search_adapter.h"
#include "traversal/engine/graph_cursor.h"
#include "value/state_value.h"

namespace {

using namespace quorvin;

// The maximum path length in edges, used by the kernel and both hand-written searches so that all
// of them enumerate the same paths.
constexpr uint32_t kDepth = 5;

// The state counts the path's edges so far. Reaching a target ends the path, whatever its length.
// Any other node is kept only while the new count stays below kDepth. Example: at state 4 an edge
// to a target stops with 5, while an edge to a non-target is rejected because 5 < 5 fails.
struct DepthKernel {
  using State = uint32_t;  // edges on the path
  // One byte per dense node index, nonzero for a target; it must outlive the kernel.
  const std::vector<uint8_t>* targets;
  State initial_state() const { return 0; }
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    if ((*targets)[ctx.target]) return Transition<State>::stop(ctx.state + 1);
    if (ctx.state + 1 < kDepth) return Transition<State>::proceed(ctx.state + 1);
    return Transition<State>::reject();
  }
};

// Unwraps an Arrow result, or prints its status and exits with code 1.
template <class T>
T check(arrow::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.status().ToString().c_str());
    std::exit(1);
  }
  return std::move(result).ValueOrDie();
}

std::shared_ptr<arrow::Array> u64_column(const std::vector<uint64_t>& values) {
  arrow::UInt64Builder builder;
  if (!builder.AppendValues(values).ok()) std::exit(1);
  return check(builder.Finish());
}

// The fixed seed 42 gives the same graph for the same n and m on every run. Ids are 0..n-1, and
// both endpoints of each of the m edges are drawn uniformly, so self-loops and repeated edges can
// occur.
std::shared_ptr<Graph> make_graph(uint32_t n, uint32_t m) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<uint32_t> pick(0, n - 1);
  std::vector<uint64_t> ids(n), edge_ids(m), src(m), dest(m);
  for (uint32_t i = 0; i < n; ++i) ids[i] = i;
  for (uint32_t j = 0; j < m; ++j) {
    edge_ids[j] = j;
    src[j] = pick(rng);
    dest[j] = pick(rng);
  }
  auto nodes = arrow::RecordBatch::Make(arrow::schema({arrow::field("id", arrow::uint64())}), n, {u64_column(ids)});
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64())}),
      m, {u64_column(edge_ids), u64_column(src), u64_column(dest)});
  auto graph = Graph::from_tables(nodes, edges);
  if (!graph) {
    std::fprintf(stderr, "%s\n", graph.error().to_string().c_str());
    std::exit(1);
  }
  return *graph;
}

// evaluated counts edges offered to the kernel, paths counts emitted paths, and entries counts
// breadth-first arena entries.
struct Count {
  size_t evaluated = 0;
  size_t paths = 0;
  size_t entries = 0;
};

struct MinimalPath {
  std::vector<uint64_t> nodes;
  std::vector<uint64_t> edges;
};

// The limit: a recursive depth-first walk with one visited bit per node.
struct MinimalDfs {
  const Csr& csr;
  const std::vector<uint8_t>& targets;
  // One byte per node, set while that node is on the current path.
  std::vector<uint8_t> on_path;
  std::vector<uint32_t> nodes, edges;
  std::vector<MinimalPath> out;
  Count count;

  // Visits each outgoing edge of v. It emits a path when the edge reaches a target, and otherwise
  // descends while the new depth stays below kDepth, mirroring DepthKernel's three outcomes.
  void walk(uint32_t v, uint32_t depth) {
    auto es = csr.edges_of(v);
    auto ts = csr.targets_of(v);
    for (size_t i = 0; i < ts.size(); ++i) {
      const uint32_t t = ts[i];
      // Nodes already on the path are skipped before the count, so evaluated covers only edges
      // that keep the path simple; main compares it with the engine's evaluated_edges.
      if (on_path[t]) continue;
      ++count.evaluated;
      if (targets[t]) {
        // nodes holds the start and the inner nodes, and edges holds one fewer, so appending the
        // target and its edge keeps nodes one longer than edges.
        MinimalPath path{{nodes.begin(), nodes.end()}, {edges.begin(), edges.end()}};
        path.nodes.push_back(t);
        path.edges.push_back(es[i]);
        out.push_back(std::move(path));
        ++count.paths;
      } else if (depth + 1 < kDepth) {
        // Marking, pushing, recursing and undoing in reverse order restore the state exactly, so
        // sibling branches can still pass through t.
        on_path[t] = 1;
        nodes.push_back(t);
        edges.push_back(es[i]);
        walk(t, depth + 1);
        nodes.pop_back();
        edges.pop_back();
        on_path[t] = 0;
      }
    }
  }

  void run(const std::vector<uint32_t>& starts) {
    on_path.assign(csr.node_count(), 0);
    for (uint32_t s : starts) {
      on_path[s] = 1;
      // The start is seeded into nodes but not into edges, since it has no incoming edge.
      nodes = {s};
      walk(s, 0);
      on_path[s] = 0;
      nodes.clear();
      edges.clear();
      // Clearing after each start bounds memory, as the comment notes.
      out.clear();  // paths are handed out batch by batch in the engine, too
    }
  }
};

// The limit for breadth-first: parent-linked entries and a chain walk for revisits.
struct MinimalBfs {
  // Breadth-first entries refer to their parent by arena index; a root's parent is its own index,
  // which ends every chain walk.
  struct Entry {
    uint32_t parent;
    uint32_t node;
    uint32_t edge;
    uint32_t depth;
  };
  const Csr& csr;
  const std::vector<uint8_t>& targets;
  std::vector<Entry> arena;
  std::vector<MinimalPath> out;
  Count count;

  // Walks from index up to the root, at most kDepth + 1 steps, looking for node on that path.
  bool on_path(uint32_t index, uint32_t node) const {
    for (uint32_t i = index;; i = arena[i].parent) {
      if (arena[i].node == node) return true;
      if (arena[i].parent == i) return false;
    }
  }

  // Builds the path backwards and then reverses it. Example: start s, then a, then target t gives
  // nodes t, a, s and edges a→t, s→a, reversed to s, a, t and s→a, a→t. The root's unused edge
  // field is never added.
  void emit(uint32_t parent, uint32_t node, uint32_t edge) {
    MinimalPath path;
    path.nodes.push_back(node);
    path.edges.push_back(edge);
    for (uint32_t i = parent;; i = arena[i].parent) {
      path.nodes.push_back(arena[i].node);
      if (arena[i].parent == i) break;
      path.edges.push_back(arena[i].edge);
    }
    std::reverse(path.nodes.begin(), path.nodes.end());
    std::reverse(path.edges.begin(), path.edges.end());
    out.push_back(std::move(path));
    // Keeps out at most 1024 paths, the same batch size that engine_search asks for.
    if (out.size() == 1024) out.clear();
  }

  void run(const std::vector<uint32_t>& starts) {
    arena.clear();
    // Each root points to itself, with depth 0 and an unused edge 0.
    for (uint32_t s : starts) arena.push_back({static_cast<uint32_t>(arena.size()), s, 0, 0});
    // The arena serves as both the queue and the store. It grows during the loop, so f indexes it
    // instead of iterating it.
    for (size_t f = 0; f < arena.size(); ++f) {
      // Copied, because push_back below may reallocate the arena.
      const Entry e = arena[f];
      auto es = csr.edges_of(e.node);
      auto ts = csr.targets_of(e.node);
      for (size_t i = 0; i < ts.size(); ++i) {
        if (on_path(static_cast<uint32_t>(f), ts[i])) continue;
        ++count.evaluated;
        if (targets[ts[i]]) {
          emit(static_cast<uint32_t>(f), ts[i], es[i]);
          ++count.paths;
        } else if (e.depth + 1 < kDepth) {
          arena.push_back({static_cast<uint32_t>(f), ts[i], es[i], e.depth + 1});
        }
      }
    }
    // Every entry ever created, the roots included.
    count.entries = arena.size();
  }
};

// Runs fn the given number of times and returns the element at index size / 2 of the sorted times;
// for three runs that is the middle one.
template <class F>
double median_seconds(int runs, F&& fn) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Pulls batches of up to 1024 until an empty result ends the search, exits on any error, and maps
// the cursor's stats into a Count.
template <class A>
Count engine_search(const A& adapter, RunOptions options, size_t* arena_peak = nullptr) {
  auto cursor = GraphCursor<A>::create(std::move(options));
  if (!cursor) std::exit(1);
  for (;;) {
    auto batch = cursor->next_batch(adapter, 1024);
    if (!batch) {
      std::fprintf(stderr, "%s\n", batch.error().to_string().c_str());
      std::exit(1);
    }
    if (!*batch) break;
  }
  const SearchStats& stats = cursor->stats();
  // Reported as live arena entries: all path entries minus those that ended in a stop.
  if (arena_peak) *arena_peak = stats.path_entries - stats.stopped_paths;
  return Count{stats.evaluated_edges, stats.stopped_paths, stats.path_entries};
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const uint32_t m = argc > 2 ? std::atoi(argv[2]) : 10'000'000;
  const uint32_t start_count = argc > 3 ? std::atoi(argv[3]) : 64;
  // A fourth argument, "dfs" or "bfs", limits the run to one strategy.
  const std::string only = argc > 4 ? argv[4] : "";  // "dfs" or "bfs"
  constexpr int kRuns = 3;

  // An optional fifth argument runs the parallel searches on a pool of that many threads.
  std::unique_ptr<ThreadPool> own_pool;
  // Declared after own_pool, so the scope is destroyed before the pool it refers to.
  std::optional<ScopedThreadPool> scoped;
  if (argc > 5) {
    own_pool = std::make_unique<ThreadPool>(std::atoi(argv[5]));
    scoped.emplace(*own_pool);
  }
  auto graph = make_graph(n, m);
  std::vector<uint8_t> targets(n, 0);
  // Every 64th node is a target, starting with node 0.
  for (uint32_t v = 0; v < n; v += 64) targets[v] = 1;
  std::vector<uint32_t> starts;
  std::vector<OwnedGraphId> start_ids;
  for (uint32_t i = 0; i < start_count; ++i) {
    // The expression reads as 1 + (i * 7919 % (n - 1)), so starts fall in 1..n-1 and never on node
    // 0. Example: n = 1,000,000 and i = 1 give 7920.
    const uint32_t s = 1 + i * 7919 % (n - 1);
    starts.push_back(s);
    start_ids.push_back(OwnedGraphId::Int(s));
  }
  const DepthKernel kernel{&targets};
  // Hands the uint32_t state to the adapter unchanged, wrapped in a Result.
  auto copy = [](const uint32_t& s) -> Result<uint32_t> { return s; };
  GraphSearchAdapter<DepthKernel, decltype(copy)> adapter(*graph, kernel, copy);
  std::printf("graph: %u nodes, %u edges, %u start nodes, depth <= %u, pool %zu threads\n", n, m, start_count,
              kDepth, current_pool().thread_count());

  // Each strategy is timed three ways over the same graph and starts: the engine serially, the
  // engine with parallel set, and the matching hand-written search.
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    const bool dfs = strategy == Strategy::kDfs;
    if (!only.empty() && only != (dfs ? "dfs" : "bfs")) continue;
    RunOptions options;
    options.start_nodes = start_ids;
    options.strategy = strategy;
    options.parallel = false;
    Count serial, parallel, minimal;
    size_t arena_entries = 0;
    // Only the serial run records the arena figure, which is printed for breadth-first.
    const double t_serial = median_seconds(kRuns, [&] { serial = engine_search(adapter, options, &arena_entries); });
    options.parallel = true;
    const double t_parallel = median_seconds(kRuns, [&] { parallel = engine_search(adapter, options); });
    const double t_minimal = median_seconds(kRuns, [&] {
      if (dfs) {
        // Empty braces value-initialize the containers and the Count; run() sizes on_path.
        MinimalDfs search{graph->repo().outgoing(), targets, {}, {}, {}, {}, {}};
        search.run(starts);
        minimal = search.count;
      } else {
        MinimalBfs search{graph->repo().outgoing(), targets, {}, {}, {}};
        search.run(starts);
        minimal = search.count;
      }
    });
    // A mismatch is printed but does not stop the run. The parallel run is checked on path count
    // only.
    if (serial.paths != minimal.paths || serial.evaluated != minimal.evaluated || parallel.paths != serial.paths) {
      std::printf("MISMATCH: engine %zu paths / %zu edges, parallel %zu paths, minimal %zu paths / %zu edges\n",
                  serial.paths, serial.evaluated, parallel.paths, minimal.paths, minimal.evaluated);
    }
    const char* name = dfs ? "dfs" : "bfs";
    std::printf("%s: %zu paths, %zu evaluated edges\n", name, serial.paths, serial.evaluated);
    // Throughput is evaluated edges divided by the median time, in millions per second.
    std::printf("  serial    %8.1f ms  %7.1f M edges/s\n", t_serial * 1e3, serial.evaluated / t_serial / 1e6);
    std::printf("  parallel  %8.1f ms  %7.1f M edges/s\n", t_parallel * 1e3, parallel.evaluated / t_parallel / 1e6);
    std::printf("  minimal   %8.1f ms  %7.1f M edges/s\n", t_minimal * 1e3, minimal.evaluated / t_minimal / 1e6);
    std::printf("  serial / minimal time: %.2fx   parallel speed-up: %.2fx\n", t_serial / t_minimal,
                t_serial / t_parallel);
    if (!dfs) {
      std::printf("  arena: %zu live entries at the end, %zu bytes per entry (%zu with an expression "
                  "kernel's state slots)\n",
                  arena_entries, sizeof(PathEntry<uint32_t>), sizeof(PathEntry<StateSlots>));
    }
  }
  return 0;
}
