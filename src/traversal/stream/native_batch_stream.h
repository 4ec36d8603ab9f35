#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"
#include "traversal/search_result.h"
#include "traversal/search_stats.h"

namespace quorvin {

// Paths that own their IDs: a batch outlives the search and the graph it came from.
using OwnedBatch = std::vector<OwnedGraphPath>;

// Anything that hands out a search's paths batch by batch: `next_batch(n)` gives at most
// n paths (possibly none), nullopt at the end, or an error; `stats()` the counters as they
// stand; `close()` stops the search and releases what it holds.
template <class S>
concept BatchSource = requires(S& source, const S& view, size_t n) {
  { source.next_batch(n) } -> std::same_as<Result<std::optional<OwnedBatch>>>;
  { view.stats() } -> std::same_as<SearchStats>;
  source.close();
};

// The one interface over every kind of native-kernel stream: dispatched once per batch,
// never per path.
class NativeBatchStream {
 public:
  virtual ~NativeBatchStream() = default;
  virtual Result<std::optional<OwnedBatch>> next_batch(size_t n) = 0;
  virtual SearchStats stats() const = 0;
  virtual void close() = 0;
};

using NativeBatchStreamPtr = std::unique_ptr<NativeBatchStream>;

static_assert(BatchSource<NativeBatchStream>);

}  // namespace quorvin
