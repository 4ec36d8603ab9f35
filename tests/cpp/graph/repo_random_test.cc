// Random node and edge tables, some with faults planted at random rows, checked against
// a plain reference of the validation rules: the first fault in row order (and, within a
// row, in check order) must be the one reported. Tables are long enough to span many
// lookup batches, and their columns are slices at random offsets.

#include <gtest/gtest.h>

#include <arrow/array.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/format.h"
#include "graph/repo.h"
#include "test_util/arrow_batches.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;
using Keys = std::vector<std::optional<uint64_t>>;

// Column contents as abstract keys; the table kind decides how a key is written.
struct Draft {
  // Whether keys are written as strings; otherwise they are unsigned 64-bit integers.
  bool text = false;
  Keys nodes, edge_ids, src, dest;
};

// The suffix cycles with k % 5 through a quote, a backslash, a tab, a long tail and nothing, so
// error messages must escape each; for example k = 7 gives "k7" followed by a tab.
std::string key_text(uint64_t k) {
  static const char* const kSuffix[] = {"\"", "\\", "\t", "-long-enough-to-leave-the-inline-view", ""};
  std::string s = "k";
  s += std::to_string(k);
  s += kSuffix[k % 5];
  return s;
}

// The key as a GraphId would print it in an error message, so it can be compared with the repo's
// text.
std::string id_text(const Draft& draft, uint64_t k) {
  return draft.text ? format_message("{}", GraphId::Text(key_text(k))) : format_message("{}", GraphId::Int(k));
}

// Rules in the order the messages must appear: node rows are checked first (null, then duplicate);
// then each edge row is checked for a null id, src or dest, then a duplicate id, then an unknown
// src and then an unknown dest.
std::optional<std::string> reference_error(const Draft& draft) {
  std::set<uint64_t> nodes;
  for (size_t r = 0; r < draft.nodes.size(); ++r) {
    if (!draft.nodes[r]) return format_message("nodes row {} has null id", r);
    if (!nodes.insert(*draft.nodes[r]).second) return "duplicate node id " + id_text(draft, *draft.nodes[r]);
  }
  std::set<uint64_t> edges;
  for (size_t r = 0; r < draft.edge_ids.size(); ++r) {
    if (!draft.edge_ids[r]) return format_message("edges row {} has null id", r);
    if (!draft.src[r]) return format_message("edges row {} has null src", r);
    if (!draft.dest[r]) return format_message("edges row {} has null dest", r);
    if (!edges.insert(*draft.edge_ids[r]).second) return "duplicate edge id " + id_text(draft, *draft.edge_ids[r]);
    if (!nodes.count(*draft.src[r])) {
      return format_message("edge row {} references missing src ", r) + id_text(draft, *draft.src[r]);
    }
    if (!nodes.count(*draft.dest[r])) {
      return format_message("edge row {} references missing dest ", r) + id_text(draft, *draft.dest[r]);
    }
  }
  return std::nullopt;
}

// The column as an Arrow array that is a slice of a longer one: junk rows (nulls,
// repeats, unknown IDs) come first and are cut off again.
ArrayPtr column(const Draft& draft, const Keys& keys, std::mt19937& rng) {
  // In one round in three there is no junk; otherwise up to 39 rows are prefixed. Their keys below
  // 50 may equal real keys or repeat, so only a correct slice offset keeps them out of the checks.
  const size_t junk = rng() % 3 == 0 ? 0 : rng() % 40;
  Keys all;
  for (size_t i = 0; i < junk; ++i) {
    all.push_back(rng() % 4 == 0 ? std::nullopt : std::optional<uint64_t>(rng() % 50));
  }
  all.insert(all.end(), keys.begin(), keys.end());
  ArrayPtr array;
  if (draft.text) {
    std::vector<std::optional<std::string>> texts;
    for (const auto& k : all) texts.push_back(k ? std::optional(key_text(*k)) : std::nullopt);
    // The string layout is picked at random from three, so each check runs against every layout.
    array = strs(texts, static_cast<StrLayout>(rng() % 3));
  } else {
    array = u64s(all);
  }
  return array->Slice(static_cast<int64_t>(junk));
}

Keys distinct_keys(size_t count, bool row_numbers, std::mt19937& rng) {
  Keys keys;
  std::set<uint64_t> used;
  while (keys.size() < count) {
    // With row_numbers the keys are 0, 1, 2, ...; otherwise keys are drawn from [0, 4 * count + 8)
    // until count of them are distinct, e.g. 0..19 for count 3.
    const uint64_t k = row_numbers ? keys.size() : rng() % (4 * count + 8);
    if (used.insert(k).second) keys.push_back(k);
  }
  return keys;
}

Draft random_spec(std::mt19937& rng) {
  Draft draft;
  draft.text = rng() % 2 == 0;
  const size_t n = 1 + rng() % 120;
  const size_t m = rng() % 200;
  // Row-number node IDs are only possible for integer tables, and then only in one round in three.
  draft.nodes = distinct_keys(n, !draft.text && rng() % 3 == 0, rng);
  draft.edge_ids = distinct_keys(m, rng() % 3 == 0, rng);
  for (size_t j = 0; j < m; ++j) {
    draft.src.push_back(draft.nodes[rng() % n]);
    draft.dest.push_back(draft.nodes[rng() % n]);
  }
  // A key that is no node: past the largest one (just past the range for row numbers).
  uint64_t unknown = 0;
  // Taken before any fault is planted, so every node key is still present and the dereference is
  // sound.
  for (const auto& k : draft.nodes) unknown = std::max(unknown, *k + 1);
  const int faults = rng() % 4;
  // Up to three faults per round. A planted fault can change nothing, for example a duplicate
  // copied from its own row, or be overwritten by a later one, so the reference decides what is
  // expected.
  for (int f = 0; f < faults; ++f) {
    const size_t r = rng() % n;
    const size_t e = m ? rng() % m : 0;
    switch (rng() % 8) {
      case 0: draft.nodes[r] = std::nullopt; break;
      case 1: draft.nodes[r] = draft.nodes[rng() % n]; break;
      case 2: if (m) draft.edge_ids[e] = std::nullopt; break;
      case 3: if (m) draft.src[e] = std::nullopt; break;
      case 4: if (m) draft.dest[e] = std::nullopt; break;
      case 5: if (m) draft.edge_ids[e] = draft.edge_ids[rng() % m]; break;
      case 6: if (m) draft.src[e] = unknown + rng() % 3; break;
      case 7: if (m) draft.dest[e] = unknown + rng() % 3; break;
    }
  }
  return draft;
}

void check_built(const Draft& draft, const Repo& repo) {
  ASSERT_EQ(repo.node_count(), draft.nodes.size());
  ASSERT_EQ(repo.edge_count(), draft.edge_ids.size());
  // The identity each key should have in the built repo, as an owned value for comparison.
  auto as_id = [&](uint64_t k) { return draft.text ? GraphId::Text(key_text(k)).into_owned() : OwnedGraphId::Int(k); };
  bool dense = !draft.text;
  for (size_t i = 0; i < draft.nodes.size(); ++i) {
    // Dense identity is expected only for integer tables whose node IDs and edge IDs both equal
    // their row numbers.
    dense = dense && *draft.nodes[i] == i;
    EXPECT_EQ(repo.external_node(i)->into_owned(), as_id(*draft.nodes[i]));
    EXPECT_EQ(repo.internal_node(as_id(*draft.nodes[i]).view()), std::optional<uint32_t>(i));
  }
  std::vector<std::vector<uint32_t>> out(draft.nodes.size());
  for (size_t j = 0; j < draft.edge_ids.size(); ++j) {
    dense = dense && *draft.edge_ids[j] == j;
    EXPECT_EQ(repo.external_edge(j)->into_owned(), as_id(*draft.edge_ids[j]));
    // Expected outgoing edges per node, listed in edge-row order.
    out[*repo.internal_node(as_id(*draft.src[j]).view())].push_back(j);
  }
  for (uint32_t v = 0; v < draft.nodes.size(); ++v) {
    const auto slice = repo.outgoing_slice(v);
    // Each slice must list its edges in row order and pair each edge with its own destination.
    EXPECT_EQ(std::vector<uint32_t>(slice.edge_ids.begin(), slice.edge_ids.end()), out[v]) << "node " << v;
    for (size_t s = 0; s < slice.targets.size(); ++s) {
      EXPECT_EQ(repo.external_node(slice.targets[s])->into_owned(), as_id(*draft.dest[slice.edge_ids[s]]));
    }
  }
  EXPECT_EQ(std::holds_alternative<DenseIdentity>(repo.identity()), dense);
}

TEST(RepoRandomTest, FirstFaultInRowOrderIsReported) {
  // The fixed seed makes every round reproducible from its number in the trace.
  std::mt19937 rng(7151);
  int built = 0;
  for (int round = 0; round < 400; ++round) {
    const Draft draft = random_spec(rng);
    SCOPED_TRACE(::testing::Message() << "round " << round << (draft.text ? " text" : " int") << " n="
                                      << draft.nodes.size() << " m=" << draft.edge_ids.size());
    // Each column gets its own random junk length, so the columns of one table are sliced at
    // different offsets.
    const auto nodes = batch({{"id", column(draft, draft.nodes, rng)}});
    const auto edges = batch({{"id", column(draft, draft.edge_ids, rng)},
                              {"src", column(draft, draft.src, rng)},
                              {"dest", column(draft, draft.dest, rng)}});
    const auto expected = reference_error(draft);
    auto repo = Repo::from_tables(nodes, edges);
    if (expected) {
      ASSERT_FALSE(repo.has_value()) << "expected: " << *expected;
      EXPECT_EQ(repo.error().to_string(), *expected);
    } else {
      ASSERT_TRUE(repo.has_value()) << repo.error().to_string();
      check_built(draft, **repo);
      ++built;
    }
    // Stops at the first failing round so that one fault does not flood the output.
    if (::testing::Test::HasFailure()) return;
  }
  // Both outcomes must have been exercised for the comparison to mean much.
  EXPECT_GT(built, 50);
  // Of the 400 rounds, at least 51 must build and at least 51 must fail.
  EXPECT_LT(built, 350);
}

}  // namespace
}  // namespace quorvin
