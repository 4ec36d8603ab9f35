/*
 * Keeps a per-thread chain of interrupt hooks: each guard saves the current hook and restores it
 * when destroyed.
 */
#include "common/interrupt.h"

namespace quorvin {

namespace {
thread_local InterruptHook* t_hook = nullptr;
}  // namespace

ScopedInterruptHook::ScopedInterruptHook(InterruptHook& hook) : previous_(t_hook) { t_hook = &hook; }

ScopedInterruptHook::~ScopedInterruptHook() { t_hook = previous_; }

Status check_interrupt() {
  // With no hook installed, work is never interrupted.
  if (t_hook == nullptr || !t_hook->interrupted()) return {};
  return std::unexpected<Error>(Error::interrupted());
}

}  // namespace quorvin
