// Parquet graph loading: the input is written to a file that serves as both the nodes and
// the edges file (columns id, src, dest and payloads such as an integer `w`). It is opened
// eagerly and with lazy payloads; a graph that opens is searched by weighted_budget over
// `w` (lazily reading payload rows from the file, whole and as a stream pulled in small
// batches) and by an expression kernel over its in-memory payloads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "graph/parquet_fields.h"
#include "kernels/native/registry.h"
#include "kernels/native/runner.h"
#include "kernels/native/typed_payload_cache.h"
#include "support.h"

namespace {

using namespace quorvin;

RunOptions options_from(const Repo& repo, Strategy strategy) {
  RunOptions options;
  options.start_nodes = {repo.id_kind() == IdKind::kInt ? OwnedGraphId::Int(0) : OwnedGraphId::Text("0")};
  options.max_depth = 4;
  options.max_paths = 32;
  options.strategy = strategy;
  options.parallel = strategy == Strategy::kBfs;
  return options;
}

const RunTypedKernel* budget_runner(const Repo& repo) {
  nlohmann::json params = {{"weight_col", "w"}, {"budget", 50}};
  if (repo.id_kind() == IdKind::kInt) {
    params["target"] = 2;
  } else {
    params["target"] = "2";
  }
  static std::unique_ptr<RunTypedKernel> runners[2];
  auto& runner = runners[repo.id_kind() == IdKind::kInt ? 0 : 1];
  if (!runner) {
    auto built = find_typed_kernel("weighted_budget")->build(params);
    if (!built) return nullptr;
    runner = std::move(*built);
  }
  return runner.get();
}

void search_lazy(const std::shared_ptr<Graph>& graph, const ParquetPaths& paths) {
  const RunTypedKernel* runner = budget_runner(graph->repo());
  if (runner == nullptr) return;
  for (const Strategy strategy : {Strategy::kBfs, Strategy::kDfs}) {
    (void)runner->run_parquet_lazy(graph->repo(), paths, options_from(graph->repo(), strategy));
  }
  auto stream = runner->stream_parquet_lazy(graph, paths, options_from(graph->repo(), Strategy::kBfs));
  if (!stream) return;
  for (int pulls = 0; pulls < 64; ++pulls) {
    auto batch = (*stream)->next_batch(3);
    if (!batch || !*batch) break;
  }
  (*stream)->close();
}

void search_eager(const Graph& graph) {
  if (const RunTypedKernel* runner = budget_runner(graph.repo())) {
    TypedPayloadCache cache;
    (void)runner->run_eager_cached(graph.repo(), cache, options_from(graph.repo(), Strategy::kDfs));
  }
  static const auto kernel = dsl::DslKernel::from_polars_json(
      R"({"Column":"edge.w"})",
      {{"cost", R"({"BinaryExpr":{"left":{"Column":"state.cost"},"op":"Plus","right":{"Column":"edge.w"}}})"}},
      R"({"BinaryExpr":{"left":{"Column":"dest.w"},"op":"Gt","right":{"Literal":{"Dyn":{"Int":1}}}}})",
      {{"cost", Value::i64(0)}});
  if (kernel) fuzz::short_searches(graph, *kernel, options_from(graph.repo(), Strategy::kDfs).start_nodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = (fuzz::scratch_dir() / "graph.parquet").string();
  fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  const ParquetPaths paths{path, path};
  if (auto eager = Graph::from_parquet(paths)) search_eager(**eager);
  if (auto lazy = Graph::from_parquet_topology(paths)) search_lazy(*lazy, paths);
  return 0;
}
