#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "graph/repo.h"
#include "traversal/payload_cache.h"
#include "value/value.h"

namespace quorvin {

// A Value as an unsigned integer: absent for Null; negative, lossy or non-numeric values
// fail with their own messages.
Result<std::optional<uint64_t>> as_u64(Value value);

// Reads `column` of the edge payload table at `edge` as an unsigned integer.
Result<std::optional<uint64_t>> read_edge_u64(const Repo& graph, PayloadCache& cache, uint32_t edge,
                                              std::string_view column);

// What a kernel sees of one candidate edge, valid for the duration of one transition:
// the path's last node (source), the edge and its destination (target), the parent
// path's state and the calling cursor's payload cache.
template <class S>
struct EdgeCtx {
  const Repo& graph;
  const S& state;
  PayloadCache& cache;
  uint32_t source;
  uint32_t target;
  uint32_t edge;

  Result<std::optional<uint64_t>> edge_u64(std::string_view column) const {
    return read_edge_u64(graph, cache, edge, column);
  }
};

}  // namespace quorvin
