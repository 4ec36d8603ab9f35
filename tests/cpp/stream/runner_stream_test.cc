// The runners' streams of the weighted-budget kernel (legacy over the in-memory graph,
// typed over cached and lazily read payloads): the same paths and counters as the whole
// searches at every batch size, option errors at once, no payload work before the first
// pull, failures that end the stream, and the graph held exactly while a stream is open;
// the legacy graph stream's state encoding.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/parquet_files.h"
#include "kernels/kernel_fixture.h"
#include "kernels/native/registry.h"
#include "kernels/native/state_encoder.h"
#include "kernels/native/typed_payload_cache.h"
#include "kernels/weighted_budget/weighted_budget_typed.h"
#include "search/graph_stream.h"
#include "traversal/search_fixture.h"
#include "traversal/stream/managed.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using json = nlohmann::json;

// Three ways to run the same kernel: legacy over the in-memory graph, typed eager with the shared
// payload cache, and typed lazy over the Parquet files.
enum class Mode { kLegacy, kEagerCached, kLazy };

// What drain gathers: every path of every batch, plus the counters read after the stream ends.
struct Collected {
  std::vector<OwnedGraphPath> paths;
  SearchStats stats;
};

// Builds one random graph twice, in memory from the tables and from Parquet topology written to
// the fixture's directory, so that all three modes search the same data.
class RunnerStreamTest : public ParquetDir {
 protected:
  void SetUp() override {
    ParquetDir::SetUp();
    // Fixed seed: 400 edges among 40 text-ID nodes, with weights 1 to 4.
    std::mt19937_64 rng(5);
    EdgeList edges;
    std::vector<std::optional<uint64_t>> weights;
    for (int j = 0; j < 400; ++j) {
      edges.emplace_back(rng() % 40, rng() % 40);
      weights.push_back(1 + rng() % 4);
    }
    const GraphTables tables = weighted_tables(IdScheme::kMappedText, 40, edges, u64s(weights));
    memory_ = *Graph::from_tables(tables.nodes, tables.edges);
    paths_ = {write("nodes.parquet", tables.nodes, 16), write("edges.parquet", tables.edges, 64)};
    lazy_ = *Graph::from_parquet_topology(paths_);
  }

  // The target is node 7 given by text, because the IDs are mapped text.
  json params() const {
    return {{"weight_col", "w"}, {"budget", 9}, {"target", node_id(IdScheme::kMappedText, 7).text_value()}};
  }

  // Two start nodes, depth at most 6. The search is serial so that the streamed paths can be
  // compared in order with the whole search.
  RunOptions options(Strategy strategy) const {
    RunOptions options;
    options.start_nodes = {node_id(IdScheme::kMappedText, 0), node_id(IdScheme::kMappedText, 1)};
    options.strategy = strategy;
    options.max_depth = 6;
    options.parallel = false;
    return options;
  }

  // The graph a mode's stream holds, used to check reference counts: lazy_ for the lazy mode,
  // memory_ otherwise.
  const std::shared_ptr<Graph>& graph_of(Mode mode) const { return mode == Mode::kLazy ? lazy_ : memory_; }

  // Opens the stream for a mode. Option errors surface here, and no batch is pulled yet.
  Result<NativeBatchStreamPtr> start(Mode mode, RunOptions options) {
    if (mode == Mode::kLegacy) {
      QV_ASSIGN_OR_RETURN(auto runner, try_build_kernel("weighted_budget", params()));
      return runner->stream(memory_, std::move(options));
    }
    QV_ASSIGN_OR_RETURN(auto runner, find_typed_kernel("weighted_budget")->build(params()));
    if (mode == Mode::kLazy) return runner->stream_parquet_lazy(lazy_, paths_, std::move(options));
    return runner->stream_eager_cached(memory_, cache_, std::move(options));
  }

  // The same search run to completion in one call, as the reference for the streamed batches.
  Result<OwnedSearchResult> whole(Mode mode, RunOptions options) {
    if (mode == Mode::kLegacy) {
      QV_ASSIGN_OR_RETURN(auto runner, try_build_kernel("weighted_budget", params()));
      QV_ASSIGN_OR_RETURN(auto result, runner->run(*memory_, std::move(options)));
      OwnedSearchResult owned{{}, result.stats};
      for (auto& path : result.paths) owned.paths.push_back(to_owned(std::move(path)));
      return owned;
    }
    QV_ASSIGN_OR_RETURN(auto runner, find_typed_kernel("weighted_budget")->build(params()));
    if (mode == Mode::kLazy) return runner->run_parquet_lazy(lazy_->repo(), paths_, std::move(options));
    return runner->run_eager_cached(memory_->repo(), cache_, std::move(options));
  }

  // Every batch of the stream, each checked against the batch size.
  static Result<Collected> drain(NativeBatchStream& stream, size_t batch_size) {
    // Pulls until the stream answers with no batch. The first error returns at once, and the
    // counters are read only after the end.
    Collected out;
    for (;;) {
      QV_ASSIGN_OR_RETURN(auto batch, stream.next_batch(batch_size));
      if (!batch) break;
      EXPECT_LE(batch->size(), batch_size);
      for (auto& path : *batch) out.paths.push_back(std::move(path));
    }
    out.stats = stream.stats();
    return out;
  }

  // The in-memory graph, shared with the legacy and eager streams.
  std::shared_ptr<Graph> memory_;
  std::shared_ptr<Graph> lazy_;
  ParquetPaths paths_;
  // Shared by the eager runs, so a stream and a whole search draw on one cache.
  TypedPayloadCache cache_;
};

const Mode kModes[] = {Mode::kLegacy, Mode::kEagerCached, Mode::kLazy};

// The debug text of each path's first state field, so the test can compare states without knowing
// their type.
std::vector<std::string> states_of(const std::vector<OwnedGraphPath>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.state.at(0).second.debug_string());
  return out;
}

// Batch sizes 1, 7 and 100000 cover one path per batch, uneven batches, and a single batch larger
// than the result.
TEST_F(RunnerStreamTest, BatchesConcatenateToTheWholeSearch) {
  for (Mode mode : kModes) {
    for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
      auto expected = whole(mode, options(strategy));
      ASSERT_TRUE(expected) << expected.error().to_string();
      ASSERT_GT(expected->paths.size(), 20u);
      for (size_t batch_size : {1, 7, 100000}) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " bfs " << (strategy == Strategy::kBfs)
                                          << " batch " << batch_size);
        const long held = graph_of(mode).use_count();
        auto stream = start(mode, options(strategy));
        ASSERT_TRUE(stream) << stream.error().to_string();
        // An open stream holds exactly one extra reference to its graph.
        EXPECT_EQ(graph_of(mode).use_count(), held + 1);
        auto got = drain(**stream, batch_size);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(owned_path_texts(got->paths), owned_path_texts(expected->paths));
        EXPECT_EQ(states_of(got->paths), states_of(expected->paths));
        EXPECT_EQ(got->stats, expected->stats);
        // Exhausted: the graph is let go, the final counters stay.
        EXPECT_EQ(graph_of(mode).use_count(), held);
        EXPECT_EQ((*stream)->stats(), expected->stats);
      }
    }
  }
}

TEST_F(RunnerStreamTest, OptionErrorsComeWhenTheStreamStarts) {
  for (Mode mode : kModes) {
    RunOptions bad = options(Strategy::kDfs);
    // Zero visits per node is invalid, and start() must reject it before any pull.
    bad.max_visits_per_node = 0;
    auto stream = start(mode, bad);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().to_string(), "max_visits_per_node must be at least 1");
  }
}

TEST_F(RunnerStreamTest, ClosedUnpulledStreamsDoNoPayloadWork) {
  // Files gone and no payloads decoded: neither is noticed by a stream never pulled.
  std::filesystem::remove(paths_.edges);
  for (Mode mode : kModes) {
    auto stream = start(mode, options(Strategy::kBfs));
    ASSERT_TRUE(stream) << stream.error().to_string();
    (*stream)->close();
    (*stream)->close();
    EXPECT_EQ((*stream)->stats(), SearchStats());
    // After the stream is closed, only the fixture's own reference to the graph remains.
    EXPECT_EQ(graph_of(mode).use_count(), 1);
  }
  // The eager stream took its cache slot when it started; nothing was decoded into it.
  auto kernel = WeightedBudgetTyped::from_params(params());
  ASSERT_TRUE(kernel);
  auto slot = payload_slot(cache_, *kernel);
  ASSERT_TRUE(slot);
  EXPECT_FALSE((*slot)->get());
}

TEST_F(RunnerStreamTest, FailuresEndTheStream) {
  struct Case {
    const char* name;
    Mode mode;
    size_t batch_size;
    std::function<void()> damage;
    std::string message;
  };
  // Zero batch sizes fail on the first pull in the eager and legacy modes. The lazy mode notices
  // the removed edges file only when it first reads it, and its message is compared by prefix
  // because the text goes on after the path.
  const std::vector<Case> cases = {
      {"batch size 0", Mode::kEagerCached, 0, [] {}, "batch_size must be at least 1"},
      {"batch size 0, legacy", Mode::kLegacy, 0, [] {}, "batch_size must be at least 1"},
      {"edges file removed", Mode::kLazy, 8, [this] { std::filesystem::remove(paths_.edges); },
       "failed to open " + paths_.edges},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = start(c.mode, options(Strategy::kDfs));
    ASSERT_TRUE(stream) << stream.error().to_string();
    // Damage is done after the start succeeds, so the failure has to come from the first pull.
    c.damage();
    auto failed = (*stream)->next_batch(c.batch_size);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string().substr(0, c.message.size()), c.message);
    // After the failure the stream is closed for good: a later pull returns no batch and no error.
    auto after = (*stream)->next_batch(8);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
    EXPECT_EQ(graph_of(c.mode).use_count(), 1);
  }
}

// A state is encoded while its path is materialised: one that does not encode as a
// record fails the batch, which ends the stream and lets the graph go.
TEST(GraphStreamTest, AStateThatDoesNotEncodeFailsItsBatch) {
  // StopKernel with a bare u64 state encoder: the state cannot become a record, so the first path
  // to be materialised fails.
  auto graph = int_graph(3, {{0, 1}, {1, 2}});
  using GraphStream = Stream<StopKernel, StateEncoder<uint64_t>>;
  RunOptions options;
  options.start_nodes = int_ids({0});
  auto cursor = GraphStream::Cursor::create(options);
  ASSERT_TRUE(cursor);
  Managed<GraphStream> stream{
      GraphStream(std::move(*cursor), graph, StopKernel{}, std::make_shared<const StateEncoder<uint64_t>>())};
  // One reference belongs to the test and one to the open stream.
  EXPECT_EQ(graph.use_count(), 2);
  auto batch = stream.next_batch(4);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().to_string(), "kernel state must serialize as an object");
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(graph.use_count(), 1);
  // The failed batch counts no stopped path.
  EXPECT_EQ(stream.stats().stopped_paths, 0u);
}

}  // namespace
}  // namespace quorvin
