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
#include "kernels/native/once_table.h"
#include "kernels/native/outgoing_cells.h"
#include "kernels/native/parquet_payload_file.h"
#include "kernels/native/store_topology.h"
#include "kernels/native/typed_kernel.h"
#include "traversal/search_stats.h"

namespace quorvin {

// A graph whose topology is in memory and whose payload records are read from its
// Parquet files when first needed: a record is read once, on its own or together with
// the records of a whole announced frontier, and only read records take space. Safe for
// concurrent readers; the counters only grow during the store's life.
template <PayloadRecord N, PayloadRecord E>
class ParquetGraphStore : public StoreTopology {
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

  // Reads, one call per file, the records of the listed nodes, of their outgoing edges
  // and of those edges' targets that are not read yet.
  Status prefetch_outgoing(std::span<const uint32_t> nodes) const {
    std::vector<uint64_t> node_rows;
    std::vector<uint64_t> edge_rows;
    for (const uint32_t v : nodes) {
      if (!node_fields_.empty()) node_rows.push_back(v);
      QV_ASSIGN_OR_RETURN(const OutgoingSlice slice, outgoing_slots(v));
      if (!edge_fields_.empty()) edge_rows.insert(edge_rows.end(), slice.edge_ids.begin(), slice.edge_ids.end());
      if (!node_fields_.empty()) node_rows.insert(node_rows.end(), slice.targets.begin(), slice.targets.end());
    }
    QV_RETURN_IF_ERROR(fill(node_file_, node_fields_, *node_cells_, "node", counters_->nodes, std::move(node_rows)));
    return fill(edge_file_, edge_fields_, *edge_cells_, "edge", counters_->edges, std::move(edge_rows));
  }

  // Inlined: kernels call these once per candidate edge.
  [[gnu::always_inline]] Result<const N*> node(uint32_t node) const {
    if (node >= repo().node_count()) return row_out_of_range("node", node);
    if (node_fields_.empty()) return &empty_node_;
    return record(node_file_, node_fields_, *node_cells_, node, counters_->nodes);
  }
  [[gnu::always_inline]] Result<const E*> edge(uint32_t edge) const {
    if (edge >= repo().edge_count()) return row_out_of_range("edge", edge);
    if (edge_fields_.empty()) return &empty_edge_;
    return record(edge_file_, edge_fields_, *edge_cells_, edge, counters_->edges);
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
      : StoreTopology(repo, std::move(owner)),
        node_file_(std::move(node_file)),
        edge_file_(std::move(edge_file)),
        node_fields_(std::move(node_fields)),
        edge_fields_(std::move(edge_fields)),
        // A kind whose kernel reads no column never stores a record.
        node_cells_(std::make_unique<OnceTable<N>>(node_fields_.empty() ? 0 : repo.node_count())),
        edge_cells_(std::make_unique<OnceTable<E>>(edge_fields_.empty() ? 0 : repo.edge_count())),
        counters_(std::make_unique<Counters>()) {}

  // The row's record, read on its own when it is not read yet.
  template <class R>
  static Result<const R*> record(const ParquetPayloadFile& file, const std::vector<PayloadField>& fields,
                                 OnceTable<R>& cells, uint32_t row, std::atomic<uint64_t>& materialized) {
    if (const R* ready = cells.get(row)) return ready;
    return read_record(file, fields, cells, row, materialized);
  }
  // Kept out of line: a search's edge loop inlines record(), and reading is rare there.
  template <class R>
  [[gnu::noinline]] static Result<const R*> read_record(const ParquetPayloadFile& file,
                                                        const std::vector<PayloadField>& fields, OnceTable<R>& cells,
                                                        uint32_t row, std::atomic<uint64_t>& materialized) {
    const uint64_t wanted[] = {row};
    QV_ASSIGN_OR_RETURN(auto records, read_many<R>(file, fields, wanted));
    if (records.size() != 1) return internal_error("one record per requested row");
    auto [value, stored] = cells.fill(row, std::move(records.front().second));
    if (stored) materialized.fetch_add(1, std::memory_order_relaxed);
    return value;
  }

  // Reads the rows not read yet, in one call, and stores their records.
  template <class R>
  static Status fill(const ParquetPayloadFile& file, const std::vector<PayloadField>& fields, OnceTable<R>& cells,
                     const char* kind, std::atomic<uint64_t>& materialized, std::vector<uint64_t> rows) {
    const size_t count = cells.size();
    std::erase_if(rows, [&](uint64_t row) { return row < count && cells.get(row) != nullptr; });
    for (const uint64_t row : rows) {
      if (row >= count) return row_out_of_range(kind, row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QV_ASSIGN_OR_RETURN(auto records, read_many<R>(file, fields, rows));
    for (auto& [row, value] : records) {
      if (cells.fill(row, std::move(value)).second) materialized.fetch_add(1, std::memory_order_relaxed);
    }
    return {};
  }

  ParquetPayloadFile node_file_;
  ParquetPayloadFile edge_file_;
  std::vector<PayloadField> node_fields_;
  std::vector<PayloadField> edge_fields_;
  std::unique_ptr<OnceTable<N>> node_cells_;
  std::unique_ptr<OnceTable<E>> edge_cells_;
  std::unique_ptr<Counters> counters_;
  // The record of a kind whose kernel reads no column: decoded from nothing, never read.
  N empty_node_{};
  E empty_edge_{};
};

}  // namespace quorvin
