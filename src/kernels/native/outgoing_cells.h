#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/result.h"
#include "graph/repo.h"
#include "kernels/native/once_slot.h"
#include "kernels/native/typed_kernel.h"

namespace quorvin {

// "node row {} is out of range" / "edge row {} is out of range" and the like; cold, so
// the lookups that check a row inline into the edge loop.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> row_out_of_range(const char* kind, uint64_t row);

// Each node's outgoing edges as (edge, target) pairs, built when the node is first
// asked for and kept for the store's life. The searches read the graph's adjacency
// directly, so the cells themselves are allocated only once somebody asks for one.
// Safe for concurrent readers.
class OutgoingCells {
 public:
  explicit OutgoingCells(const Repo& repo) : repo_(&repo), cells_(std::make_unique<Cells>()) {}

  Result<std::span<const OutgoingEdge>> get(uint32_t node) const {
    if (node >= repo_->node_count()) return row_out_of_range("node", node);
    std::call_once(cells_->allocated,
                   [&] { cells_->slots = std::make_unique<OnceSlot<std::vector<OutgoingEdge>>[]>(repo_->node_count()); });
    if (const auto* built = cells_->slots[node].get()) return std::span<const OutgoingEdge>(*built);
    return build(node);
  }

 private:
  struct Cells {
    std::once_flag allocated;
    std::unique_ptr<OnceSlot<std::vector<OutgoingEdge>>[]> slots;
  };

  std::span<const OutgoingEdge> build(uint32_t node) const;

  const Repo* repo_;
  std::unique_ptr<Cells> cells_;
};

}  // namespace quorvin
