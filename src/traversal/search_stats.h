#pragma once

#include <cstddef>

namespace quorvin {

// The fifteen counters of one search. Each record belongs to one cursor or pool task;
// parallel records are merged by the thread that collects them, so nothing is atomic.
struct SearchStats {
  size_t start_nodes = 0;
  size_t path_entries = 0;
  size_t evaluated_edges = 0;
  size_t parallel_edges = 0;
  size_t accepted_edges = 0;
  size_t rejected_edges = 0;
  size_t skipped_revisits = 0;
  size_t stopped_paths = 0;
  // The deepest entry created by an accepted edge; a maximum, not a sum.
  size_t max_depth = 0;
  size_t materialized_node_payloads = 0;
  size_t materialized_edge_payloads = 0;
  size_t lazy_payload_read_calls = 0;
  size_t lazy_payload_requested_rows = 0;
  size_t lazy_payload_selected_rows = 0;
  size_t lazy_payload_row_groups = 0;

  // Adds every counter of `other`, except max_depth, which takes the larger value.
  void merge(const SearchStats& other) noexcept;

  friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

}  // namespace quorvin
