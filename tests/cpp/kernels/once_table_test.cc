// Rows of a OnceTable filled from many threads at once: one value per row, kept where it
// was first stored, across chunk boundaries.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernels/native/once_table.h"

namespace quorvin {
namespace {

TEST(OnceTableTest, EmptyUntilFilledAndFirstValueWins) {
  OnceTable<std::string> table(10);
  EXPECT_EQ(table.get(3), nullptr);
  auto [first, stored] = table.fill(3, "three");
  EXPECT_TRUE(stored);
  auto [again, stored_again] = table.fill(3, "other");
  EXPECT_FALSE(stored_again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(*table.get(3), "three");
  EXPECT_EQ(table.get(4), nullptr);
}

TEST(OnceTableTest, ConcurrentFillersAgreeOnEveryRow) {
  // Rows spread over many chunks, each wanted by every thread in another order.
  constexpr size_t kRows = 20000;
  OnceTable<std::string> table(kRows);
  std::atomic<size_t> stored{0};
  std::vector<std::vector<const std::string*>> seen(4, std::vector<const std::string*>(kRows));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < kRows; ++i) {
        const size_t row = (i * 7919 + t * 4099) % kRows;
        auto [value, mine] = table.fill(row, std::to_string(row) + " by " + std::to_string(t));
        if (mine) stored.fetch_add(1);
        seen[t][row] = value;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stored.load(), kRows);
  for (size_t row = 0; row < kRows; ++row) {
    ASSERT_EQ(table.get(row), seen[0][row]);
    for (const auto& other : seen) ASSERT_EQ(other[row], seen[0][row]);
    ASSERT_EQ(table.get(row)->rfind(std::to_string(row) + " by ", 0), 0u);
  }
}

}  // namespace
}  // namespace quorvin
