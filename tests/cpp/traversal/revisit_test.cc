// The revisit check on long paths: arenas whose paths run through many filter segments,
// and searches whose breadth-first answers (arena filters) must match the depth-first ones
// (per-node counters).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search_fixture.h"
#include "traversal/engine/cursor.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// How often `node` occurs on the path ending at `index`, by walking the whole chain.
size_t chain_count(const Arena<uint64_t>& arena, size_t index, uint32_t node) {
  size_t count = 0;
  for (size_t i = index;; i = arena[i].parent) {
    count += arena[i].node == node;
    if (arena[i].is_start()) return count;
  }
}

// Arenas grown the way both cursors grow them: `tree` attaches each entry to one of the
// eight before it (so chains are scattered over the arena and still grow deep),
// otherwise to the last one (one path, as deep as the arena is long). Nodes come from a small set with IDs 256
// apart so that filter bits collide, and every node recurs many times on a path.
Arena<uint64_t> grown_arena(bool tree, size_t entries, uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<uint32_t> nodes = {3, 3 + 256, 3 + 512, 7, 40, 1000, 1000 + 256, 77};
  auto pick = [&] { return nodes[rng() % nodes.size()]; };
  Arena<uint64_t> arena;
  arena.push_back(start_entry<uint64_t>(pick(), 0));
  while (arena.size() < entries) {
    const size_t parent = arena.size() - 1 - (tree ? rng() % std::min<size_t>(arena.size(), 8) : 0);
    arena.push_child(parent, static_cast<uint32_t>(arena.size()), pick(), 0);
  }
  return arena;
}

TEST(RevisitTest, LongPathsAgreeWithAFullChainWalk) {
  struct Case {
    std::string name;
    bool tree;
    size_t entries;
  };
  // 200 entries in one chain cross six segments.
  const std::vector<Case> cases = {{"one path", false, 200}, {"tree", true, 3000}};
  const std::vector<uint32_t> candidates = {3, 3 + 256, 3 + 512, 7, 40, 1000, 1000 + 256, 77, 5, 5 + 256};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed : {1u, 2u, 3u}) {
      const Arena<uint64_t> arena = grown_arena(c.tree, c.entries, seed);
      size_t deepest = 0;
      for (size_t index = 0; index < arena.size(); ++index) {
        deepest = std::max<size_t>(deepest, arena[index].depth);
        for (uint32_t node : candidates) {
          const size_t count = chain_count(arena, index, node);
          for (size_t limit : {1u, 2u, 3u, 7u}) {
            ASSERT_EQ(visits_exhausted(arena, index, node, limit), count >= limit)
                << "entry " << index << " depth " << arena[index].depth << " node " << node << " limit " << limit;
          }
        }
      }
      EXPECT_GT(deepest, 2 * size_t{kSegmentDepths});
    }
  }
}

TEST(RevisitTest, SegmentsStartWhereTheirDepthSays) {
  const Arena<uint64_t> arena = grown_arena(false, 100, 4);
  for (size_t index = 0; index < arena.size(); ++index) {
    const PathEntry<uint64_t>& entry = arena[index];
    if (entry.depth < kSegmentDepths) {
      EXPECT_EQ(entry.previous_segment, kNoParent);
      continue;
    }
    const PathEntry<uint64_t>& previous = arena[entry.previous_segment];
    EXPECT_EQ(previous.depth, segment_first_depth(entry.depth) - 1) << "entry " << index;
  }
}

// A chain 0 -> 1 -> ... -> n-1 with a way back five nodes from every tenth node. A path
// to the last node may take each way back once for every occurrence a node may have
// beyond its first, each time six edges longer; simple paths take none and skip them all.
std::shared_ptr<Graph> chain_with_loops(uint32_t n) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t v = 0; v + 1 < n; ++v) {
    if (v % 10 == 0 && v >= 10) edges.emplace_back(v, v - 5);
    edges.emplace_back(v, v + 1);
  }
  return int_graph(n, edges);
}

std::set<std::string> path_set(const SearchResult<uint64_t>& result) {
  const std::vector<std::string> texts = path_texts(result.paths);
  return {texts.begin(), texts.end()};
}

TEST(RevisitTest, BreadthFirstLongPathsMatchDepthFirst) {
  struct Case {
    uint32_t n;
    size_t max_visits;
    size_t paths;
    size_t longest;
  };
  // 11 ways back on 120 nodes, 5 on 60.
  const std::vector<Case> cases = {{120, 1, 1, 119}, {120, 2, 2048, 119 + 11 * 6}, {60, 3, 243, 59 + 2 * 5 * 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_visits);
    auto graph = chain_with_loops(c.n);
    RunOptions o;
    o.start_nodes = int_ids({0});
    o.max_visits_per_node = c.max_visits;
    o.parallel = false;
    std::vector<SearchResult<uint64_t>> results;
    for (Strategy strategy : {Strategy::kDfs, Strategy::kBfs}) {
      o.strategy = strategy;
      const StopAtKernel kernel{{c.n - 1}};
      auto adapter = adapter_for(*graph, kernel);
      auto cursor = Cursor<decltype(adapter)>::create(o);
      ASSERT_TRUE(cursor);
      auto result = drain_cursor(*cursor, adapter);
      ASSERT_TRUE(result) << result.error().to_string();
      results.push_back(std::move(*result));
    }
    const SearchResult<uint64_t>& dfs = results[0];
    const SearchResult<uint64_t>& bfs = results[1];
    EXPECT_EQ(dfs.paths.size(), c.paths);
    EXPECT_EQ(dfs.stats.max_depth, c.longest);
    EXPECT_EQ(path_set(dfs), path_set(bfs));
    EXPECT_EQ(dfs.stats.evaluated_edges, bfs.stats.evaluated_edges);
    EXPECT_EQ(dfs.stats.skipped_revisits, bfs.stats.skipped_revisits);
    EXPECT_GT(dfs.stats.skipped_revisits, 0u);
  }
}

}  // namespace
}  // namespace quorvin
