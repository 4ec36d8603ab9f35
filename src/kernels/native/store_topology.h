#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "common/result.h"
#include "graph/graph.h"
#include "graph/repo.h"
#include "kernels/native/outgoing_cells.h"
#include "kernels/native/typed_kernel.h"

namespace quorvin {

// What every graph store answers from the in-memory graph alone: IDs in both directions
// and each node's outgoing edges. Borrows `repo` for the store's life; `owner`, when
// given, keeps its graph alive.
class StoreTopology {
 public:
  Result<std::optional<uint32_t>> resolve_node(GraphId id) const { return repo_->internal_node(id); }
  Result<std::optional<GraphId>> external_node(uint32_t node) const { return repo_->external_node(node); }
  Result<std::optional<GraphId>> external_edge(uint32_t edge) const { return repo_->external_edge(edge); }
  std::optional<size_t> dense_node_count() const { return repo_->node_count(); }
  Result<std::span<const OutgoingEdge>> outgoing(uint32_t node) const { return outgoing_.get(node); }
  // The same slots read from the graph's adjacency arrays, with no cell to build.
  [[gnu::always_inline]] Result<OutgoingSlice> outgoing_slots(uint32_t node) const {
    if (node >= repo_->node_count()) return row_out_of_range("node", node);
    return repo_->outgoing_slice(node);
  }

 protected:
  StoreTopology(const Repo& repo, std::shared_ptr<const Graph> owner)
      : owner_(std::move(owner)), repo_(&repo), outgoing_(repo) {}

  const Repo& repo() const { return *repo_; }

 private:
  std::shared_ptr<const Graph> owner_;
  const Repo* repo_;
  OutgoingCells outgoing_;
};

}  // namespace quorvin
