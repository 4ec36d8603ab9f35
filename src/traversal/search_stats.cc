/*
 * Merges another record into this one by walking kSearchCounters, and sums each counter or keeps
 * the larger as its entry says.
 */
#include "traversal/search_stats.h"

#include <algorithm>

namespace quorvin {

void SearchStats::merge(const SearchStats& other) noexcept {
  for (const SearchCounter& counter : kSearchCounters) {
    size_t& mine = this->*counter.member;
    const size_t theirs = other.*counter.member;
    mine = counter.merge == CounterMerge::kMax ? std::max(mine, theirs) : mine + theirs;
  }
}

}  // namespace quorvin
