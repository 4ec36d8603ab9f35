#include "traversal/progress.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/format.h"

namespace quorvin {

namespace {

// Braille patterns that walk a gap once around the cell.
constexpr std::array<std::string_view, 8> kSpinnerFrames = {
    "\u28FE", "\u28FD", "\u28FB", "\u28BF", "\u287F", "\u28DF", "\u28EF", "\u28F7",
};

// One locked write, so another thread's output cannot land inside the line. Progress
// output is best effort: a closed or full standard error must not fail the search.
void write_stderr(std::string_view text) {
  flockfile(stderr);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
  funlockfile(stderr);
}

}  // namespace

std::string progress_body(std::chrono::steady_clock::duration elapsed, const SearchStats& stats) {
  // Integer tenths, rounded half up: printf("%.1f") would follow the process locale and
  // could print a decimal comma.
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const uint64_t tenths = nanos <= 0 ? 0 : (static_cast<uint64_t>(nanos) + 50'000'000) / 100'000'000;
  return format_message("{}.{}s  edges {}  accepted {}  paths {}", tenths / 10, tenths % 10,
                        stats.evaluated_edges, stats.accepted_edges, stats.stopped_paths);
}

void progress_note(std::string_view text) { write_stderr(format_message("quorvin search: {}\n", text)); }

std::string_view spinner_frame(size_t count) { return kSpinnerFrames[count % kSpinnerFrames.size()]; }

Progress Progress::create() { return Progress(isatty(STDERR_FILENO) == 0, Clock::now()); }

void Progress::report(Clock::time_point now, const SearchStats& stats) {
  last_ = now;
  const std::string body = progress_body(now - start_, stats);
  if (plain_) {
    write_stderr(format_message("quorvin search: {}\n", body));
  } else {
    write_stderr(format_message("\r{} {}", spinner_frame(count_), body));
  }
  ++count_;
}

void Progress::finish(const SearchStats& stats) const {
  const std::string body = progress_body(Clock::now() - start_, stats);
  if (plain_) {
    write_stderr(format_message("quorvin search done: {}\n", body));
  } else {
    write_stderr(format_message("\r\x1b[2K\u2713 {}\n", body));
  }
}

}  // namespace quorvin
