#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/prefetch.h"
#include "common/result.h"
#include "graph/graph.h"
#include "graph/repo.h"
#include "kernels/native/outgoing_cells.h"
#include "kernels/native/store_topology.h"
#include "kernels/native/typed_kernel.h"

namespace quorvin {

// Every node's and every edge's decoded record, in internal-ID order; immutable and
// shared between the typed payload cache and the stores built from it.
template <PayloadRecord N, PayloadRecord E>
struct DecodedPayloads {
  std::shared_ptr<const std::vector<N>> nodes;
  std::shared_ptr<const std::vector<E>> edges;
};

// The in-memory graph with all records decoded up front.
template <PayloadRecord N, PayloadRecord E>
class EagerGraphStore : public StoreTopology {
 public:
  using NodeRecord = N;
  using EdgeRecord = E;
  // Everything is decoded already: announced frontiers are not worth collecting.
  static constexpr bool kPrefetchesOutgoing = false;

  // Borrows `repo` for the store's life; `owner`, when given, keeps its graph alive.
  static Result<EagerGraphStore> create(const Repo& repo, DecodedPayloads<N, E> payloads,
                                        std::shared_ptr<const Graph> owner = nullptr) {
    if (payloads.nodes->size() != repo.node_count()) {
      return make_error("native node payload length {} does not match graph node count {}", payloads.nodes->size(),
                        repo.node_count());
    }
    if (payloads.edges->size() != repo.edge_count()) {
      return make_error("native edge payload length {} does not match graph edge count {}", payloads.edges->size(),
                        repo.edge_count());
    }
    return EagerGraphStore(repo, std::move(payloads), std::move(owner));
  }

  Status prefetch_outgoing(std::span<const uint32_t>) const { return {}; }

  // Asks for what evaluating the edge and then growing its target will read, on a graph
  // too large to stay in cache; both indexes come from the graph's own adjacency.
  [[gnu::always_inline]] void prefetch_slot(uint32_t edge, uint32_t target) const noexcept {
    if (!prefetch_) return;
    prefetch_read(&edges_[edge]);
    if constexpr (!std::is_empty_v<N>) prefetch_read(&nodes_[target]);
    repo().outgoing().prefetch_slots(target);
  }

  // Inlined: kernels call these once per candidate edge.
  [[gnu::always_inline]] Result<const N*> node(uint32_t node) const {
    if (node >= nodes_.size()) return row_out_of_range("node", node);
    return &nodes_[node];
  }
  [[gnu::always_inline]] Result<const E*> edge(uint32_t edge) const {
    if (edge >= edges_.size()) return row_out_of_range("edge", edge);
    return &edges_[edge];
  }

 private:
  EagerGraphStore(const Repo& repo, DecodedPayloads<N, E> payloads, std::shared_ptr<const Graph> owner)
      : StoreTopology(repo, std::move(owner)),
        payloads_(std::move(payloads)),
        nodes_(*payloads_.nodes),
        edges_(*payloads_.edges),
        prefetch_(prefetch_pays(repo.outgoing().bytes() + nodes_.size_bytes() + edges_.size_bytes())) {}

  DecodedPayloads<N, E> payloads_;
  std::span<const N> nodes_;
  std::span<const E> edges_;
  bool prefetch_;
};

}  // namespace quorvin
