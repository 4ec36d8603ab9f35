/*
 * Polls Python's signal handlers for engine work. With the interpreter lock held they run on every
 * poll; without it the lock is retaken at most once per period. Once a handler raises, every later
 * poll reports the interruption.
 */
#include "python/interrupt.h"

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace quorvin::python {

InterruptibleCall::InterruptibleCall()
    : next_unlocked_(std::chrono::steady_clock::now() + kUnlockedPeriod), scope_(*this) {}

bool InterruptibleCall::interrupted() {
  if (raised_) return true;
  if (PyGILState_Check()) return run_handlers();
  const auto now = std::chrono::steady_clock::now();
  if (now < next_unlocked_) return false;
  next_unlocked_ = now + kUnlockedPeriod;
  nb::gil_scoped_acquire locked;
  return run_handlers();
}

bool InterruptibleCall::run_handlers() {
  raised_ = PyErr_CheckSignals() != 0;
  return raised_;
}

}  // namespace quorvin::python
