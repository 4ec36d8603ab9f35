/*
 * Tests SmallVector<std::string, 2>, which keeps up to two elements inline and switches to another
 * layout past that. The cases cover growth, resize, copy and move in both layouts, and element
 * destruction counted through shared_ptr use counts.
 */
#include "value/small_vector.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace quorvin::dsl {
namespace {

using Vec = SmallVector<std::string, 2>;

std::string joined(const Vec& v) {
  std::string out;
  for (const auto& s : v) out += s + ",";
  return out;
}

TEST(SmallVector, GrowsPastInlineCapacity) {
  Vec v;
  EXPECT_TRUE(v.is_inline());
  v.push_back("a");
  v.push_back("b");
  EXPECT_TRUE(v.is_inline());
  // Pushing one of the vector's own elements while it is full checks that the value survives the
  // relocation of inline storage.
  v.push_back(v[0]);  // refers into the storage that is about to move
  EXPECT_FALSE(v.is_inline());
  v.emplace_back(3, 'c');
  EXPECT_EQ(joined(v), "a,b,a,ccc,");
  v.pop_back();
  v.resize(5);
  EXPECT_EQ(joined(v), "a,b,a,,,");
  v.resize(1);
  EXPECT_EQ(joined(v), "a,");
}

TEST(SmallVector, CopiesAndMovesInBothLayouts) {
  for (size_t n : {1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    // Sizes 1 and 2 stay inline while 5 does not, so every copy and move path runs in both
    // layouts.
    Vec v(n, "x");
    Vec copy = v;
    EXPECT_EQ(copy, v);
    EXPECT_EQ(copy.is_inline(), n <= 2);
    Vec moved = std::move(copy);
    EXPECT_EQ(moved, v);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(copy.is_inline());
    Vec target{"p", "q", "r"};
    target = moved;
    EXPECT_EQ(target, v);
    target = std::move(moved);
    EXPECT_EQ(target, v);
    copy.push_back("reuse");  // a moved-from vector is usable again
    EXPECT_EQ(joined(copy), "reuse,");
  }
}

TEST(SmallVector, DestroysEveryElement) {
  auto token = std::make_shared<int>(0);
  {
    SmallVector<std::shared_ptr<int>, 2> v;
    for (int i = 0; i < 5; ++i) v.push_back(token);
    SmallVector<std::shared_ptr<int>, 2> w = v;
    // There are eleven owners: the token itself, five in v and five in w. Clearing w drops the
    // five in w.
    EXPECT_EQ(token.use_count(), 11);
    w.clear();
    EXPECT_EQ(token.use_count(), 6);
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace quorvin::dsl
