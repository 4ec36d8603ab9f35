#include <gtest/gtest.h>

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
  static uint64_t hash(uint64_t k) { return Hash(k); }
};

uint64_t real_hash(uint64_t k) { return hash_u64(k); }
// Every key lands on the same slot with the same tag: only the key comparison tells them apart.
uint64_t constant_hash(uint64_t) { return 0x123456789abcdef0ULL; }
// Keys differ only in the tag's low bit, which the tag forces to 1: equal tags, equal start slot.
uint64_t low_tag_bit_hash(uint64_t k) { return (k & 1) << 32; }
// A hash whose high half is zero: the tag must still not read as an empty slot.
uint64_t zero_tag_hash(uint64_t k) { return k; }

template <uint64_t (*Hash)(uint64_t)>
void check_index(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& absent) {
  RowIndex<VecKeys<Hash>> index(VecKeys<Hash>{&keys}, keys.size());
  for (uint32_t r = 0; r < keys.size(); ++r) {
    ASSERT_FALSE(index.insert(r).has_value()) << "row " << r;
  }
  for (uint32_t r = 0; r < keys.size(); ++r) {
    const auto found = index.find(keys[r]);
    ASSERT_TRUE(found.has_value()) << "key " << keys[r];
    EXPECT_EQ(*found, r);
  }
  for (const uint64_t k : absent) EXPECT_FALSE(index.find(k).has_value()) << "key " << k;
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
  EXPECT_FALSE(index.find("b").has_value());
  EXPECT_FALSE(index.find(std::string_view("a\0\0", 3)).has_value());
  EXPECT_FALSE(index.find("abcdefghij").has_value());
}

}  // namespace
}  // namespace quorvin
