// An expression-kernel search from C++ (no Python involved): serial against parallel.
// Run: build/py/dsl_search_bench [nodes] [edges] [starts] [budget] [compiled|interpreted] [budget|string] [serial]
// The last three pick how transitions run (compiled where possible by default), the
// kernel (the budget kernel, or the same with a string test in its visit expression) and
// whether only the serial searches run (for instruction counts under callgrind).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "common/thread_pool.h"
#include "graph/graph.h"
#include "kernels/expression/bound_kernel.h"
#include "kernels/expression/expression_search.h"

using namespace quorvin;
using quorvin::dsl::BoundKernel;

// Any Arrow error ends the process with status 1 and no message. It is used only on the builders'
// Finish results.
template <class T>
T check(arrow::Result<T> r) {
  if (!r.ok()) std::exit(1);
  return std::move(r).ValueOrDie();
}

int main(int argc, char** argv) {
  // The defaults are 100,000 nodes, 1,000,000 edges, 64 start nodes and a budget of 18.
  const uint32_t n = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const uint32_t m = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const uint32_t start_count = argc > 3 ? std::atoi(argv[3]) : 64;
  const int budget = argc > 4 ? std::atoi(argv[4]) : 18;
  // The arguments are positional, so choosing serial needs the fifth and sixth given as well. Any
  // fifth word other than "interpreted" means compiled where possible, and any sixth word other
  // than "string" means the plain budget kernel.
  const bool interpreted = argc > 5 && std::string(argv[5]) == "interpreted";
  const bool string_visit = argc > 6 && std::string(argv[6]) == "string";
  // modes is the number of passes of the loop below: 1 runs serial only, 2 runs serial then
  // parallel.
  const int modes = argc > 7 && std::string(argv[7]) == "serial" ? 1 : 2;
  // The fixed seed gives the same graph on every run, so timings from separate runs compare like
  // with like.
  std::mt19937_64 rng(3);
  arrow::UInt64Builder ids, eids, src, dest;
  arrow::UInt32Builder w;
  arrow::StringBuilder kind;
  // Each node is "target" with chance one in twenty and "plain" otherwise. No node is "blocked",
  // so the string test in the visit expression never rejects an edge and adds only its evaluation
  // cost.
  for (uint32_t i = 0; i < n; ++i) {
    (void)ids.Append(i);
    (void)kind.Append(rng() % 20 == 0 ? "target" : "plain");
  }
  // Endpoints are uniform over node ids 0..n-1, so self-loops and parallel edges can occur.
  // Weights run from 1 to 10.
  for (uint32_t j = 0; j < m; ++j) {
    (void)eids.Append(j);
    (void)src.Append(rng() % n);
    (void)dest.Append(rng() % n);
    (void)w.Append(1 + rng() % 10);
  }
  auto nodes = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("kind", arrow::utf8())}), n,
      {check(ids.Finish()), check(kind.Finish())});
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::uint64()), arrow::field("src", arrow::uint64()),
                     arrow::field("dest", arrow::uint64()), arrow::field("w", arrow::uint32())}),
      m, {check(eids.Finish()), check(src.Finish()), check(dest.Finish()), check(w.Finish())});
  auto graph = Graph::from_tables(nodes, edges);
  if (!graph) return 1;
  const std::string cost = R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}})";
  // The budget is spliced into the literal: budget 18 gives state.cost + edge.w <= 18. The closing
  // braces end Dyn, Literal, right, the BinaryExpr and the outer object.
  const std::string within = R"({"BinaryExpr":{"left":)" + cost + R"(,"op":"LtEq","right":{"Literal":{"Dyn":{"Int":)" +
                             std::to_string(budget) + "}}}}}";
  const std::string open =
      R"({"BinaryExpr":{"left":{"Column":"dest.kind"},"op":"NotEq","right":{"Literal":{"Scalar":{"String":"blocked"}}}}})";
  // With "string", the visit is the budget test And the dest.kind test. Otherwise it is the budget
  // test alone.
  const std::string visit =
      string_visit ? R"({"BinaryExpr":{"left":)" + within + R"(,"op":"And","right":)" + open + "}}" : within;
  const std::string stop =
      R"({"BinaryExpr":{"left":{"Column":"dest.kind"},"op":"Eq","right":{"Literal":{"Scalar":{"String":"target"}}}}})";
  // The second and fourth arguments pair the state field cost with the cost expression and with
  // the starting value 0.
  auto kernel = dsl::DslKernel::from_polars_json(visit, {{"cost", cost}}, stop, {{"cost", Value::i64(0)}});
  if (!kernel) {
    std::fprintf(stderr, "%s\n", kernel.error().to_string().c_str());
    return 1;
  }
  std::vector<OwnedGraphId> starts;
  std::mt19937_64 pick(5);
  // The start ids come from a second generator with its own seed, so changing their number leaves
  // the graph unchanged. Repeated start ids are possible.
  for (uint32_t i = 0; i < start_count; ++i) starts.push_back(OwnedGraphId::Int(pick() % n));
  std::printf("%u nodes, %u edges, %u starts, budget %d, pool %zu threads\n", n, m, start_count, budget,
              current_pool().thread_count());
  const auto execution =
      interpreted ? BoundKernel::Execution::kInterpreter : BoundKernel::Execution::kCompiledWherePossible;
  {
    auto bound = BoundKernel::bind((*graph)->repo(), *kernel, execution);
    if (!bound) return 1;
    std::printf("kernel %s\n", bound->execution().c_str());
  }
  for (const char* strategy : {"dfs", "bfs"}) {
    // Both times start at 1, so in serial-only mode the speed-up line divides by 1 instead of 0
    // and so prints the serial time in seconds.
    double times[2] = {1, 1};
    for (int parallel = 0; parallel < modes; ++parallel) {
      // The config is rebuilt on every pass because it is moved into search_expression.
      TraversalConfigBuilder config{*kernel, {}};
      config.options.start_nodes = starts;
      config.options.max_depth = 6;
      config.options.parallel = parallel == 1;
      config.options.strategy = std::string(strategy) == "dfs" ? Strategy::kDfs : Strategy::kBfs;
      const auto t0 = std::chrono::steady_clock::now();
      auto result = search_expression(**graph, std::move(config), execution);
      // The time includes the whole search_expression call and is taken before the result is
      // checked.
      times[parallel] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!result) return 1;
      // The serial and parallel lines print path and evaluated-edge counts side by side. Nothing
      // checks that they agree.
      std::printf("  %s %-8s %8.1f ms  %zu paths, %zu evaluated edges\n", strategy, parallel ? "parallel" : "serial",
                  times[parallel] * 1e3, result->paths.size(), result->stats.evaluated_edges);
    }
    std::printf("  %s parallel speed-up %.2fx\n", strategy, times[0] / times[1]);
  }
  return 0;
}
