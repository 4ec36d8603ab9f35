// The stream wrappers over a scripted inner stream: `Managed` closes on end and error,
// keeps the counters of its last pull and closes on destruction; `Deferred` starts at
// the first pull only, never when closed unpulled.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "traversal/stream/deferred.h"
#include "traversal/stream/managed.h"

namespace quorvin {
namespace {

using Pull = Result<std::optional<OwnedBatch>>;

// What the scripted stream answers, pull by pull, and what was done to it.
struct Script {
  std::vector<Pull> answers;
  size_t pulls = 0;
  size_t closes = 0;
  size_t starts = 0;
  std::vector<size_t> sizes;
};

// Answers from its script; its counters say how often it was pulled.
class ScriptedStream {
 public:
  explicit ScriptedStream(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  Pull next_batch(size_t n) {
    script_->sizes.push_back(n);
    const size_t pull = script_->pulls++;
    return pull < script_->answers.size() ? script_->answers[pull] : Pull(std::nullopt);
  }
  SearchStats stats() const {
    SearchStats stats;
    stats.evaluated_edges = 10 * script_->pulls;
    stats.stopped_paths = script_->pulls;
    return stats;
  }
  void close() { ++script_->closes; }

 private:
  std::shared_ptr<Script> script_;
};

OwnedBatch paths(size_t count) {
  OwnedBatch batch(count);
  for (size_t i = 0; i < count; ++i) batch[i].nodes.push_back(OwnedGraphId::Int(i));
  return batch;
}

std::shared_ptr<Script> script(std::vector<Pull> answers) {
  auto out = std::make_shared<Script>();
  out->answers = std::move(answers);
  return out;
}

size_t size_of(const Pull& pull) { return pull && *pull ? (*pull)->size() : 0; }

TEST(ManagedTest, EndAndErrorCloseOnceAndKeepTheLastCounters) {
  struct Case {
    const char* name;
    std::vector<Pull> answers;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"end", {paths(2), paths(1), std::nullopt}, false},
      {"error", {paths(2), paths(1), make_error("boom")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = script(c.answers);
    Managed<ScriptedStream> stream{ScriptedStream(s)};
    EXPECT_EQ(size_of(stream.next_batch(4)), 2u);
    EXPECT_EQ(stream.stats().stopped_paths, 1u);
    EXPECT_EQ(size_of(stream.next_batch(4)), 1u);
    const Pull last = stream.next_batch(4);
    EXPECT_EQ(!last, c.fails);
    if (c.fails) EXPECT_EQ(last.error().to_string(), "boom");
    EXPECT_EQ(s->closes, 1u);
    EXPECT_FALSE(stream.is_open());
    // Closed is final: the inner stream is not asked again, the counters stay.
    for (int again = 0; again < 2; ++again) {
      const Pull after = stream.next_batch(4);
      ASSERT_TRUE(after);
      EXPECT_FALSE(*after);
      stream.close();
    }
    EXPECT_EQ(s->pulls, 3u);
    EXPECT_EQ(s->closes, 1u);
    EXPECT_EQ(stream.stats().evaluated_edges, 30u);
  }
}

TEST(ManagedTest, DestroyingAnOpenStreamClosesItOnce) {
  auto s = script({paths(1), paths(1)});
  {
    auto stream = make_managed(ScriptedStream(s));
    EXPECT_EQ(size_of(stream->next_batch(1)), 1u);
    // Moving a managed stream hands the search over; only the new owner closes it.
    Managed<ScriptedStream> inner{ScriptedStream(s)};
    Managed<ScriptedStream> moved(std::move(inner));
    EXPECT_FALSE(inner.is_open());
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_EQ(s->closes, 2u);
}

// The start-up callback of a deferred stream over the script, counting its runs.
auto start_over(std::shared_ptr<Script> s, bool fails = false) {
  return [s, fails]() -> Result<ScriptedStream> {
    ++s->starts;
    if (fails) return make_error("cannot start");
    return ScriptedStream(s);
  };
}

TEST(DeferredTest, StartsAtTheFirstPullAndPassesPullsThrough) {
  auto s = script({paths(3), paths(1)});
  Managed stream{Deferred(start_over(s))};
  EXPECT_EQ(s->starts, 0u);
  EXPECT_EQ(stream.stats(), SearchStats());
  EXPECT_EQ(size_of(stream.next_batch(3)), 3u);
  EXPECT_EQ(size_of(stream.next_batch(5)), 1u);
  const Pull end = stream.next_batch(5);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(s->starts, 1u);
  EXPECT_EQ(s->sizes, (std::vector<size_t>{3, 5, 5}));
  EXPECT_EQ(s->closes, 1u);
  EXPECT_EQ(stream.stats().stopped_paths, 3u);
}

TEST(DeferredTest, ClosedBeforeTheFirstPullNeverStarts) {
  auto s = script({paths(1)});
  {
    Managed stream{Deferred(start_over(s))};
    stream.close();
    stream.close();
    EXPECT_EQ(stream.stats(), SearchStats());
    const Pull after = stream.next_batch(1);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
  }
  { Managed dropped{Deferred(start_over(s))}; }
  EXPECT_EQ(s->starts, 0u);
  EXPECT_EQ(s->closes, 0u);
}

TEST(DeferredTest, FailuresEndTheStream) {
  struct Case {
    const char* name;
    size_t batch_size;
    bool start_fails;
    const char* message;
    size_t starts;
  };
  const std::vector<Case> cases = {
      {"batch size 0", 0, false, "batch_size must be at least 1", 0},
      {"start-up failure", 4, true, "cannot start", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = script({paths(1)});
    Managed stream{Deferred(start_over(s, c.start_fails))};
    const Pull failed = stream.next_batch(c.batch_size);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), c.message);
    EXPECT_FALSE(stream.is_open());
    const Pull after = stream.next_batch(4);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
    EXPECT_EQ(s->starts, c.starts);
    EXPECT_EQ(s->pulls, 0u);
    EXPECT_EQ(stream.stats(), SearchStats());
  }
}

TEST(DeferredTest, ClosingAStartedStreamKeepsItsCounters) {
  auto s = script({paths(2), paths(2), paths(2)});
  Managed stream{Deferred(start_over(s))};
  EXPECT_EQ(size_of(stream.next_batch(2)), 2u);
  stream.close();
  EXPECT_EQ(s->closes, 1u);
  EXPECT_EQ(stream.stats().evaluated_edges, 10u);
}

}  // namespace
}  // namespace quorvin
