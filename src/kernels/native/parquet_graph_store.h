#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/graph.h"
#include "graph/parquet_fields.h"
#include "graph/repo.h"
#include "kernels/native/once_slot.h"
#include "kernels/native/outgoing_cells.h"
#include "kernels/native/parquet_payload_file.h"
#include "kernels/native/typed_kernel.h"
#include "traversal/search_stats.h"

namespace quorvin {

// A graph whose topology is in memory and whose payload records are read from its
// Parquet files when first needed: a record is read once, on its own or together with
// the records of a whole announced frontier. Safe for concurrent readers; the counters
// only grow during the store's life.
template <PayloadRecord N, PayloadRecord E>
class ParquetGraphStore {
 public:
  using NodeRecord = N;
  using EdgeRecord = E;
  // Announced frontiers let one read per file serve a whole level.
  static constexpr bool kPrefetchesOutgoing = true;

  // Opens both files. Borrows `repo` for the store's life; `owner`, when given, keeps its
  // graph alive.
  static Result<ParquetGraphStore> from_owner(const Repo& repo, const ParquetPaths& paths,
                                              std::vector<PayloadField> node_fields,
                                              std::vector<PayloadField> edge_fields,
                                              std::shared_ptr<const Graph> owner = nullptr) {
    QV_ASSIGN_OR_RETURN(ParquetPayloadFile node_file, ParquetPayloadFile::open(paths.nodes));
    QV_ASSIGN_OR_RETURN(ParquetPayloadFile edge_file, ParquetPayloadFile::open(paths.edges));
    // A file rewritten since the graph was opened would hand out other rows' payloads.
    if (node_file.num_rows() != repo.node_count()) {
      return make_error("native node payload length {} does not match graph node count {}", node_file.num_rows(),
                        repo.node_count());
    }
    if (edge_file.num_rows() != repo.edge_count()) {
      return make_error("native edge payload length {} does not match graph edge count {}", edge_file.num_rows(),
                        repo.edge_count());
    }
    return ParquetGraphStore(repo, std::move(node_file), std::move(edge_file), std::move(node_fields),
                             std::move(edge_fields), std::move(owner));
  }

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

  // Reads, one call per file, the records of the listed nodes, of their outgoing edges
  // and of those edges' targets that are not read yet.
  Status prefetch_outgoing(std::span<const uint32_t> nodes) const {
    std::vector<uint64_t> node_rows;
    std::vector<uint64_t> edge_rows;
    for (const uint32_t v : nodes) {
      if (!node_fields_.empty()) node_rows.push_back(v);
      QV_ASSIGN_OR_RETURN(std::span<const OutgoingEdge> edges, outgoing(v));
      for (const OutgoingEdge& out : edges) {
        if (!edge_fields_.empty()) edge_rows.push_back(out.edge);
        if (!node_fields_.empty()) node_rows.push_back(out.target);
      }
    }
    QV_RETURN_IF_ERROR(fill(node_file_, node_fields_, node_cells_.get(), repo_->node_count(), "node",
                            counters_->nodes, std::move(node_rows)));
    return fill(edge_file_, edge_fields_, edge_cells_.get(), repo_->edge_count(), "edge", counters_->edges,
                std::move(edge_rows));
  }

  // Inlined: kernels call these once per candidate edge.
  [[gnu::always_inline]] Result<const N*> node(uint32_t node) const {
    if (node >= repo_->node_count()) return row_out_of_range("node", node);
    if (node_fields_.empty()) return &empty_node_;
    return record(node_file_, node_fields_, node_cells_[node], node, counters_->nodes);
  }
  [[gnu::always_inline]] Result<const E*> edge(uint32_t edge) const {
    if (edge >= repo_->edge_count()) return row_out_of_range("edge", edge);
    if (edge_fields_.empty()) return &empty_edge_;
    return record(edge_file_, edge_fields_, edge_cells_[edge], edge, counters_->edges);
  }

  // The six lazy counters of the search statistics, totals since the store was built.
  void set_lazy_counters(SearchStats& stats) const {
    stats.materialized_node_payloads = counters_->nodes.load(std::memory_order_relaxed);
    stats.materialized_edge_payloads = counters_->edges.load(std::memory_order_relaxed);
    const ParquetReadCounters nodes = node_file_.counters();
    const ParquetReadCounters edges = edge_file_.counters();
    stats.lazy_payload_read_calls = nodes.read_calls + edges.read_calls;
    stats.lazy_payload_requested_rows = nodes.requested_rows + edges.requested_rows;
    stats.lazy_payload_selected_rows = nodes.selected_rows + edges.selected_rows;
    stats.lazy_payload_row_groups = nodes.row_groups + edges.row_groups;
  }

 private:
  struct Counters {
    std::atomic<uint64_t> nodes{0};
    std::atomic<uint64_t> edges{0};
  };

  ParquetGraphStore(const Repo& repo, ParquetPayloadFile node_file, ParquetPayloadFile edge_file,
                    std::vector<PayloadField> node_fields, std::vector<PayloadField> edge_fields,
                    std::shared_ptr<const Graph> owner)
      : owner_(std::move(owner)),
        repo_(&repo),
        node_file_(std::move(node_file)),
        edge_file_(std::move(edge_file)),
        node_fields_(std::move(node_fields)),
        edge_fields_(std::move(edge_fields)),
        node_cells_(std::make_unique<OnceSlot<N>[]>(repo.node_count())),
        edge_cells_(std::make_unique<OnceSlot<E>[]>(repo.edge_count())),
        outgoing_(repo),
        counters_(std::make_unique<Counters>()) {}

  // The cell's record, read on its own when the cell is still empty.
  template <class R>
  static Result<const R*> record(const ParquetPayloadFile& file, const std::vector<PayloadField>& fields,
                                 OnceSlot<R>& cell, uint32_t row, std::atomic<uint64_t>& materialized) {
    if (const R* ready = cell.get()) return ready;
    return read_record(file, fields, cell, row, materialized);
  }
  // Kept out of line: a search's edge loop inlines record(), and reading is rare there.
  template <class R>
  [[gnu::noinline]] static Result<const R*> read_record(const ParquetPayloadFile& file,
                                                        const std::vector<PayloadField>& fields, OnceSlot<R>& cell,
                                                        uint32_t row, std::atomic<uint64_t>& materialized) {
    const uint64_t wanted[] = {row};
    QV_ASSIGN_OR_RETURN(auto records, read_many<R>(file, fields, wanted));
    if (records.size() != 1) return internal_error("one record per requested row");
    auto [value, stored] = cell.fill(std::move(records.front().second));
    if (stored) materialized.fetch_add(1, std::memory_order_relaxed);
    return value;
  }

  // Reads the rows whose cells are still empty, in one call, and fills those cells.
  template <class R>
  static Status fill(const ParquetPayloadFile& file, const std::vector<PayloadField>& fields, OnceSlot<R>* cells,
                     size_t count, const char* kind, std::atomic<uint64_t>& materialized,
                     std::vector<uint64_t> rows) {
    std::erase_if(rows, [&](uint64_t row) { return row < count && cells[row].get() != nullptr; });
    for (const uint64_t row : rows) {
      if (row >= count) return row_out_of_range(kind, row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QV_ASSIGN_OR_RETURN(auto records, read_many<R>(file, fields, rows));
    for (auto& [row, value] : records) {
      if (cells[row].fill(std::move(value)).second) materialized.fetch_add(1, std::memory_order_relaxed);
    }
    return {};
  }

  std::shared_ptr<const Graph> owner_;
  const Repo* repo_;
  ParquetPayloadFile node_file_;
  ParquetPayloadFile edge_file_;
  std::vector<PayloadField> node_fields_;
  std::vector<PayloadField> edge_fields_;
  std::unique_ptr<OnceSlot<N>[]> node_cells_;
  std::unique_ptr<OnceSlot<E>[]> edge_cells_;
  OutgoingCells outgoing_;
  std::unique_ptr<Counters> counters_;
  // The record of a kind whose kernel reads no column: decoded from nothing, never read.
  N empty_node_{};
  E empty_edge_{};
};

}  // namespace quorvin
