#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "traversal/progress.h"

namespace quorvin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

SearchStats counters(size_t edges, size_t accepted, size_t paths) {
  SearchStats stats;
  stats.evaluated_edges = edges;
  stats.accepted_edges = accepted;
  stats.stopped_paths = paths;
  // Counters the body must not show.
  stats.rejected_edges = 99;
  stats.path_entries = 98;
  return stats;
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;  // end of a pipe; EIO once a terminal's other side is closed
    out.append(buffer, static_cast<size_t>(n));
  }
}

// Runs `body` with descriptor 2 pointing at `fd`, then puts the original back.
void with_stderr_on(int fd, const std::function<void()>& body) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fd, STDERR_FILENO), 0);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

// What `body` writes to standard error when it is a pipe (not a terminal).
std::string capture_plain(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  with_stderr_on(fds[1], body);
  close(fds[1]);
  std::string out = read_all(fds[0]);
  close(fds[0]);
  return out;
}

// What `body` writes to standard error when it is a pseudo-terminal in raw mode, so the
// bytes arrive unchanged (no newline translation).
std::string capture_terminal(const std::function<void()>& body) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  termios mode{};
  EXPECT_EQ(tcgetattr(slave, &mode), 0);
  cfmakeraw(&mode);
  EXPECT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
  with_stderr_on(slave, body);
  close(slave);
  std::string out = read_all(master);
  close(master);
  return out;
}

// Elapsed times depend on the machine; replace each well-formed one (digits, one
// decimal) so the rest compares exactly. A malformed one stays and fails the compare.
std::string mask_seconds(const std::string& text) {
  static const std::regex kSeconds("[0-9]+\\.[0-9]s  edges");
  return std::regex_replace(text, kSeconds, "#.#s  edges");
}

TEST(ProgressBody, OneDecimalRoundedAndTheThreeCounters) {
  struct Case {
    std::chrono::steady_clock::duration elapsed;
    SearchStats stats;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {seconds(0), counters(0, 0, 0), "0.0s  edges 0  accepted 0  paths 0"},
      {milliseconds(49), counters(3, 2, 1), "0.0s  edges 3  accepted 2  paths 1"},
      {milliseconds(50), counters(3, 2, 1), "0.1s  edges 3  accepted 2  paths 1"},
      {seconds(12), counters(3, 2, 1), "12.0s  edges 3  accepted 2  paths 1"},
      {milliseconds(12'340), counters(3, 2, 1), "12.3s  edges 3  accepted 2  paths 1"},
      {milliseconds(99'960), counters(3, 2, 1), "100.0s  edges 3  accepted 2  paths 1"},
      {seconds(-1), counters(3, 2, 1), "0.0s  edges 3  accepted 2  paths 1"},
      {seconds(1), counters(18'446'744'073'709'551'615ULL, 1'000'000, 0),
       "1.0s  edges 18446744073709551615  accepted 1000000  paths 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(progress_body(c.elapsed, c.stats), c.expected);
  }
}

TEST(ProgressSpinner, EightFramesInOrderThenRepeat) {
  const std::vector<std::string> frames = {"\u28FE", "\u28FD", "\u28FB", "\u28BF",
                                           "\u287F", "\u28DF", "\u28EF", "\u28F7"};
  for (size_t count = 0; count < 2 * frames.size(); ++count) {
    EXPECT_EQ(spinner_frame(count), frames[count % frames.size()]) << "count " << count;
  }
}

TEST(ProgressReporter, OutputOnStandardError) {
  const SearchStats early = counters(3, 2, 1);
  const SearchStats done = counters(5, 4, 2);
  struct Case {
    const char* name;
    bool terminal;
    std::function<void()> run;
    std::string expected;  // after mask_seconds
  };
  const std::vector<Case> cases = {
      {"disabled", false,
       [&] {
         ProgressReporter reporter = ProgressReporter::create(false);
         reporter.tick(early);
         reporter.finish(done);
       },
       ""},
      {"default constructed", false,
       [&] {
         ProgressReporter reporter;
         reporter.tick(early);
         reporter.finish(done);
       },
       ""},
      {"disabled on a terminal", true,
       [&] {
         ProgressReporter reporter = ProgressReporter::create(false);
         reporter.tick(early);
         reporter.finish(done);
       },
       ""},
      // The first tick prints at once; the next is within the five-second interval.
      {"plain lines", false,
       [&] {
         ProgressReporter reporter = ProgressReporter::create(true);
         reporter.tick(early);
         reporter.tick(done);
         reporter.finish(done);
       },
       "quorvin search: #.#s  edges 3  accepted 2  paths 1\n"
       "quorvin search done: #.#s  edges 5  accepted 4  paths 2\n"},
      {"finish twice, then tick", false,
       [&] {
         ProgressReporter reporter = ProgressReporter::create(true);
         reporter.finish(done);
         reporter.finish(done);
         reporter.tick(done);
       },
       "quorvin search done: #.#s  edges 5  accepted 4  paths 2\n"},
      {"moved reporter finishes once", false,
       [&] {
         ProgressReporter first = ProgressReporter::create(true);
         ProgressReporter second = std::move(first);
         ProgressReporter third;
         third = std::move(second);
         first.finish(done);
         second.finish(done);
         third.finish(done);
       },
       "quorvin search done: #.#s  edges 5  accepted 4  paths 2\n"},
      {"spinner then final line", true,
       [&] {
         ProgressReporter reporter = ProgressReporter::create(true);
         reporter.tick(early);
         reporter.finish(done);
         reporter.finish(done);
       },
       "\r\u28FE #.#s  edges 3  accepted 2  paths 1"
       "\r\x1b[2K\u2713 #.#s  edges 5  accepted 4  paths 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = c.terminal ? capture_terminal(c.run) : capture_plain(c.run);
    EXPECT_EQ(mask_seconds(out), c.expected);
  }
}

TEST(ProgressReporter, FinishedOnlyAfterFinish) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    capture_plain([&] {
      ProgressReporter reporter = ProgressReporter::create(enabled);
      reporter.tick(SearchStats{});
      EXPECT_FALSE(reporter.finished());
      reporter.finish(SearchStats{});
      EXPECT_TRUE(reporter.finished());
    });
  }
}

// Elapsed time runs from the start the progress was given, not from the last update.
TEST(Progress, ElapsedFromStart) {
  const std::string out = capture_plain([] {
    Progress progress(/*plain=*/true, Progress::Clock::now() - seconds(12));
    progress.tick(counters(3, 2, 1));
    progress.finish(counters(3, 2, 1));
  });
  // The tenth digit is left free: only whole seconds are independent of the machine.
  static const std::regex kExpected(
      "quorvin search: 12\\.[0-9]s  edges 3  accepted 2  paths 1\n"
      "quorvin search done: 12\\.[0-9]s  edges 3  accepted 2  paths 1\n");
  EXPECT_TRUE(std::regex_match(out, kExpected)) << out;
}

}  // namespace
}  // namespace quorvin
