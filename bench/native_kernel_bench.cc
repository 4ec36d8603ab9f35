// The weighted-budget kernel against a hand-written search doing the same walk with the
// same pruning, and against the expression kernel over the same search. Prints medians
// and ratios measured in one run.
// Run: build/py/native_kernel_bench [nodes] [edges] [starts] [budget] [runs] [only]
// (one run suits callgrind, whose instruction counts are the repeatable comparison;
// `only` = typed, legacy, legacy-bfs or expression runs the hand-written search and that
// form alone; with BENCH_MIN set in the environment the fastest run counts instead of the
// median, the steadier figure on a shared machine)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <nlohmann/json.hpp>

#include "kernels/expression/bound_kernel.h"
#include "graph/graph.h"
#include "kernels/native/registry.h"
#include "kernels/native/typed_search.h"
#include "kernels/weighted_budget/weighted_budget_typed.h"
#include "kernels/expression/expression_search.h"

using namespace quorvin;

namespace {

// One depth limit is shared by the hand-written walk and options.max_depth. In walk, a node is
// extended only while depth + 1 < 6, so paths are at most 6 edges long.
constexpr size_t kMaxDepth = 6;

template <class T>
T check(arrow::Result<T> r) {
  if (!r.ok()) std::exit(1);
  return std::move(r).ValueOrDie();
}

// Accepts any result type that converts to bool and offers error().to_string() and operator*. On
// failure it prints the error and exits with status 1.
template <class R>
auto must(R result) {
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// Each run is timed alone. With runs = 5 the median is index 2; with an even count it is the upper
// of the two middle times.
template <class F>
double median_seconds(int runs, F&& fn) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  // BENCH_MIN counts as set even when it is empty.
  return getenv("BENCH_MIN") ? times.front() : times[times.size() / 2];
}

// The limit: a recursive depth-first walk with one visited bit per node, the weight read
// straight from the column, the target compared as an internal node.
struct MinimalBudgetDfs {
  // The outgoing adjacency, read through parallel spans: edges_of(v)[i] is the edge that leads to
  // targets_of(v)[i].
  const Csr& csr;
  const uint32_t* weights;
  uint64_t budget;
  uint32_t target;
  // One byte per node, set while the node is on the current path. It must be sized to the node
  // count before walk runs.
  std::vector<uint8_t> on_path;
  std::vector<uint32_t> nodes, edges;
  size_t evaluated = 0, paths = 0;

  // Keeps paths simple by skipping nodes already on the path, counts an edge as evaluated only
  // after that skip, and prunes on cost: spent 15 plus weight 4 is 19, above budget 18, so it is
  // pruned, while weight 3 gives 18 and is kept.
  void walk(uint32_t v, size_t depth, uint64_t spent) {
    auto es = csr.edges_of(v);
    auto ts = csr.targets_of(v);
    for (size_t i = 0; i < ts.size(); ++i) {
      const uint32_t t = ts[i];
      if (on_path[t]) continue;
      ++evaluated;
      const uint64_t next = spent + weights[es[i]];
      if (next > budget) continue;
      if (t == target) {
        // A path that reaches the target is copied with its final hop, so each found path pays for
        // being built, but only the count is kept. The target is never extended further.
        std::vector<uint32_t> path_nodes(nodes), path_edges(edges);
        path_nodes.push_back(t);
        path_edges.push_back(es[i]);
        ++paths;
      } else if (depth + 1 < kMaxDepth) {
        // The node is marked and pushed before the recursion and popped and unmarked after it, so
        // every sibling edge sees the same path state.
        on_path[t] = 1;
        nodes.push_back(t);
        edges.push_back(es[i]);
        walk(t, depth + 1, next);
        nodes.pop_back();
        edges.pop_back();
        on_path[t] = 0;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const uint32_t m = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const uint32_t start_count = argc > 3 ? std::atoi(argv[3]) : 64;
  const uint64_t budget = argc > 4 ? std::atoi(argv[4]) : 18;
  // At least one run is forced, so the median always has an element to read.
  const int kRuns = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
  const std::string only = argc > 6 ? argv[6] : "";
  // With no sixth argument every form runs. Otherwise only the named form runs, alongside the
  // hand-written walk, which always runs.
  const auto runs = [&](const char* form) { return only.empty() || only == form; };

  std::mt19937_64 rng(3);
  arrow::UInt64Builder ids, eids, src, dest;
  arrow::UInt32Builder w;
  for (uint32_t i = 0; i < n; ++i) (void)ids.Append(i);
  for (uint32_t j = 0; j < m; ++j) {
    (void)eids.Append(j);
    (void)src.Append(rng() % n);
    (void)dest.Append(rng() % n);
    (void)w.Append(1 + rng() % 10);
  }
  // The weight array is kept apart so the hand-written walk can read raw_values from the same
  // buffer the graph's w column uses.
  auto weights = check(w.Finish());
  auto nodes = arrow::RecordBatch::Make(arrow::schema({arrow::field("id", arrow::uint64())}), n, {check(ids.Finish())});
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64()), arrow::field("w", arrow::uint32())}),
      m, {check(eids.Finish()), check(src.Finish()), check(dest.Finish()), weights});
  auto graph = must(Graph::from_tables(nodes, edges));
  // The single target is n / 3, for example 33,333 for 100,000 nodes.
  const uint32_t target = n / 3;

  RunOptions options;
  // The modulo binds before the + 1, so start ids fall in 1..n-1. With n = 100,000 and i = 1 the
  // id is 7,920.
  for (uint32_t i = 0; i < start_count; ++i) options.start_nodes.push_back(OwnedGraphId::Int(1 + i * 7919 % (n - 1)));
  options.max_depth = kMaxDepth;
  options.parallel = false;
  const nlohmann::json params{{"weight_col", "w"}, {"budget", budget}, {"target", target}};
  std::printf("graph: %u nodes, %u edges, %u start nodes, budget %llu, depth <= %zu, one target\n", n, m, start_count,
              static_cast<unsigned long long>(budget), kMaxDepth);

  // on_path, nodes and edges start empty. They are sized and reset at the start of each timed run.
  MinimalBudgetDfs minimal{graph->repo().outgoing(), std::static_pointer_cast<arrow::UInt32Array>(weights)->raw_values(),
                           budget, target, {}, {}, {}};
  // Each run clears the visited bits and counters, so the reported counts are those of the last
  // run. Each start is marked as on the path so no path returns to it, and the start's integer id
  // is used directly as the node index.
  const double t_minimal = median_seconds(kRuns, [&] {
    minimal.on_path.assign(n, 0);
    minimal.evaluated = minimal.paths = 0;
    for (const OwnedGraphId& s : options.start_nodes) {
      const auto v = static_cast<uint32_t>(s.int_value());
      minimal.on_path[v] = 1;
      minimal.nodes = {v};
      minimal.walk(v, 0, 0);
      minimal.on_path[v] = 0;
    }
  });

  TypedPayloadCache cache;
  auto typed_runner = must(find_typed_kernel("weighted_budget")->build(params));
  OwnedSearchResult typed;
  double t_typed = 0;
  if (runs("typed")) {
    // The warm-up call stays outside the timing, so the median measures runs with the cache
    // already filled.
    must(typed_runner->run_eager_cached(graph->repo(), cache, options));  // decodes once
    t_typed =
        median_seconds(kRuns, [&] { typed = must(typed_runner->run_eager_cached(graph->repo(), cache, options)); });
  }

  // The legacy form depth-first (parallel: workers over the start nodes) and
  // breadth-first (parallel: passes over wide frontiers), each against its own serial run.
  auto legacy_runner = must(try_build_kernel("weighted_budget", params));
  // The fields default to zero for forms that are skipped, and the rows and checks below skip
  // those forms as well.
  struct LegacyTimes {
    double serial = 0, parallel = 0;
    size_t paths = 0, parallel_paths = 0, evaluated = 0;
  };
  // The serial and parallel options differ only in the parallel flag. Path counts come from the
  // last run of each mode, and evaluated edges from the serial run.
  const auto legacy_times = [&](Strategy strategy) {
    LegacyTimes times;
    RunOptions serial_options = options;
    serial_options.strategy = strategy;
    RunOptions parallel_options = serial_options;
    parallel_options.parallel = true;
    SearchResult<StateFields> serial, parallel;
    times.serial = median_seconds(kRuns, [&] { serial = must(legacy_runner->run(*graph, serial_options)); });
    times.parallel = median_seconds(kRuns, [&] { parallel = must(legacy_runner->run(*graph, parallel_options)); });
    times.paths = serial.paths.size();
    times.parallel_paths = parallel.paths.size();
    times.evaluated = serial.stats.evaluated_edges;
    return times;
  };
  LegacyTimes legacy, legacy_bfs;
  if (runs("legacy")) legacy = legacy_times(Strategy::kDfs);
  if (runs("legacy-bfs")) legacy_bfs = legacy_times(Strategy::kBfs);

  // The expression kernel mirrors the native parameters: visit while state.cost + edge.w <=
  // budget, stop when dest.id equals the target, with cost starting at 0.
  const std::string cost = R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}})";
  const std::string visit = R"({"BinaryExpr":{"left":)" + cost + R"(,"op":"LtEq","right":{"Literal":{"Dyn":{"Int":)" +
                            std::to_string(budget) + "}}}}}";
  const std::string stop = R"({"BinaryExpr":{"left":{"Column":"dest.id"},"op":"Eq","right":{"Literal":{"Dyn":{"Int":)" +
                           std::to_string(target) + "}}}}}";
  auto expression = must(dsl::DslKernel::from_polars_json(visit, {{"cost", cost}}, stop, {{"cost", Value::i64(0)}}));
  // The config is built once and reused by every timed run.
  TraversalConfigBuilder config{expression, options};
  size_t expression_paths = 0;
  double t_expression = 0;
  if (runs("expression")) {
    t_expression =
        median_seconds(kRuns, [&] { expression_paths = must(search_expression(*graph, config)).paths.size(); });
  }

  // A mismatch is printed but does not stop the program. The serial and parallel legacy counts are
  // each checked against the hand-written walk's path count.
  const auto mismatch = [&](const char* form, size_t paths) {
    if (runs(form) && paths != minimal.paths) {
      std::printf("MISMATCH: minimal %zu paths, %s %zu\n", minimal.paths, form, paths);
    }
  };
  mismatch("typed", typed.paths.size());
  mismatch("legacy", legacy.paths);
  mismatch("legacy", legacy.parallel_paths);
  mismatch("legacy-bfs", legacy_bfs.paths);
  mismatch("legacy-bfs", legacy_bfs.parallel_paths);
  mismatch("expression", expression_paths);
  // The evaluated-edge count is compared only for the typed form.
  if (runs("typed") && typed.stats.evaluated_edges != minimal.evaluated) {
    std::printf("MISMATCH: minimal %zu evaluated edges, typed %zu\n", minimal.evaluated, typed.stats.evaluated_edges);
  }
  std::printf("%zu paths, %zu evaluated edges\n", minimal.paths, minimal.evaluated);
  // An empty form always prints. The rate divides the given edge count by the time, so 2,000,000
  // edges in 0.1 s reads 20.0 M edges/s, and the ratio is the time over the named baseline.
  const auto row = [&](const char* form, const char* name, double t, double base, const char* against,
                       size_t evaluated) {
    if (*form && !runs(form)) return;
    std::printf("  %-26s %8.1f ms  %6.1f M edges/s  %5.2fx %s\n", name, t * 1e3, evaluated / t / 1e6, t / base,
                against);
  };
  row("", "hand-written minimal", t_minimal, t_minimal, "minimal", minimal.evaluated);
  row("typed", "typed, serial", t_typed, t_minimal, "minimal", minimal.evaluated);
  row("legacy", "legacy, serial", legacy.serial, t_minimal, "minimal", minimal.evaluated);
  row("legacy", "legacy, parallel", legacy.parallel, legacy.serial, "legacy serial", minimal.evaluated);
  // The breadth-first rows use the breadth-first serial run's own evaluated-edge count, not the
  // walk's.
  row("legacy-bfs", "legacy bfs, serial", legacy_bfs.serial, t_minimal, "minimal", legacy_bfs.evaluated);
  row("legacy-bfs", "legacy bfs, parallel", legacy_bfs.parallel, legacy_bfs.serial, "legacy bfs serial",
      legacy_bfs.evaluated);
  // The expression row is set against the typed time and uses the walk's evaluated-edge count.
  row("expression", "expression kernel, serial", t_expression, t_typed, "typed", minimal.evaluated);
  // The speed-up is the serial median over the parallel median.
  if (runs("legacy")) std::printf("  legacy parallel speed-up: %.2fx\n", legacy.serial / legacy.parallel);
  if (runs("legacy-bfs")) {
    std::printf("  legacy bfs parallel speed-up: %.2fx\n", legacy_bfs.serial / legacy_bfs.parallel);
  }
  return 0;
}
