#pragma once

#include <chrono>

#include "common/interrupt.h"

namespace quorvin::python {

// Lets Ctrl-C stop engine work started from Python. While it lives, the engine's polls
// on this thread run the interpreter's pending signal handlers; a handler that raises
// (SIGINT's raises KeyboardInterrupt) leaves its exception set and stops the work with an
// interrupted error, which errors.h turns back into that exception. When the thread has
// given up the interpreter lock (a stream pulling a batch) the lock is taken back at
// most once per `kUnlockedPeriod`, so other Python threads keep running.
class InterruptibleCall final : public InterruptHook {
 public:
  InterruptibleCall();
  InterruptibleCall(const InterruptibleCall&) = delete;
  InterruptibleCall& operator=(const InterruptibleCall&) = delete;

  bool interrupted() override;

 private:
  static constexpr std::chrono::milliseconds kUnlockedPeriod{20};

  bool run_handlers();

  // Once a handler raised, every later poll says stop too, so no fallback path runs on
  // with the exception set.
  bool raised_ = false;
  std::chrono::steady_clock::time_point next_unlocked_;
  ScopedInterruptHook scope_;
};

}  // namespace quorvin::python
