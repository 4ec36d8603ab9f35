/*
 * Captures the bytes written to descriptor 2 by pointing it at a pipe or a pseudo-terminal while a
 * callback runs. with_stderr_on swaps the descriptor with dup/dup2 and restores it afterwards.
 * Each capture closes its write end before read_all drains the read end, so the read ends instead
 * of waiting for more output. mask_seconds rewrites timing figures in captured text to a fixed
 * placeholder.
 */
#include "test_util/stderr_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace quorvin::testing {

namespace {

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
  // Flushing first keeps bytes already buffered by stdio out of the capture; the flush after body
  // pushes its buffered output into the capture rather than to the real stderr.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  // ASSERT in a void helper returns only from this helper, so body is not run when the swap fails.
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fd, STDERR_FILENO), 0);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

}  // namespace

std::string capture_plain(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  with_stderr_on(fds[1], body);
  // Descriptor 2 is already restored here, so this is the last open writer; closing it lets
  // read_all see end of pipe.
  close(fds[1]);
  std::string out = read_all(fds[0]);
  close(fds[0]);
  return out;
}

std::string capture_terminal(const std::function<void()>& body) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(slave, 0);
  termios mode{};
  EXPECT_EQ(tcgetattr(slave, &mode), 0);
  // Raw mode is set on the slave before body writes, so the master reads exactly the written
  // bytes.
  cfmakeraw(&mode);
  EXPECT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
  with_stderr_on(slave, body);
  // With the slave closed, reading the master fails with EIO once the buffered output is drained,
  // which read_all treats as the end.
  close(slave);
  std::string out = read_all(master);
  close(master);
  return out;
}

std::string mask_seconds(const std::string& text) {
  // The regex is not anchored, so it matches anywhere in the text: "12.3s  edges" becomes "#.#s
  // edges"; the two spaces and the word edges must follow exactly.
  static const std::regex kSeconds("[0-9]+\\.[0-9]s  edges");
  return std::regex_replace(text, kSeconds, "#.#s  edges");
}

}  // namespace quorvin::testing
