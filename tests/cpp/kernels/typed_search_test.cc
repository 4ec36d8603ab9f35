// Typed kernels over the in-memory store: the store's checks, the search entry points,
// state encoding of paths and the typed payload cache.

#include <gtest/gtest.h>

#include <arrow/api.h>

#include "kernels/kernel_fixture.h"
#include "kernels/native/eager_graph_store.h"
#include "kernels/native/payload_batch.h"
#include "kernels/native/payload_u64.h"
#include "kernels/native/typed_payload_cache.h"
#include "kernels/native/typed_search.h"
#include "kernels/typed_test_kernel.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Levels 3, 2, 0, 9, 0; edges 0->1 (1), 1->2 (2), 0->3 (5), 3->4 (1), 1->4 (7).
GraphTables level_tables() {
  // Nodes 0..4 with column "lvl"; edge rows 0..4 are the edges in the listed order, with weight
  // column "w".
  return {batch({{"id", u64s({0, 1, 2, 3, 4})}, {"lvl", u64s({3, 2, 0, 9, 0})}}),
          batch({{"id", u64s({0, 1, 2, 3, 4})},
                 {"src", u64s({0, 1, 0, 3, 1})},
                 {"dest", u64s({1, 2, 3, 4, 4})},
                 {"w", u64s({1, 2, 5, 1, 7})}})};
}

std::shared_ptr<Graph> level_graph() {
  const GraphTables tables = level_tables();
  return *Graph::from_tables(tables.nodes, tables.edges);
}

// No strategy set, so the RunOptions default applies.
RunOptions from(std::vector<OwnedGraphId> starts) {
  RunOptions options;
  options.start_nodes = std::move(starts);
  return options;
}

// Space-separated name=value text in the order the encoder returns.
std::string state_text(const StateFields& state) {
  std::string out;
  for (const auto& [name, value] : state) out += name + "=" + value.debug_string() + " ";
  return out;
}

TEST(TypedSearchTest, PathsCarryEncodedStatesInFieldOrder) {
  auto graph = level_graph();
  LevelKernel kernel;
  // Level 5 rejects node 3 (level 9), leaving the paths through node 1.
  kernel.max_level = 5;
  RunOptions options = from({OwnedGraphId::Int(0)});
  options.intermediate_states = true;
  auto result = run_typed_eager(graph->repo(), kernel, options);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(owned_path_texts(result->paths), (std::vector<std::string>{"0-1-2", "0-1-4"}));
  const OwnedGraphPath& first = result->paths[0];
  // Hops 2 and weight 1 + 2 = 3 along 0-1-2; a comes before b although HopState emits b first.
  EXPECT_EQ(state_text(first.state), "a=U64(3) b=U64(2) ");
  // Edge IDs: 0->1 is row 0 and 1->2 is row 1.
  EXPECT_EQ(id_text(first.edges[0]) + "," + id_text(first.edges[1]), "0,1");
  ASSERT_TRUE(first.intermediate_states);
  // One state per node on the path: the initial one, after one hop, after two.
  ASSERT_EQ(first.intermediate_states->size(), 3u);
  EXPECT_EQ(state_text((*first.intermediate_states)[0]), "a=U64(0) b=U64(0) ");
  EXPECT_EQ(state_text((*first.intermediate_states)[2]), state_text(first.state));
  // Only 0->3 is rejected.
  EXPECT_EQ(result->stats.rejected_edges, 1u);
  EXPECT_EQ(result->stats.materialized_node_payloads, 0u);
  EXPECT_EQ(result->stats.lazy_payload_read_calls, 0u);

  // Typed searches are serial whatever the options say.
  for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
    options.strategy = strategy;
    options.parallel = false;
    auto serial = run_typed_eager(graph->repo(), kernel, options);
    options.parallel = true;
    auto parallel = run_typed_eager(graph->repo(), kernel, options);
    ASSERT_TRUE(serial && parallel);
    EXPECT_EQ(owned_path_texts(serial->paths), owned_path_texts(parallel->paths));
    EXPECT_EQ(serial->stats, parallel->stats);
    EXPECT_EQ(parallel->stats.parallel_edges, 0u);
  }
}

TEST(TypedSearchTest, GraphWithoutEdgesEmitsNothing) {
  // Three text-ID nodes and no edges; the weight array is empty to match.
  auto graph = weighted_graph(IdScheme::kMappedText, 3, {}, u64s({}));
  LevelKernel kernel;
  kernel.level_column = "id";  // a string column, never decoded: no node row is read
  kernel.weight_column = "w";
  // Payloads are handed in already decoded: three default nodes and no edges.
  auto result = run_typed_payloads(graph->repo(), kernel,
                                   DecodedPayloadsOf<LevelKernel>{std::make_shared<std::vector<LevelNode>>(3),
                                                                  std::make_shared<std::vector<WeightEdge>>()},
                                   from({node_id(IdScheme::kMappedText, 0)}));
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_TRUE(result->paths.empty());
  EXPECT_EQ(result->stats.accepted_edges, 0u);
  // The start node still counts even though no edge leaves it.
  EXPECT_EQ(result->stats.start_nodes, 1u);
}

// A state that is a plain number rather than a record.
struct PlainState {
  using NodeRecord = NoPayload;
  using EdgeRecord = NoPayload;
  using State = uint64_t;
  State initial_state() const { return 0; }
  std::vector<PayloadField> node_fields() const { return {}; }
  std::vector<PayloadField> edge_fields() const { return {}; }
  template <GraphStore S>
  Result<Transition<State>> transition(const TypedEdgeCtx<S, State>& ctx) const {
    // Every edge stops at once, one above the previous state.
    return Transition<State>::stop(ctx.state + 1);
  }
};

TEST(TypedSearchTest, SearchFailures) {
  auto graph = level_graph();
  // The uint64_t state has no encode_fields, so encoding it fails with the state encoder's
  // message.
  auto plain = run_typed_eager(graph->repo(), PlainState{}, from({OwnedGraphId::Int(0)}));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().to_string(), "kernel state must serialize as an object");

  // Paths before an unknown start node are found, but a whole search reports the error.
  auto unknown = run_typed_eager(graph->repo(), LevelKernel{}, from({OwnedGraphId::Int(0), OwnedGraphId::Int(77)}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown start node 77");

  LevelKernel missing;
  missing.weight_column = "nope";
  // The eager path reports a missing column with "payload" where the Parquet store says "parquet".
  auto column = run_typed_eager(graph->repo(), missing, from({OwnedGraphId::Int(0)}));
  ASSERT_FALSE(column);
  EXPECT_EQ(column.error().to_string(), "missing payload column \"nope\": Missing the 'nope' column");
}

TEST(TypedSearchTest, EagerStoreChecksLengthsAndRows) {
  auto graph = level_graph();
  using Store = EagerGraphStore<LevelNode, WeightEdge>;
  auto nodes = std::make_shared<std::vector<LevelNode>>(5);
  auto edges = std::make_shared<std::vector<WeightEdge>>(5);
  // Node and edge vectors must match the graph's five nodes and five edges exactly; four nodes or
  // six edges both fail.
  auto short_nodes = Store::create(graph->repo(), {std::make_shared<std::vector<LevelNode>>(4), edges});
  ASSERT_FALSE(short_nodes);
  EXPECT_EQ(short_nodes.error().to_string(), "native node payload length 4 does not match graph node count 5");
  auto long_edges = Store::create(graph->repo(), {nodes, std::make_shared<std::vector<WeightEdge>>(6)});
  ASSERT_FALSE(long_edges);
  EXPECT_EQ(long_edges.error().to_string(), "native edge payload length 6 does not match graph edge count 5");

  auto store = Store::create(graph->repo(), {nodes, edges});
  ASSERT_TRUE(store);
  EXPECT_EQ(store->node(5).error().to_string(), "node row 5 is out of range");
  EXPECT_EQ(store->edge(5).error().to_string(), "edge row 5 is out of range");
  // An out-of-range source is reported as a node row error.
  EXPECT_EQ(store->outgoing(5).error().to_string(), "node row 5 is out of range");
  auto out = store->outgoing(1);
  ASSERT_TRUE(out);
  // Node 1's outgoing rows are 1 (1->2) and 4 (1->4), in row order.
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].edge, 1u);
  EXPECT_EQ((*out)[1].target, 4u);
  // Pointer equality with the first result means the list is cached, not rebuilt.
  EXPECT_EQ(store->outgoing(1)->data(), out->data());  // built once
}

TEST(TypedPayloadCacheTest, DecodesOncePerKeyAndSharesEqualKeys) {
  auto graph = level_graph();
  TypedPayloadCache cache;
  LevelKernel kernel;
  // The same kernel maps to one slot, so both results hold the same pointer.
  auto first = payload_slot(cache, kernel);
  auto again = payload_slot(cache, kernel);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  auto decoded = cached_payloads(**first, graph->repo(), kernel);
  auto reused = cached_payloads(**again, graph->repo(), kernel);
  ASSERT_TRUE(decoded && reused);
  // Decoding runs once per slot; the second call returns the same edge vector.
  EXPECT_EQ(decoded->edges.get(), reused->edges.get());
  EXPECT_EQ((*decoded->nodes)[3].level, 9u);

  // Another kernel type declaring the same fields under the same aliases shares the slot.
  struct SameFields : LevelKernel {};
  auto shared = payload_slot(cache, SameFields{});
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->get(), first->get());
  LevelKernel other_alias = kernel;
  // Reading "id" instead of "w" changes the key, so a second slot is made.
  other_alias.weight_column = "id";
  auto second = payload_slot(cache, other_alias);
  ASSERT_TRUE(second);
  EXPECT_NE(second->get(), first->get());
  EXPECT_EQ(cache.size(), 2u);

  // A failed decoding leaves the slot empty for a later try.
  LevelKernel broken = kernel;
  broken.weight_column = "nope";
  // Asking for a slot succeeds and adds a third key even though decoding will fail.
  auto broken_slot = payload_slot(cache, broken);
  ASSERT_TRUE(broken_slot);
  EXPECT_FALSE(cached_payloads(**broken_slot, graph->repo(), broken));
  EXPECT_FALSE((*broken_slot)->get());

  // With the default max_level of 100, node 3 (level 9) is entered and 0-3-4 is found too.
  auto result = run_typed_eager_cached(graph->repo(), cache, kernel, from({OwnedGraphId::Int(0)}));
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(owned_path_texts(result->paths), (std::vector<std::string>{"0-1-2", "0-1-4", "0-3-4"}));
  // The run reuses the first slot, so no key is added.
  EXPECT_EQ(cache.size(), 3u);
}

TEST(TypedPayloadCacheTest, CacheKeysCompareEveryPart) {
  // Parts in order: node fields, edge fields, node record type, edge record type.
  const TypedCacheKey key{{PayloadField::plain("a")}, {PayloadField::aliased("w", "weight")}, typeid(int),
                          typeid(long)};
  TypedCacheKey alias = key;
  alias.edge_fields[0].alias = "w";
  TypedCacheKey type = key;
  type.node_type = typeid(short);
  TypedCacheKey order = key;
  // Adds a second node field, so the lists differ in length.
  order.node_fields = {PayloadField::plain("a"), PayloadField::plain("b")};
  EXPECT_EQ(key, TypedCacheKey(key));
  EXPECT_EQ(TypedCacheKeyHash{}(key), TypedCacheKeyHash{}(TypedCacheKey(key)));
  for (const TypedCacheKey& other : {alias, type, order}) {
    EXPECT_NE(key, other);
    // The test also needs the hashes to differ for these three, a stronger check than inequality.
    EXPECT_NE(TypedCacheKeyHash{}(key), TypedCacheKeyHash{}(other));
  }
}

TEST(PayloadDecodingTest, ReadU64ByArrowType) {
  struct Case {
    ArrayPtr column;
    std::vector<std::string> cells;  // value, "null" or the error
  };
  // Signed and unsigned integer types up to 64 bits read as u64 when not negative; 1 << 40 is
  // 1099511627776 and the largest u64 is 18446744073709551615.
  const std::vector<Case> cases = {
      {numbers<arrow::Int8Type>({5, null, -1}), {"5", "null", "cannot read negative value -1 as u64"}},
      {numbers<arrow::Int16Type>({300}), {"300"}},
      {i32s({-7}), {"cannot read negative value -7 as u64"}},
      {i64s({1ll << 40}), {"1099511627776"}},
      {numbers<arrow::UInt8Type>({255}), {"255"}},
      {numbers<arrow::UInt16Type>({65535}), {"65535"}},
      {numbers<arrow::UInt32Type>({4000000000u}), {"4000000000"}},
      {u64s({~uint64_t{0}}), {"18446744073709551615"}},
      {f64s({1.0, null}), {"\"c\" must be an integer column, got Float64", "null"}},
      {bools({true}), {"\"c\" must be an integer column, got Boolean"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column->type()->ToString());
    // Binding succeeds for every type here; type errors appear only when a non-null cell is read,
    // and a null Float64 cell still reads as null.
    auto bound = U64PayloadColumn::bind(*batch({{"c", c.column}}), "c");
    ASSERT_TRUE(bound) << bound.error().to_string();
    for (size_t row = 0; row < c.cells.size(); ++row) {
      // The free function and the bound column must give the same text for every cell.
      for (auto cell : {read_u64(*c.column, static_cast<int64_t>(row), "c"), bound->read(static_cast<int64_t>(row))}) {
        // Three outcomes: the error text, the number, or "null" for an empty cell.
        const std::string text = !cell ? cell.error().to_string() : *cell ? std::to_string(**cell) : "null";
        EXPECT_EQ(text, c.cells[row]);
      }
    }
  }
  // A sliced column reads from its offset.
  auto sliced = batch({{"c", u64s({1, 2, null, 4})->Slice(1)}});
  auto bound = U64PayloadColumn::bind(*sliced, "c");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->read(0).value(), 2u);
  EXPECT_EQ(bound->read(1).value(), std::nullopt);
  EXPECT_EQ(bound->read(2).value(), 4u);
}

TEST(PayloadDecodingTest, ProjectBatch) {
  const GraphTables tables = level_tables();
  auto projected = project_batch(tables.edges, std::vector{PayloadField::aliased("w", "weight"), PayloadField::plain("id")});
  ASSERT_TRUE(projected) << projected.error().to_string();
  // The field is renamed to its alias while the column array is shared, not copied.
  EXPECT_EQ((*projected)->schema()->field(0)->name(), "weight");
  EXPECT_EQ((*projected)->column(0).get(), tables.edges->GetColumnByName("w").get());
  // No fields keeps the row count of 5 with zero columns.
  auto none = project_batch(tables.edges, {});
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)->num_columns(), 0);
  EXPECT_EQ((*none)->num_rows(), 5);
  auto missing = project_batch(tables.edges, std::vector{PayloadField::plain("x\"y")});
  ASSERT_FALSE(missing);
  // The quote in the name is escaped in the quoted part but raw in Arrow's message.
  EXPECT_EQ(missing.error().to_string(), "missing payload column \"x\\\"y\": Missing the 'x\"y' column");
}

}  // namespace
}  // namespace quorvin
