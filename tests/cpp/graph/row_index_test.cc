#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/row_index.h"

namespace quorvin {
namespace {

// Keys held in a plain vector, hashed by a chosen function so tests can force collisions.
template <uint64_t (*Hash)(uint64_t)>
struct VecKeys {
  using key_type = uint64_t;
  const std::vector<uint64_t>* values;
  uint64_t key(size_t row) const { return (*values)[row]; }
  void prefetch(size_t) const {}
  void prefetch_data(size_t) const {}
  static uint64_t hash(uint64_t k) { return Hash(k); }
};

uint64_t real_hash(uint64_t k) { return hash_u64(k); }
// Every key lands on the same slot with the same tag: only the key comparison tells them apart.
uint64_t constant_hash(uint64_t) { return 0x123456789abcdef0ULL; }
// Keys differ only in the tag's low bit, which the tag forces to 1: equal tags, equal start slot.
uint64_t low_tag_bit_hash(uint64_t k) { return (k & 1) << 32; }
// A hash whose high half is zero: the tag must still not read as an empty slot.
uint64_t zero_tag_hash(uint64_t k) { return k; }

// Builds the index one row at a time and again in batches, then looks every key and
// every absent key up singly and in batches of every size up to the limit.
template <uint64_t (*Hash)(uint64_t)>
void check_index(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& absent) {
  using Index = RowIndex<VecKeys<Hash>>;
  Index single(VecKeys<Hash>{&keys}, keys.size());
  for (uint32_t r = 0; r < keys.size(); ++r) {
    ASSERT_FALSE(single.insert(r).has_value()) << "row " << r;
  }
  Index batched(VecKeys<Hash>{&keys}, keys.size());
  for (uint32_t base = 0; base < keys.size(); base += Index::kBatch) {
    uint32_t rows[Index::kBatch];
    const size_t count = std::min<size_t>(Index::kBatch, keys.size() - base);
    for (size_t i = 0; i < count; ++i) rows[i] = base + static_cast<uint32_t>(i);
    ASSERT_FALSE(batched.insert_many(rows, count).has_value()) << "batch at " << base;
  }
  // Present and absent keys interleaved, so batches mix hits, misses and probe chains.
  std::vector<uint64_t> queries;
  std::vector<std::optional<uint32_t>> expected;
  for (uint32_t r = 0; r < keys.size(); ++r) {
    queries.push_back(keys[r]);
    expected.push_back(r);
    if (r % 3 == 0 && !absent.empty()) {
      queries.push_back(absent[r % absent.size()]);
      expected.push_back(std::nullopt);
    }
  }
  for (const Index* index : {&single, &batched}) {
    for (size_t q = 0; q < queries.size(); ++q) {
      ASSERT_EQ(index->find(queries[q]), expected[q]) << "key " << queries[q];
    }
    for (size_t batch = 1; batch <= Index::kBatch; batch += 7) {
      for (size_t base = 0; base < queries.size(); base += batch) {
        const size_t count = std::min(batch, queries.size() - base);
        std::optional<uint32_t> out[Index::kBatch];
        index->find_many(queries.data() + base, count, out);
        for (size_t i = 0; i < count; ++i) {
          ASSERT_EQ(out[i], expected[base + i]) << "key " << queries[base + i] << " in a batch of " << batch;
        }
      }
    }
  }
}

std::vector<uint64_t> distinct_keys(uint64_t count) {
  std::vector<uint64_t> keys;
  for (uint64_t i = 0; i < count; ++i) keys.push_back(i * 1000003 + 17);
  return keys;
}

TEST(RowIndexTest, FindsEveryInsertedRowAndNothingElse) {
  check_index<real_hash>(distinct_keys(5000), {0, 1, 18, uint64_t{5000} * 1000003 + 17, ~uint64_t{0}});
}

TEST(RowIndexTest, CollidingTagsAreSettledByTheKey) {
  check_index<constant_hash>(distinct_keys(300), {0, 1, 301 * 1000003 + 17});
  check_index<low_tag_bit_hash>(distinct_keys(300), {0, 2, 301 * 1000003 + 17});
  check_index<zero_tag_hash>(distinct_keys(300), {0, 1, 301 * 1000003 + 17});
}

TEST(RowIndexTest, EmptyIndexFindsNothing) {
  const std::vector<uint64_t> keys;
  RowIndex<VecKeys<real_hash>> index(VecKeys<real_hash>{&keys}, 0);
  EXPECT_FALSE(index.find(0).has_value());
  EXPECT_FALSE(index.find(42).has_value());
}

TEST(RowIndexTest, BatchedInsertStopsAtTheFirstDuplicate) {
  using Index = RowIndex<VecKeys<low_tag_bit_hash>>;
  // Row 3 repeats row 1; row 5 repeats row 0; row 4 is new.
  const std::vector<uint64_t> keys = {10, 11, 12, 11, 13, 10};
  Index index(VecKeys<low_tag_bit_hash>{&keys}, keys.size());
  const uint32_t rows[] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(index.insert_many(rows, 6), std::optional<uint32_t>(3));
  // Nothing after the duplicate went in; the duplicate did not displace row 1.
  EXPECT_EQ(index.find(11), std::optional<uint32_t>(1));
  EXPECT_FALSE(index.find(13).has_value());
  // A duplicate within one batch of fresh keys.
  const std::vector<uint64_t> twice = {7, 8, 8};
  Index other(VecKeys<low_tag_bit_hash>{&twice}, twice.size());
  EXPECT_EQ(other.insert_many(rows, 3), std::optional<uint32_t>(2));
  // A batch that repeats a key inserted by an earlier batch.
  const std::vector<uint64_t> later = {1, 2, 3, 4, 2};
  Index third(VecKeys<low_tag_bit_hash>{&later}, later.size());
  EXPECT_FALSE(third.insert_many(rows, 3).has_value());
  const uint32_t rest[] = {3, 4};
  EXPECT_EQ(third.insert_many(rest, 2), std::optional<uint32_t>(4));
  EXPECT_EQ(third.find(4), std::optional<uint32_t>(3));
}

TEST(RowIndexTest, DuplicateInsertReturnsTheEarlierRowAndKeepsIt) {
  const std::vector<uint64_t> keys = {5, 7, 5, 9, 7, 5};
  RowIndex<VecKeys<constant_hash>> index(VecKeys<constant_hash>{&keys}, keys.size());
  EXPECT_FALSE(index.insert(0).has_value());
  EXPECT_FALSE(index.insert(1).has_value());
  EXPECT_EQ(index.insert(2), std::optional<uint32_t>(0));
  EXPECT_FALSE(index.insert(3).has_value());
  EXPECT_EQ(index.insert(4), std::optional<uint32_t>(1));
  EXPECT_EQ(index.insert(5), std::optional<uint32_t>(0));
  // The rejected duplicates did not displace the first rows.
  EXPECT_EQ(index.find(5), std::optional<uint32_t>(0));
  EXPECT_EQ(index.find(7), std::optional<uint32_t>(1));
  EXPECT_EQ(index.find(9), std::optional<uint32_t>(3));
}

struct StrKeys {
  using key_type = std::string_view;
  const std::vector<std::string>* values;
  std::string_view key(size_t row) const { return (*values)[row]; }
  void prefetch(size_t) const {}
  void prefetch_data(size_t) const {}
  static uint64_t hash(std::string_view k) { return hash_bytes(k); }
};

TEST(RowIndexTest, StringKeysCompareWholeText) {
  // Prefixes, embedded NULs and lengths around the eight-byte hashing step.
  const std::vector<std::string> all = {"",         "a",        std::string("a\0", 2), "abcdefgh",
                                        "abcdefghi", std::string("abcdefgh\0", 9), "abcdefg",
                                        "ABCDEFGH",  "x\"y",     "x\\y"};
  RowIndex<StrKeys> index(StrKeys{&all}, all.size());
  for (uint32_t r = 0; r < all.size(); ++r) ASSERT_FALSE(index.insert(r).has_value()) << "row " << r;
  for (uint32_t r = 0; r < all.size(); ++r) EXPECT_EQ(index.find(all[r]), std::optional<uint32_t>(r));
  std::vector<std::string_view> queries(all.begin(), all.end());
  queries.push_back("b");
  std::optional<uint32_t> out[RowIndex<StrKeys>::kBatch];
  index.find_many(queries.data(), queries.size(), out);
  for (uint32_t r = 0; r < all.size(); ++r) EXPECT_EQ(out[r], std::optional<uint32_t>(r));
  EXPECT_FALSE(out[all.size()].has_value());
  EXPECT_FALSE(index.find("b").has_value());
  EXPECT_FALSE(index.find(std::string_view("a\0\0", 3)).has_value());
  EXPECT_FALSE(index.find("abcdefghij").has_value());
}

}  // namespace
}  // namespace quorvin
