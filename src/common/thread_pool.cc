/*
 * Manages the TBB pools parallel work runs on. install_global_pool creates the global pool once
 * under a mutex and publishes it through an atomic, which global_pool reads. current_pool prefers
 * this thread's ScopedThreadPool override, else the global pool, installing one on first need.
 * Each pool is a fixed-size task arena, and limit_parallelism_to_pool also caps TBB's process-wide
 * parallelism.
 */
#include "common/thread_pool.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

namespace quorvin {

namespace {
std::mutex g_pool_mutex;
std::atomic<ThreadPool*> g_pool{nullptr};
}  // namespace

ThreadPool::ThreadPool(size_t threads)
    : threads_(threads), arena_(static_cast<int>(threads)) {
  // Creates the arena now instead of on its first execute.
  arena_.initialize();
}

ThreadPool::~ThreadPool() = default;

void ThreadPool::limit_parallelism_to_pool() {
  limit_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads_);
}

size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first, so a process restricted to some processors counts only those;
  // sysconf's online count is the fallback.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

Status install_global_pool(size_t threads) {
  std::lock_guard lock(g_pool_mutex);
  // Checked under the mutex, so two racing installers cannot both create a pool.
  if (g_pool.load(std::memory_order_acquire) != nullptr) {
    return make_error("the global thread pool has already been initialized");
  }
  if (threads == 0) threads = 1;
  // Never torn down: searches may still run on it while the interpreter shuts down.
  auto* pool = new ThreadPool(threads);
  pool->limit_parallelism_to_pool();
  // Wake every worker once so the first search does not pay for thread start-up.
  pool->run([&] {
    tbb::parallel_for(size_t{0}, threads, [](size_t) { std::this_thread::yield(); });
  });
  g_pool.store(pool, std::memory_order_release);
  return {};
}

ThreadPool* global_pool() { return g_pool.load(std::memory_order_acquire); }

namespace {
thread_local ThreadPool* t_current_pool = nullptr;
}  // namespace

ThreadPool& current_pool() {
  if (t_current_pool != nullptr) return *t_current_pool;
  if (ThreadPool* pool = global_pool()) return *pool;
  (void)install_global_pool(available_parallelism());
  return *global_pool();
}

ScopedThreadPool::ScopedThreadPool(ThreadPool& pool) : previous_(t_current_pool) { t_current_pool = &pool; }

ScopedThreadPool::~ScopedThreadPool() { t_current_pool = previous_; }

}  // namespace quorvin
