/*
 * Holds the non-template CSR helpers: the edge-count limit that build_csr checks first, the
 * incoming adjacency built by transposing an outgoing CSR, and per-node degrees taken from an
 * offsets array.
 */
#include "graph/csr.h"

namespace quorvin {

Status check_csr_edge_count(size_t m) {
  if (m > kMaxCsrEdges) {
    return with_context(Status(make_error("too many edges for u32 CSR offsets ({} > {})", m, kMaxCsrEdges)),
                        "failed to construct CSR");
  }
  return {};
}

IncomingCsr build_incoming_csr(const Csr& out) {
  const size_t n = out.node_count();
  IncomingCsr in;
  in.offsets.assign(n + 1, 0);
  // Counts land one slot ahead so the prefix sum gives start offsets: targets {1, 1, 0} with n = 2
  // count to [0, 1, 2] and sum to [0, 1, 3].
  for (const uint32_t t : out.targets) ++in.offsets[t + 1];
  for (size_t v = 1; v <= n; ++v) in.offsets[v] += in.offsets[v - 1];
  in.sources.resize(out.targets.size());
  // Each cursor begins at its node's first slot and advances once per source written.
  std::vector<uint32_t> cursor(in.offsets.begin(), in.offsets.begin() + n);
  // Walking sources in increasing order keeps each node's sources sorted.
  for (uint32_t s = 0; s < n; ++s) {
    for (const uint32_t t : out.targets_of(s)) in.sources[cursor[t]++] = s;
  }
  return in;
}

std::vector<uint64_t> degrees_from_offsets(const std::vector<uint32_t>& offsets) {
  if (offsets.empty()) return {};
  std::vector<uint64_t> out(offsets.size() - 1);
  // Each degree is the gap between neighbouring offsets, so [0, 1, 3] gives [1, 2]; an empty array
  // gives no degrees.
  for (size_t v = 0; v + 1 < offsets.size(); ++v) out[v] = offsets[v + 1] - offsets[v];
  return out;
}

}  // namespace quorvin
