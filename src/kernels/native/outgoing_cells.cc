/*
 * Builds one node's outgoing cell from the repo's adjacency and formats the out-of-range error.
 */
#include "kernels/native/outgoing_cells.h"

namespace quorvin {

std::unexpected<Error> row_out_of_range(const char* kind, uint64_t row) {
  return make_error("{} row {} is out of range", kind, row);
}

std::span<const OutgoingEdge> OutgoingCells::build(uint32_t node) const {
  const OutgoingSlice slice = repo_->outgoing_slice(node);
  std::vector<OutgoingEdge> edges(slice.edge_ids.size());
  for (size_t i = 0; i < edges.size(); ++i) edges[i] = OutgoingEdge{slice.edge_ids[i], slice.targets[i]};
  // If another thread filled the slot first, its vector is kept, and the span points at that one.
  return *cells_->slots[node].fill(std::move(edges)).first;
}

}  // namespace quorvin
