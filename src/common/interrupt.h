#pragma once

#include <cstddef>

#include "common/result.h"

namespace quorvin {

// Lets whoever starts long engine work stop it without the engine knowing who asks: the
// engine polls the hook of its calling thread between batches of work and ends with an
// interrupted error (ErrorKind::kInterrupted) when the hook says so. Pool threads have
// no hook, so work running on them is never asked.
class InterruptHook {
 public:
  virtual ~InterruptHook() = default;
  // Called only on the thread that installed the hook.
  virtual bool interrupted() = 0;
};

// Makes `hook` this thread's hook for the guard's lifetime; guards nest.
class ScopedInterruptHook {
 public:
  explicit ScopedInterruptHook(InterruptHook& hook);
  ~ScopedInterruptHook();
  ScopedInterruptHook(const ScopedInterruptHook&) = delete;
  ScopedInterruptHook& operator=(const ScopedInterruptHook&) = delete;

 private:
  InterruptHook* previous_;
};

// An interrupted error when this thread's hook asks to stop; success without a hook.
Status check_interrupt();

// For loops whose steps are too small to poll each time: asks once every `period` steps.
class InterruptPoll {
 public:
  explicit InterruptPoll(size_t period = size_t{1} << 16) : period_(period), left_(period) {}

  Status step() {
    if (--left_ != 0) return {};
    left_ = period_;
    return check_interrupt();
  }

 private:
  size_t period_;
  size_t left_;
};

}  // namespace quorvin
