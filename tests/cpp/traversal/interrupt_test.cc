// Interrupt hooks: every execution of a search, and every classic walk, stops with an
// interrupted error when the calling thread's hook asks, and polls only on that thread.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "common/interrupt.h"
#include "common/thread_pool.h"
#include "search_fixture.h"
#include "traversal/engine/graph_cursor.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Says stop from its `stop_at`-th poll on; counts polls from other threads.
class CountingHook final : public InterruptHook {
 public:
  explicit CountingHook(size_t stop_at) : stop_at_(stop_at) {}
  // Counts every poll and answers true from the stop_at-th on, so CountingHook(3) lets two polls
  // pass and stops at the third.
  bool interrupted() override {
    if (std::this_thread::get_id() != owner_) ++foreign_polls;
    return ++polls >= stop_at_;
  }
  size_t polls = 0;
  size_t foreign_polls = 0;

 private:
  size_t stop_at_;
  // Captured at construction, so polls count as foreign unless they come from the thread that
  // built the hook.
  std::thread::id owner_ = std::this_thread::get_id();
};

// Cycles through IDs 0..49, so 400 starts name each of the first 50 nodes eight times.
std::vector<OwnedGraphId> starts(uint64_t count) {
  std::vector<OwnedGraphId> out;
  for (uint64_t i = 0; i < count; ++i) out.push_back(OwnedGraphId::Int(i % 50));
  return out;
}

TEST(InterruptTest, EveryExecutionStopsAndCloses) {
  ThreadPool pool(4);
  ScopedThreadPool scoped(pool);
  auto graph = random_graph(200, 2000, 7);
  const ContinueKernel kernel;
  auto adapter = adapter_for(*graph, kernel);
  using C = GraphCursor<decltype(adapter)>;
  struct Case {
    Strategy strategy;
    bool parallel;
    bool (C::*variant)() const;
  };
  // Each case asserts which execution variant create chose, so all four paths run; each must end
  // with kInterrupted on the third poll and never poll from the pool's worker threads.
  for (const Case& c : {Case{Strategy::kDfs, false, &C::is_serial}, Case{Strategy::kBfs, false, &C::is_serial},
                        Case{Strategy::kDfs, true, &C::is_parallel_dfs}, Case{Strategy::kBfs, true, &C::is_parallel_bfs}}) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.strategy) << " parallel " << c.parallel);
    RunOptions o;
    o.start_nodes = starts(400);
    o.strategy = c.strategy;
    o.parallel = c.parallel;
    o.max_visits_per_node = 3;
    auto cursor = C::create(o);
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(((*cursor).*c.variant)());
    CountingHook hook(3);
    ScopedInterruptHook installed(hook);
    Result<std::optional<std::vector<GraphPath<uint64_t>>>> batch;
    // Asks for batches until one fails or the search ends; an end without an error fails the
    // ASSERT below.
    do {
      batch = cursor->next_batch(adapter, 1 << 20);
    } while (batch && *batch);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().kind(), ErrorKind::kInterrupted);
    EXPECT_EQ(batch.error().to_string(), "interrupted");
    // Exactly three polls show that polling stops as soon as the hook says stop.
    EXPECT_EQ(hook.polls, 3u);
    EXPECT_EQ(hook.foreign_polls, 0u);
    auto after = cursor->next_batch(adapter, 64);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
  }
}

TEST(InterruptTest, ClassicWalksStop) {
  constexpr uint32_t n = 200000;
  std::vector<std::pair<uint32_t, uint32_t>> chain;
  // A chain of 200000 nodes gives every walk many steps, and CountingHook(1) stops each one at its
  // first poll.
  for (uint32_t i = 0; i + 1 < n; ++i) chain.emplace_back(i, i + 1);
  auto graph = int_graph(n, chain);
  const OwnedGraphId first = OwnedGraphId::Int(0);
  const OwnedGraphId last = OwnedGraphId::Int(n - 1);
  auto interrupted = [](const auto& result) { return !result && result.error().kind() == ErrorKind::kInterrupted; };
  CountingHook hook(1);
  ScopedInterruptHook installed(hook);
  EXPECT_TRUE(interrupted(graph->bfs(first, std::nullopt)));
  EXPECT_TRUE(interrupted(graph->dfs(first, 10 * n)));
  EXPECT_TRUE(interrupted(graph->bfs_u64(0, std::nullopt)));
  EXPECT_TRUE(interrupted(graph->shortest_path(first, last)));
  EXPECT_TRUE(interrupted(graph->shortest_path_u64(0, n - 1)));
  EXPECT_TRUE(interrupted(graph->weakly_connected_components()));
  EXPECT_TRUE(interrupted(graph->weakly_connected_components_u64()));
  EXPECT_EQ(hook.foreign_polls, 0u);
}

TEST(InterruptTest, NoHookNoInterruption) {
  // check_interrupt returns true while work may go on. With no hook it returns true, the installed
  // hook passes its first poll and stops on its second, and leaving the scope removes the hook
  // again.
  EXPECT_TRUE(check_interrupt());
  CountingHook hook(2);
  {
    ScopedInterruptHook installed(hook);
    EXPECT_TRUE(check_interrupt());
    EXPECT_FALSE(check_interrupt());
  }
  EXPECT_TRUE(check_interrupt());
}

}  // namespace
}  // namespace quorvin
