#pragma once

#include <cstddef>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "common/thread_pool.h"

namespace quorvin {

// Runs fn(i) for every i below `count` as separate tasks on `pool` and returns when all
// are done. Callers write results into slots indexed by i and combine them in index
// order, so nothing depends on which thread finished first.
template <class F>
void parallel_for_each_index(ThreadPool& pool, size_t count, F&& fn) {
  if (count == 1) {
    fn(size_t{0});
    return;
  }
  pool.run([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, count, 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) fn(i);
        },
        tbb::simple_partitioner());
  });
}

}  // namespace quorvin
