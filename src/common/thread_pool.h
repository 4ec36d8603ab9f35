#pragma once

#include <cstddef>
#include <memory>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include "common/result.h"

namespace quorvin {

// The process-wide work-stealing pool every parallel search runs on. It is built once
// (at module import) and never torn down.
class ThreadPool {
 public:
  explicit ThreadPool(size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Caps the threads of the whole process at this pool's size, for as long as it lives.
  void limit_parallelism_to_pool();

  size_t thread_count() const { return threads_; }
  tbb::task_arena& arena() { return arena_; }

  // Runs `fn` inside the pool, so that nested parallel algorithms use its workers.
  template <class F>
  decltype(auto) run(F&& fn) {
    return arena_.execute(std::forward<F>(fn));
  }

 private:
  size_t threads_;
  tbb::task_arena arena_;
  std::unique_ptr<tbb::global_control> limit_;
};

// The processors available to this process (its affinity mask), at least 1.
size_t available_parallelism();

// Installs a pool of `threads` workers as the global pool and waits until its workers
// run. Fails when a global pool already exists; the existing one stays in use.
Status install_global_pool(size_t threads);

// The global pool; nullptr before install_global_pool succeeded.
ThreadPool* global_pool();

// The pool parallel work of this thread runs on: the innermost ScopedThreadPool, else the
// global pool (installed here with one worker per processor if nobody did so before).
ThreadPool& current_pool();

// Makes `pool` the current pool of this thread for the guard's lifetime, so that a test
// can run the engine on a pool of a chosen size.
class ScopedThreadPool {
 public:
  explicit ScopedThreadPool(ThreadPool& pool);
  ~ScopedThreadPool();
  ScopedThreadPool(const ScopedThreadPool&) = delete;
  ScopedThreadPool& operator=(const ScopedThreadPool&) = delete;

 private:
  ThreadPool* previous_;
};

}  // namespace quorvin
