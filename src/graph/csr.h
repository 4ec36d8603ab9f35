#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "common/prefetch.h"
#include "common/result.h"

namespace quorvin {

// Outgoing adjacency over internal IDs. The slots of node v are offsets[v] up to
// offsets[v+1], in edges-table row order: the order every walk and search expands.
struct Csr {
  std::vector<uint32_t> offsets;   // n + 1
  std::vector<uint32_t> targets;   // m: destination per slot
  std::vector<uint32_t> edge_ids;  // m: edge (its edges-table row) per slot

  size_t node_count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::span<const uint32_t> targets_of(uint32_t v) const {
    return {targets.data() + offsets[v], targets.data() + offsets[v + 1]};
  }
  std::span<const uint32_t> edges_of(uint32_t v) const {
    return {edge_ids.data() + offsets[v], edge_ids.data() + offsets[v + 1]};
  }
  size_t bytes() const { return (offsets.size() + targets.size() + edge_ids.size()) * sizeof(uint32_t); }
  // Asks for the first slots of node v (a node) ahead of its expansion.
  void prefetch_slots(uint32_t v) const noexcept {
    const uint32_t first = offsets[v];
    if (first < targets.size()) {
      prefetch_read(targets.data() + first);
      prefetch_read(edge_ids.data() + first);
    }
  }
};

// Incoming adjacency: per node, the source of each incoming edge, by increasing source.
struct IncomingCsr {
  std::vector<uint32_t> offsets;  // n + 1
  std::vector<uint32_t> sources;  // m

  std::span<const uint32_t> sources_of(uint32_t v) const {
    return {sources.data() + offsets[v], sources.data() + offsets[v + 1]};
  }
};

inline constexpr uint64_t kMaxCsrEdges = std::numeric_limits<uint32_t>::max();

// Fails before allocating anything when m does not fit the u32 offsets.
Status check_csr_edge_count(size_t m);

// Builds the outgoing CSR by a stable counting sort over edges 0..m-1, whose internal
// endpoints are src(j) and dst(j). Endpoints must be below n.
template <class Src, class Dst>
Result<Csr> build_csr(size_t n, size_t m, Src src, Dst dst) {
  QV_RETURN_IF_ERROR(check_csr_edge_count(m));
  Csr csr;
  csr.offsets.assign(n + 1, 0);
  uint32_t* counts = csr.offsets.data() + 1;
  for (size_t j = 0; j < m; ++j) ++counts[src(j)];
  for (size_t v = 1; v <= n; ++v) csr.offsets[v] += csr.offsets[v - 1];
  csr.targets.resize(m);
  csr.edge_ids.resize(m);
  std::vector<uint32_t> cursor(csr.offsets.begin(), csr.offsets.begin() + n);
  for (size_t j = 0; j < m; ++j) {
    const uint32_t slot = cursor[src(j)]++;
    csr.edge_ids[slot] = static_cast<uint32_t>(j);
    csr.targets[slot] = dst(j);
  }
  return csr;
}

IncomingCsr build_incoming_csr(const Csr& out);

// Consecutive differences of an offsets array.
std::vector<uint64_t> degrees_from_offsets(const std::vector<uint32_t>& offsets);

}  // namespace quorvin
