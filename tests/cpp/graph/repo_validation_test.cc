/*
 * Checks the errors Repo::from_tables returns for invalid tables and the order in which it reports
 * them. Each case pairs a nodes batch and an edges batch with the exact error text. run_cases
 * fails any case that builds and requires ErrorKind::kInvalid. The cases show type columns of both
 * tables checked first, then the id columns, then node rows, then edge rows, with an earlier row's
 * error reported before a later one's. String IDs in messages are quoted and escaped, and a final
 * test covers the u32 CSR edge-count limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/csr.h"
#include "graph/repo.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// These are the same batch shapes as in the repo tests: only an id column for nodes, and only id,
// src and dest for edges.
BatchPtr nodes(ArrayPtr id) { return batch({{"id", std::move(id)}}); }
BatchPtr edges(ArrayPtr id, ArrayPtr src, ArrayPtr dest) {
  return batch({{"id", std::move(id)}, {"src", std::move(src)}, {"dest", std::move(dest)}});
}
// Three valid integer nodes 0, 1, 2 and one edge 0 -> 1.
BatchPtr int_nodes() { return nodes(u64s({0, 1, 2})); }
BatchPtr int_edges() { return edges(u64s({0}), u64s({0}), u64s({1})); }

// expected is the whole to_string text of the error, context prefix included.
struct FailureCase {
  std::string name;
  BatchPtr nodes;
  BatchPtr edges;
  std::string expected;
};

// A case that unexpectedly builds is recorded with ADD_FAILURE and skipped with continue, so the
// remaining cases still run. Every failure, from schema errors to duplicate and missing IDs, must
// have kind kInvalid.
void run_cases(const std::vector<FailureCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = Repo::from_tables(c.nodes, c.edges);
    if (repo.has_value()) {
      ADD_FAILURE() << "built a graph; expected: " << c.expected;
      continue;
    }
    EXPECT_EQ(repo.error().to_string(), c.expected);
    EXPECT_EQ(repo.error().kind(), ErrorKind::kInvalid);
  }
}

// type is optional but must be a string when present. The cases show this check running before id
// checks in either table: a missing nodes id or edges src is not reported while a type column is
// wrong. The nodes check runs before the edges check. Dictionary-encoded strings and Int64 next to
// string IDs are also rejected.
TEST(RepoValidationTest, TypeColumnsAreCheckedBeforeAnything) {
  const auto int_type = i32s({1, 2, 3});
  const std::string nodes_msg = "validation failed for nodes table: 'type' must be a string when present";
  const std::string edges_msg = "validation failed for edges table: 'type' must be a string when present";
  run_cases({
      {"nodes type Int32", batch({{"id", u64s({0, 1, 2})}, {"type", int_type}}), int_edges(), nodes_msg},
      {"nodes type Int32 and no id", batch({{"type", int_type}}), int_edges(), nodes_msg},
      {"nodes type Int32, edges type Int32 too",
       batch({{"type", int_type}}),
       batch({{"id", u64s({0})}, {"type", i32s({1})}}),
       nodes_msg},
      {"nodes type dictionary", batch({{"id", u64s({0, 1, 2})}, {"type", dict_strs({"a", "b", "a"})}}),
       int_edges(), nodes_msg},
      {"nodes type Int64 with string ids", batch({{"id", strs({"a"})}, {"type", i64s({1})}}),
       edges(strs({}), strs({}), strs({})), nodes_msg},
      {"edges type Int32, nodes id missing", batch({{"other", int_type}}),
       batch({{"id", u64s({0})}, {"src", u64s({0})}, {"dest", u64s({1})}, {"type", i32s({1})}}), edges_msg},
      {"edges type Boolean, edges src missing", int_nodes(), batch({{"id", u64s({0})}, {"type", bools({true})}}),
       edges_msg},
  });
}

// Arrow allows a schema to repeat a field name; a non-string `type` among the repeats
// is still a non-string `type` column.
TEST(RepoValidationTest, RepeatedTypeColumnsAreAllChecked) {
  // Every field named type is checked, in either order. A Utf8 type column does not excuse an
  // Int32 one with the same name.
  run_cases({
      {"nodes: Utf8 type then Int32 type",
       batch({{"id", u64s({0, 1})}, {"type", strs({"a", "b"})}, {"type", i32s({1, 2})}}),
       edges(u64s({}), u64s({}), u64s({})),
       "validation failed for nodes table: 'type' must be a string when present"},
      {"edges: Int32 type then Utf8 type", batch({{"id", u64s({0, 1})}}),
       batch({{"id", u64s({0})}, {"src", u64s({0})}, {"dest", u64s({1})}, {"type", i32s({1})}, {"type", strs({"a"})}}),
       "validation failed for edges table: 'type' must be a string when present"},
  });
}

// Column names match exactly and case-sensitively, so ID, Src, src_id and dest_id count as
// missing. An ID column must be UInt64 or a string, and other types are named in the message. Edge
// columns must match nodes.id's kind. Nodes are checked before edges, and each of id, src and dest
// is fully checked before the next.
TEST(RepoValidationTest, IdColumnsExistAndHaveOneKind) {
  const std::string nodes_ctx = "validation failed for nodes table: ";
  const std::string edges_ctx = "validation failed for edges table: ";
  run_cases({
      {"nodes id missing", batch({{"name", strs({"a"})}}), int_edges(), nodes_ctx + "Missing the 'id' column"},
      {"nodes id named ID", batch({{"ID", u64s({0})}}), int_edges(), nodes_ctx + "Missing the 'id' column"},
      {"nodes id Int64", nodes(i64s({0, 1, 2})), int_edges(),
       nodes_ctx + "'id' must be UInt64 or string (actual type: Int64)"},
      {"nodes id Int32", nodes(i32s({0, 1, 2})), int_edges(),
       nodes_ctx + "'id' must be UInt64 or string (actual type: Int32)"},
      {"nodes id Float64", nodes(f64s({0.0})), int_edges(),
       nodes_ctx + "'id' must be UInt64 or string (actual type: Float64)"},
      {"nodes id dictionary strings", nodes(dict_strs({"a", "b"})), edges(strs({"e"}), strs({"a"}), strs({"b"})),
       nodes_ctx + "'id' must be UInt64 or string (actual type: Dictionary(Int32, Utf8))"},
      {"nodes id Int64 before edges id missing", nodes(i64s({0})), batch({{"src", u64s({0})}}),
       nodes_ctx + "'id' must be UInt64 or string (actual type: Int64)"},
      {"edges id missing", int_nodes(), batch({{"src", u64s({0})}, {"dest", u64s({1})}}),
       edges_ctx + "Missing the 'id' column"},
      {"edges src missing", int_nodes(), batch({{"id", u64s({0})}, {"dest", u64s({1})}}),
       edges_ctx + "Missing the 'src' column"},
      {"edges src given as src_id", int_nodes(),
       batch({{"id", u64s({0})}, {"src_id", u64s({0})}, {"dest", u64s({1})}}),
       edges_ctx + "Missing the 'src' column"},
      {"edges src given as Src", int_nodes(), batch({{"id", u64s({0})}, {"Src", u64s({0})}, {"dest", u64s({1})}}),
       edges_ctx + "Missing the 'src' column"},
      {"edges dest missing", int_nodes(), batch({{"id", u64s({0})}, {"src", u64s({0})}}),
       edges_ctx + "Missing the 'dest' column"},
      {"edges dest given as dest_id", int_nodes(),
       batch({{"id", u64s({0})}, {"src", u64s({0})}, {"dest_id", u64s({1})}}),
       edges_ctx + "Missing the 'dest' column"},
      {"edges id Int64", int_nodes(), edges(i64s({0}), u64s({0}), u64s({1})),
       edges_ctx + "'id' must be UInt64 or string (actual type: Int64)"},
      {"edges src Int32", int_nodes(), edges(u64s({0}), i32s({0}), u64s({1})),
       edges_ctx + "'src' must be UInt64 or string (actual type: Int32)"},
      {"edges dest Float64", int_nodes(), edges(u64s({0}), u64s({0}), f64s({1})),
       edges_ctx + "'dest' must be UInt64 or string (actual type: Float64)"},
      {"string nodes, UInt64 src", nodes(strs({"a", "b"})), edges(strs({"e"}), u64s({0}), strs({"b"})),
       edges_ctx + "'src' must use the same ID type as nodes.id"},
      {"UInt64 nodes, Utf8 edge id", int_nodes(), edges(strs({"e"}), u64s({0}), u64s({1})),
       edges_ctx + "'id' must use the same ID type as nodes.id"},
      {"UInt64 nodes, LargeUtf8 dest", int_nodes(), edges(u64s({0}), u64s({0}), strs({"b"}, StrLayout::kLargeUtf8)),
       edges_ctx + "'dest' must use the same ID type as nodes.id"},
      {"Utf8View nodes, UInt64 dest", nodes(strs({"a"}, StrLayout::kUtf8View)),
       edges(strs({"e"}), strs({"a"}), u64s({0})), edges_ctx + "'dest' must use the same ID type as nodes.id"},
      {"edges id of the other kind before src missing", int_nodes(), batch({{"id", strs({"e"})}, {"dest", u64s({1})}}),
       edges_ctx + "'id' must use the same ID type as nodes.id"},
      {"edges src Int64 before dest of the other kind", int_nodes(), edges(u64s({0}), i64s({0}), strs({"x"})),
       edges_ctx + "'src' must be UInt64 or string (actual type: Int64)"},
  });
}

// Node rows are scanned in order, and the first null or duplicate is reported, so a duplicate at
// row 1 beats a null at row 2 and the reverse. ID 0 is caught as a duplicate like any other value.
// Duplicate string IDs are quoted with their quote character escaped. Any node-row error comes
// before edge errors.
TEST(RepoValidationTest, NodeRowsInRowOrder) {
  run_cases({
      {"null u64 id", nodes(u64s({0, null, 2})), edges(u64s({}), u64s({}), u64s({})), "nodes row 1 has null id"},
      {"null string id", nodes(strs({"a", "b", null}, StrLayout::kLargeUtf8)), edges(strs({}), strs({}), strs({})),
       "nodes row 2 has null id"},
      {"null Utf8View id", nodes(strs({null, "b"}, StrLayout::kUtf8View)), edges(strs({}), strs({}), strs({})),
       "nodes row 0 has null id"},
      {"duplicate u64", nodes(u64s({3, 4, 3})), edges(u64s({}), u64s({}), u64s({})), "duplicate node id 3"},
      {"duplicate u64 zero", nodes(u64s({0, 1, 2, 0})), edges(u64s({}), u64s({}), u64s({})), "duplicate node id 0"},
      {"duplicate string, quoted", nodes(strs({"a\"b", "c", "a\"b"})), edges(strs({}), strs({}), strs({})),
       "duplicate node id \"a\\\"b\""},
      {"duplicate before a later null", nodes(u64s({7, 7, null})), edges(u64s({}), u64s({}), u64s({})),
       "duplicate node id 7"},
      {"null before a later duplicate", nodes(strs({"x", null, "x"})), edges(strs({}), strs({}), strs({})),
       "nodes row 1 has null id"},
      {"node errors before edge errors", nodes(u64s({1, 1})), edges(u64s({null}), u64s({1}), u64s({1})),
       "duplicate node id 1"},
  });
}

// The cases show, per edge row, a null id before a null src before a null dest, a duplicate ID
// before a missing src, and a missing src before a missing dest. An earlier row's error always
// wins. Src 3 with three dense nodes and the largest uint64 dest are both reported as missing.
TEST(RepoValidationTest, EdgeRowsInRowOrder) {
  // Integer nodes both as row numbers (no node index) and as arbitrary IDs.
  const auto dense = int_nodes();
  // IDs 10 to 12 make 0, 1 and 2 internal indices only, so src 0 and dest 1 are reported as
  // missing.
  const auto mapped = nodes(u64s({10, 11, 12}));
  run_cases({
      {"null edge id", dense, edges(u64s({0, null}), u64s({0, 1}), u64s({1, 2})), "edges row 1 has null id"},
      {"null id before null src and dest", dense, edges(u64s({0, null}), u64s({0, null}), u64s({1, null})),
       "edges row 1 has null id"},
      {"null src before null dest", mapped, edges(u64s({0, 1}), u64s({10, null}), u64s({11, null})),
       "edges row 1 has null src"},
      {"null dest", dense, edges(u64s({0, 1, 2}), u64s({0, 1, 2}), u64s({1, 2, null})), "edges row 2 has null dest"},
      {"earlier row's missing src before later null", dense, edges(u64s({0, null}), u64s({9, 0}), u64s({1, 1})),
       "edge row 0 references missing src 9"},
      {"earlier null before later duplicate", mapped, edges(u64s({5, 6, 5}), u64s({10, null, 10}), u64s({11, 11, 11})),
       "edges row 1 has null src"},
      {"duplicate edge id, dense nodes", dense, edges(u64s({0, 0}), u64s({0, 1}), u64s({1, 2})),
       "duplicate edge id 0"},
      {"duplicate edge id, mapped nodes", mapped, edges(u64s({8, 9, 8}), u64s({10, 11, 12}), u64s({11, 12, 10})),
       "duplicate edge id 8"},
      {"duplicate before missing src in the same row", dense, edges(u64s({4, 4}), u64s({0, 9}), u64s({1, 9})),
       "duplicate edge id 4"},
      {"missing src before missing dest", dense, edges(u64s({0}), u64s({3}), u64s({4})),
       "edge row 0 references missing src 3"},
      {"missing src just past the dense range", dense, edges(u64s({0, 1}), u64s({0, 3}), u64s({1, 0})),
       "edge row 1 references missing src 3"},
      {"missing dest, dense nodes", dense, edges(u64s({0, 1}), u64s({0, 1}), u64s({1, 18446744073709551615ULL})),
       "edge row 1 references missing dest 18446744073709551615"},
      {"missing src, mapped nodes", mapped, edges(u64s({0}), u64s({0}), u64s({10})),
       "edge row 0 references missing src 0"},
      {"missing dest, mapped nodes", mapped, edges(u64s({0, 1}), u64s({10, 11}), u64s({12, 1})),
       "edge row 1 references missing dest 1"},
      {"edge into an empty graph", nodes(u64s({})), edges(u64s({0}), u64s({0}), u64s({0})),
       "edge row 0 references missing src 0"},
  });
}

TEST(RepoValidationTest, StringEdgeRowsQuoteTheirIds) {
  // These IDs contain a quote, a backslash, a tab and a newline, so the error messages must escape
  // them.
  const auto text_nodes = nodes(strs({"a", "q\"uo\\te", "tab\there", "line\nfeed"}));
  // Messages wrap string IDs in double quotes and escape backslash, quote, newline and tab.
  // Matching is exact: "01" is not "0" or "1", "A" is not "a", and the escaped spelling tab\\there
  // is not the node with a real tab. Null errors name only the row and column.
  run_cases({
      {"null src", text_nodes, edges(strs({"e0"}), strs({null}), strs({"a"})), "edges row 0 has null src"},
      {"null dest in LargeUtf8", text_nodes,
       edges(strs({"e0", "e1"}), strs({"a", "a"}), strs({"a", null}, StrLayout::kLargeUtf8)),
       "edges row 1 has null dest"},
      {"duplicate edge id", text_nodes, edges(strs({"e\\0", "e\\0"}), strs({"a", "a"}), strs({"a", "a"})),
       "duplicate edge id \"e\\\\0\""},
      {"missing src", text_nodes, edges(strs({"e0"}), strs({"b\"\\"}), strs({"a"})),
       "edge row 0 references missing src \"b\\\"\\\\\""},
      {"missing dest with control characters", text_nodes,
       edges(strs({"e0", "e1"}), strs({"a", "a"}), strs({"a", "x\ny\tz"})),
       "edge row 1 references missing dest \"x\\ny\\tz\""},
      {"leading zeros make another id", nodes(strs({"0", "1"})),
       edges(strs({"e"}), strs({"0"}), strs({"01"})), "edge row 0 references missing dest \"01\""},
      {"ids are case-sensitive", text_nodes, edges(strs({"e"}), strs({"A"}), strs({"a"})),
       "edge row 0 references missing src \"A\""},
      {"escaped ids name the exact node", text_nodes,
       edges(strs({"e"}), strs({"q\"uo\\te"}), strs({"tab\\there"})),
       "edge row 0 references missing dest \"tab\\\\there\""},
  });
}

TEST(RepoValidationTest, CsrEdgeLimit) {
  // The limit is the largest u32, 4294967295, which is accepted along with 0. One more edge is
  // rejected with a message giving both numbers.
  EXPECT_TRUE(check_csr_edge_count(0).has_value());
  EXPECT_TRUE(check_csr_edge_count(4294967295ULL).has_value());
  const auto too_many = check_csr_edge_count(4294967296ULL);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().to_string(),
            "failed to construct CSR: too many edges for u32 CSR offsets (4294967296 > 4294967295)");
}

}  // namespace
}  // namespace quorvin
