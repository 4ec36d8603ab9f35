#include "traversal/search_stats.h"

#include <algorithm>

namespace quorvin {

void SearchStats::merge(const SearchStats& other) noexcept {
  start_nodes += other.start_nodes;
  path_entries += other.path_entries;
  evaluated_edges += other.evaluated_edges;
  parallel_edges += other.parallel_edges;
  accepted_edges += other.accepted_edges;
  rejected_edges += other.rejected_edges;
  skipped_revisits += other.skipped_revisits;
  stopped_paths += other.stopped_paths;
  max_depth = std::max(max_depth, other.max_depth);
  materialized_node_payloads += other.materialized_node_payloads;
  materialized_edge_payloads += other.materialized_edge_payloads;
  lazy_payload_read_calls += other.lazy_payload_read_calls;
  lazy_payload_requested_rows += other.lazy_payload_requested_rows;
  lazy_payload_selected_rows += other.lazy_payload_selected_rows;
  lazy_payload_row_groups += other.lazy_payload_row_groups;
}

}  // namespace quorvin
