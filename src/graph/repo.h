#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/lazy_cell.h"
#include "common/result.h"
#include "graph/csr.h"
#include "graph/graph_id.h"
#include "graph/identity.h"
#include "graph/path_ids.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

enum class IdKind { kInt, kText };

// One node's outgoing edges: internal edge IDs and their targets, slot for slot.
struct OutgoingSlice {
  std::span<const uint32_t> edge_ids;
  std::span<const uint32_t> targets;
};

// How the search engine and the expression language see a graph.
class GraphRepo {
 public:
  virtual ~GraphRepo() = default;
  virtual std::optional<uint32_t> internal_node(GraphId id) const = 0;
  virtual std::optional<GraphId> external_node(uint32_t node) const = 0;
  virtual std::optional<GraphId> external_edge(uint32_t edge) const = 0;
  // `node` must be below the node count.
  virtual OutgoingSlice outgoing_slice(uint32_t node) const = 0;
};

// The immutable in-memory graph: ID maps, outgoing CSR and payload tables, plus the
// lazily built incoming CSR and degree lists. Internal node i is nodes-table row i and
// internal edge j is edges-table row j.
class Repo final : public GraphRepo {
 public:
  using Batch = std::shared_ptr<arrow::RecordBatch>;

  // Validates both tables, maps IDs and builds the outgoing CSR. Nothing of a failed
  // construction survives.
  static Result<std::unique_ptr<Repo>> from_tables(Batch nodes, Batch edges);

  // Replaces both payload tables (topology columns stripped), keeping the topology.
  // Needs exclusive access. Leaves the repository unchanged on failure.
  Status set_payloads(const Batch& nodes, const Batch& edges);

  std::optional<uint32_t> internal_node(GraphId id) const override;
  std::optional<GraphId> external_node(uint32_t node) const override;
  std::optional<GraphId> external_edge(uint32_t edge) const override;
  OutgoingSlice outgoing_slice(uint32_t node) const override {
    return {csr_.edges_of(node), csr_.targets_of(node)};
  }

  // Integer fast path: the internal node of an integer ID; none for string graphs.
  std::optional<uint32_t> internal_node_u64(uint64_t id) const;
  // The integer ID of an internal node; none for string graphs or out of range.
  std::optional<uint64_t> external_node_u64(uint32_t node) const;

  IdKind id_kind() const { return std::holds_alternative<MappedTextIdentity>(identity_) ? IdKind::kText : IdKind::kInt; }
  const Identity& identity() const { return identity_; }
  // How result paths read their rows as external IDs.
  const GraphRowIds& row_ids() const { return row_ids_; }
  size_t node_count() const { return n_; }
  size_t edge_count() const { return m_; }
  const Batch& node_payload() const { return node_payload_; }
  const Batch& edge_payload() const { return edge_payload_; }

  const Csr& outgoing() const { return csr_; }
  const IncomingCsr& incoming() const;
  const std::vector<uint64_t>& out_degrees() const;
  const std::vector<uint64_t>& in_degrees() const;
  const std::vector<uint64_t>& degrees() const;
  bool incoming_built() const { return incoming_.initialized(); }

  Repo(Identity identity, Csr csr, Batch node_payload, Batch edge_payload, size_t n, size_t m);
  // `row_ids_` points into `identity_`.
  Repo(const Repo&) = delete;
  Repo& operator=(const Repo&) = delete;

 private:
  Identity identity_;
  GraphRowIds row_ids_;
  Csr csr_;
  Batch node_payload_;
  Batch edge_payload_;
  size_t n_;
  size_t m_;
  LazyCell<IncomingCsr> incoming_;
  LazyCell<std::vector<uint64_t>> degrees_;
  LazyCell<std::vector<uint64_t>> in_degrees_;
  LazyCell<std::vector<uint64_t>> out_degrees_;
};

}  // namespace quorvin
