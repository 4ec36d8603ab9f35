/*
 * Checks the compressed adjacency that a Repo builds from node and edge tables. Outgoing slices
 * keep targets and edge row numbers in edge row order, and the offsets list has one more entry
 * than there are nodes. The incoming CSR lists each node's sources by increasing source, and total
 * degrees add in-degrees to out-degrees. The incoming CSR and the degree lists are built lazily
 * and then cached, and threads that call first at the same time must all get the same objects.
 * build_csr and its helpers are also exercised directly, without a Repo.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "graph/csr.h"
#include "graph/repo.h"
#include "test_util/graph_tables.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using U32s = std::vector<uint32_t>;
using U64s = std::vector<uint64_t>;

// Builds node and edge tables under the given ID scheme, then the Repo. On a build error it
// records a non-fatal failure with the error text and returns null, so the caller's ASSERT_TRUE
// ends the test before any dereference.
std::unique_ptr<Repo> repo_of(uint32_t n, const EdgeList& edges, IdScheme scheme = IdScheme::kDense) {
  auto tables = graph_tables(scheme, n, edges);
  auto repo = Repo::from_tables(tables.nodes, tables.edges);
  if (!repo) ADD_FAILURE() << repo.error().to_string();
  return repo ? std::move(*repo) : nullptr;
}

// Copies a span into a vector so that gtest can compare it and print both sides on a mismatch.
U32s span_vec(std::span<const uint32_t> s) { return {s.begin(), s.end()}; }

TEST(CsrTest, SlotsFollowEdgeRowOrder) {
  // a=0, b=1, c=2; edges (a->c), (b->a), (a->b).
  for (const auto scheme : {IdScheme::kDense, IdScheme::kMappedU64, IdScheme::kMappedText}) {
    SCOPED_TRACE(scheme_name(scheme));
    auto repo = repo_of(3, {{0, 2}, {1, 0}, {0, 1}}, scheme);
    ASSERT_TRUE(repo);
    const auto a = repo->outgoing_slice(0);
    // Node a's edges are rows 0 and 2, so its slots hold targets c then b and edge ids 0 then 2,
    // whatever order the target numbers are in.
    EXPECT_EQ(span_vec(a.targets), (U32s{2, 1}));
    EXPECT_EQ(span_vec(a.edge_ids), (U32s{0, 2}));
    const auto b = repo->outgoing_slice(1);
    EXPECT_EQ(span_vec(b.targets), U32s{0});
    EXPECT_EQ(span_vec(b.edge_ids), U32s{1});
    EXPECT_TRUE(repo->outgoing_slice(2).targets.empty());
    EXPECT_TRUE(repo->outgoing_slice(2).edge_ids.empty());
    // Node v owns slots offsets[v] up to offsets[v+1]. Here a has 2 slots, b has 1 and c has 0,
    // which gives 0,2,3,3.
    EXPECT_EQ(repo->outgoing().offsets, (U32s{0, 2, 3, 3}));
  }
}

TEST(CsrTest, GraphWithoutEdgesHasZeroOffsets) {
  auto repo = repo_of(4, {});
  ASSERT_TRUE(repo);
  // Four nodes with no edges still give five offsets, all of them zero.
  EXPECT_EQ(repo->outgoing().offsets, (U32s{0, 0, 0, 0, 0}));
  EXPECT_TRUE(repo->outgoing().targets.empty());
  for (uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(repo->outgoing_slice(v).targets.empty());
  EXPECT_EQ(repo->degrees(), (U64s{0, 0, 0, 0}));
  EXPECT_EQ(repo->incoming().offsets, (U32s{0, 0, 0, 0, 0}));
}

TEST(CsrTest, IncomingSourcesAreOrderedBySource) {
  // Node 0 receives from 5 (row 0), 2 (row 1), 5 again (row 3) and itself (row 4).
  auto repo = repo_of(6, {{5, 0}, {2, 0}, {2, 3}, {5, 0}, {0, 0}, {4, 3}}, IdScheme::kMappedText);
  ASSERT_TRUE(repo);
  const IncomingCsr& in = repo->incoming();
  // The rows give sources 5,2,5,0, but they come back sorted as 0,2,5,5, and the duplicate from
  // row 3 is kept.
  EXPECT_EQ(span_vec(in.sources_of(0)), (U32s{0, 2, 5, 5}));
  EXPECT_EQ(span_vec(in.sources_of(3)), (U32s{2, 4}));
  EXPECT_TRUE(in.sources_of(1).empty());
  EXPECT_EQ(in.offsets, (U32s{0, 4, 4, 4, 6, 6, 6}));
  EXPECT_EQ(repo->in_degrees(), (U64s{4, 0, 0, 2, 0, 0}));
  EXPECT_EQ(repo->out_degrees(), (U64s{1, 0, 2, 0, 1, 2}));
  // Node 0 has out-degree 1 (its self-loop) and in-degree 4, so its total is 5; the self-loop
  // counts once in each direction.
  EXPECT_EQ(repo->degrees(), (U64s{5, 0, 2, 2, 1, 2}));
}

TEST(CsrTest, SelfLoopsAndParallelEdgesInDegrees) {
  // 0 -> 0 (self-loop), 0 -> 1 twice, 2 isolated.
  auto repo = repo_of(3, {{0, 0}, {0, 1}, {0, 1}});
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->out_degrees(), (U64s{3, 0, 0}));
  EXPECT_EQ(repo->in_degrees(), (U64s{1, 2, 0}));
  // Node 0 has 3 outgoing edges plus 1 incoming edge from its own loop, giving 4. The two parallel
  // edges give node 1 an in-degree of 2.
  EXPECT_EQ(repo->degrees(), (U64s{4, 2, 0}));
  auto loop_only = repo_of(1, {{0, 0}});
  ASSERT_TRUE(loop_only);
  EXPECT_EQ(loop_only->out_degrees(), U64s{1});
  EXPECT_EQ(loop_only->in_degrees(), U64s{1});
  EXPECT_EQ(loop_only->degrees(), U64s{2});
}

TEST(CsrTest, IncomingIsBuiltOnlyWhenPredecessorsAreNeeded) {
  const EdgeList edges = {{0, 1}, {1, 2}};
  auto out_only = repo_of(3, edges);
  ASSERT_TRUE(out_only);
  EXPECT_FALSE(out_only->incoming_built());
  // Out-degrees come from the outgoing offsets alone, so asking for them leaves the incoming CSR
  // unbuilt.
  EXPECT_EQ(out_only->out_degrees(), (U64s{1, 1, 0}));
  EXPECT_FALSE(out_only->incoming_built());

  auto total = repo_of(3, edges);
  ASSERT_TRUE(total);
  // Total degrees need in-degrees, and so they force the incoming build.
  EXPECT_EQ(total->degrees(), (U64s{1, 2, 1}));
  EXPECT_TRUE(total->incoming_built());

  auto in = repo_of(3, edges);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->in_degrees(), (U64s{0, 1, 1}));
  EXPECT_TRUE(in->incoming_built());

  // Cached: the same list comes back.
  EXPECT_EQ(&total->degrees(), &total->degrees());
  // Equal addresses on repeated calls show that the incoming CSR is kept and returned by
  // reference.
  EXPECT_EQ(&total->incoming(), &total->incoming());
}

TEST(CsrTest, ConcurrentFirstCallersShareOneBuild) {
  EdgeList edges;
  // Edge j runs from 7j mod 1000 to 13j mod 1000; for example, j = 150 gives 50 -> 950. The 20000
  // edges give the lazy builds real work while the threads start.
  for (uint32_t j = 0; j < 20000; ++j) edges.emplace_back((j * 7) % 1000, (j * 13) % 1000);
  auto repo = repo_of(1000, edges);
  ASSERT_TRUE(repo);
  constexpr int kThreads = 4;
  std::vector<const IncomingCsr*> incoming(kThreads);
  std::vector<const U64s*> degrees(kThreads), in_degrees(kThreads), out_degrees(kThreads);
  {
    // The jthreads join when this block ends, so every pointer slot is written before the checks
    // below read it.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Half start from the totals, half from the incoming CSR itself.
        if (i % 2 == 0) degrees[i] = &repo->degrees();
        incoming[i] = &repo->incoming();
        in_degrees[i] = &repo->in_degrees();
        out_degrees[i] = &repo->out_degrees();
        if (i % 2 == 1) degrees[i] = &repo->degrees();
      });
    }
  }
  // Every thread must see the same address for each lazily built object, whichever call it made
  // first.
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(incoming[i], incoming[0]);
    EXPECT_EQ(degrees[i], degrees[0]);
    EXPECT_EQ(in_degrees[i], in_degrees[0]);
    EXPECT_EQ(out_degrees[i], out_degrees[0]);
  }
  // Each edge counts once at its source and once at its target, so a self-loop adds two to a
  // single node.
  U64s expected(1000, 0);
  for (const auto& [s, d] : edges) {
    ++expected[s];
    ++expected[d];
  }
  EXPECT_EQ(*degrees[0], expected);
}

TEST(CsrTest, BuildCsrIsAStableCountingSort) {
  const U32s src = {2, 0, 2, 1, 0};
  const U32s dst = {0, 1, 2, 2, 0};
  // build_csr takes the node count, the edge count, and two accessors that map an edge index to
  // its source and its target.
  auto csr = build_csr(4, src.size(), [&](size_t j) { return src[j]; }, [&](size_t j) { return dst[j]; });
  ASSERT_TRUE(csr.has_value());
  // The per-source counts are 2,1,2,0 for nodes 0 to 3, so the prefix sums are 0,2,3,5,5.
  EXPECT_EQ(csr->offsets, (U32s{0, 2, 3, 5, 5}));
  // Within one source, edges keep their input order: source 0 holds rows 1 and 4, source 1 holds
  // row 3, and source 2 holds rows 0 and 2.
  EXPECT_EQ(csr->edge_ids, (U32s{1, 4, 3, 0, 2}));
  // Each target is dst at that slot's row: dst[1]=1, dst[4]=0, dst[3]=2, dst[0]=0, dst[2]=2.
  EXPECT_EQ(csr->targets, (U32s{1, 0, 2, 0, 2}));
  EXPECT_EQ(csr->node_count(), 4u);
  const IncomingCsr in = build_incoming_csr(*csr);
  // Node 0 receives from 2 and 0, node 1 from 0, and node 2 from 2 and 1. Sorting each node's
  // sources gives 0,2 then 0 then 1,2.
  EXPECT_EQ(in.offsets, (U32s{0, 2, 3, 5, 5}));
  EXPECT_EQ(in.sources, (U32s{0, 2, 0, 1, 2}));
  // Each degree is the difference of two consecutive offsets, and an empty offsets list yields no
  // degrees.
  EXPECT_EQ(degrees_from_offsets(in.offsets), (U64s{2, 1, 2, 0}));
  EXPECT_TRUE(degrees_from_offsets({}).empty());

  auto empty = build_csr(0, 0, [](size_t) { return 0u; }, [](size_t) { return 0u; });
  ASSERT_TRUE(empty.has_value());
  // A graph with no nodes still gets the single offset 0.
  EXPECT_EQ(empty->offsets, U32s{0});
  EXPECT_TRUE(build_incoming_csr(*empty).sources.empty());
}

}  // namespace
}  // namespace quorvin
