#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "traversal/search_stats.h"

namespace quorvin {

// The status text of one update: elapsed seconds with one decimal and three counters,
// e.g. "12.0s  edges 3  accepted 2  paths 1". A negative elapsed time reads as zero.
std::string progress_body(std::chrono::steady_clock::duration elapsed, const SearchStats& stats);

// One line "quorvin search: {text}" on standard error, before a search's own updates:
// how the search is about to run.
void progress_note(std::string_view text);

// The spinner glyph (UTF-8) shown by the `count`-th update on a terminal.
std::string_view spinner_frame(size_t count);

// Timing state of one search's progress output on standard error: a self-overwriting
// spinner line on a terminal, plain log lines otherwise.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Looks at descriptor 2 once: whether it is a terminal decides the whole output style.
  static Progress create();

  Progress(bool plain, Clock::time_point start)
      : interval_(plain ? Clock::duration(std::chrono::seconds(5))
                        : Clock::duration(std::chrono::milliseconds(100))),
        start_(start),
        last_(start - interval_),
        plain_(plain) {}

  // Called on every cursor step, so the throttle is one clock read and one compare; the
  // first call always prints because `last_` starts one interval before `start_`.
  void tick(const SearchStats& stats) {
    const Clock::time_point now = Clock::now();
    if (now - last_ < interval_) return;
    report(now, stats);
  }

  void finish(const SearchStats& stats) const;

  bool plain() const { return plain_; }

 private:
  void report(Clock::time_point now, const SearchStats& stats);

  Clock::duration interval_;
  Clock::time_point start_;
  Clock::time_point last_;
  size_t count_ = 0;
  bool plain_;
};

// A cursor's progress output: disabled, enabled, or finished. Once finished it stays
// silent, so closing a cursor twice prints one final line.
class ProgressReporter {
 public:
  ProgressReporter() = default;

  static ProgressReporter create(bool enabled) {
    ProgressReporter reporter;
    if (enabled) reporter.progress_.emplace(Progress::create());
    return reporter;
  }

  // A moved-from reporter is disabled: the output belongs to the new owner alone.
  ProgressReporter(ProgressReporter&& other) noexcept
      : progress_(std::exchange(other.progress_, std::nullopt)),
        finished_(std::exchange(other.finished_, false)) {}
  ProgressReporter& operator=(ProgressReporter&& other) noexcept {
    progress_ = std::exchange(other.progress_, std::nullopt);
    finished_ = std::exchange(other.finished_, false);
    return *this;
  }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  void tick(const SearchStats& stats) {
    if (progress_) progress_->tick(stats);
  }

  void finish(const SearchStats& stats) {
    if (progress_) progress_->finish(stats);
    progress_.reset();
    finished_ = true;
  }

  bool finished() const { return finished_; }

 private:
  std::optional<Progress> progress_;
  bool finished_ = false;
};

}  // namespace quorvin
