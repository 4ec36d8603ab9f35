/*
 * Tests PathIds, which turns the node and edge rows of a path into a graph's external IDs. It
 * covers dense, mapped-integer and text identities, paths built from held IDs, and the default
 * empty path. text_of renders an IdList both through for_each and by index, and requires the two
 * to agree. A copy is checked after the original is destroyed, to show that the copy does not
 * depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/format.h"
#include "graph/path_ids.h"
#include "graph/repo.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

std::string text_of(const IdList& ids) {
  std::string text;
  ids.for_each([&](GraphId id) { text += format_message("{} ", id); });
  // Indexing must read the same IDs as the bulk walk.
  std::string indexed;
  for (size_t i = 0; i < ids.size(); ++i) indexed += format_message("{} ", ids[i]);
  EXPECT_EQ(indexed, text);
  return text;
}

// Path 2 -> 0 -> 1 over edges 1 and 0 (rows), in each kind of graph identity.
TEST(PathIdsTest, RowsReadAsTheGraphsIds) {
  struct Case {
    std::string name;
    ArrayPtr node_ids, edge_ids, src, dest;
    std::string nodes, edges;
  };
  const std::vector<Case> cases = {
      {"dense", u64s({0, 1, 2}), u64s({0, 1}), u64s({0, 2}), u64s({1, 0}), "2 0 1 ", "1 0 "},
      {"mapped integers", u64s({70, 5, 1ULL << 40}), u64s({9, 1ULL << 63}), u64s({70, 1ULL << 40}), u64s({5, 70}),
       "1099511627776 70 5 ", "9223372036854775808 9 "},
      {"text", strs({"a", "b", "a long node name"}), strs({"e0", "e1"}), strs({"a", "a long node name"}),
       strs({"b", "a"}), "\"a long node name\" \"a\" \"b\" ", "\"e1\" \"e0\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = Repo::from_tables(batch({{"id", c.node_ids}}),
                                  batch({{"id", c.edge_ids}, {"src", c.src}, {"dest", c.dest}}));
    ASSERT_TRUE(repo) << repo.error().to_string();
    // The repo's row-ID mapping is taken here, and a path with two edges is then filled row by row
    // below.
    auto ids = std::make_unique<PathIds>(PathIds::rows((*repo)->row_ids(), 2));
    const uint32_t nodes[] = {2, 0, 1};
    const uint32_t edges[] = {1, 0};
    // The row spans are writable and start unset, so both must be filled before the IDs are read.
    std::copy(std::begin(nodes), std::end(nodes), ids->node_rows().begin());
    std::copy(std::begin(edges), std::end(edges), ids->edge_rows().begin());
    EXPECT_EQ(text_of(ids->nodes()), c.nodes);
    EXPECT_EQ(text_of(ids->edges()), c.edges);
    // A copy owns its rows.
    const PathIds copy = *ids;
    ids.reset();
    EXPECT_EQ(text_of(copy.nodes()), c.nodes);
    EXPECT_EQ(text_of(copy.edges()), c.edges);
  }
}

TEST(PathIdsTest, HeldIdsAndTheEmptyPath) {
  // As the output shows, the first two held values are nodes and the last one is the single edge.
  const PathIds held = PathIds::values({GraphId::Text("s"), GraphId::Int(4), GraphId::Int(7)}, 1);
  EXPECT_EQ(text_of(held.nodes()), "\"s\" 4 ");
  EXPECT_EQ(text_of(held.edges()), "7 ");
  const PathIds empty;
  EXPECT_TRUE(empty.nodes().empty());
  EXPECT_TRUE(empty.edges().empty());
}

}  // namespace
}  // namespace quorvin
