#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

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

// How a counter combines when the records of parallel tasks are merged.
enum class CounterMerge : uint8_t { kSum, kMax };

struct SearchCounter {
  std::string_view name;
  size_t SearchStats::*member;
  CounterMerge merge;
};

// Every counter, in the record's order: the one list that merging, the Python class and
// the tests read.
inline constexpr SearchCounter kSearchCounters[] = {
    {"start_nodes", &SearchStats::start_nodes, CounterMerge::kSum},
    {"path_entries", &SearchStats::path_entries, CounterMerge::kSum},
    {"evaluated_edges", &SearchStats::evaluated_edges, CounterMerge::kSum},
    {"parallel_edges", &SearchStats::parallel_edges, CounterMerge::kSum},
    {"accepted_edges", &SearchStats::accepted_edges, CounterMerge::kSum},
    {"rejected_edges", &SearchStats::rejected_edges, CounterMerge::kSum},
    {"skipped_revisits", &SearchStats::skipped_revisits, CounterMerge::kSum},
    {"stopped_paths", &SearchStats::stopped_paths, CounterMerge::kSum},
    {"max_depth", &SearchStats::max_depth, CounterMerge::kMax},
    {"materialized_node_payloads", &SearchStats::materialized_node_payloads, CounterMerge::kSum},
    {"materialized_edge_payloads", &SearchStats::materialized_edge_payloads, CounterMerge::kSum},
    {"lazy_payload_read_calls", &SearchStats::lazy_payload_read_calls, CounterMerge::kSum},
    {"lazy_payload_requested_rows", &SearchStats::lazy_payload_requested_rows, CounterMerge::kSum},
    {"lazy_payload_selected_rows", &SearchStats::lazy_payload_selected_rows, CounterMerge::kSum},
    {"lazy_payload_row_groups", &SearchStats::lazy_payload_row_groups, CounterMerge::kSum},
};
// A counter added to the record but not to the list would be neither merged nor shown.
static_assert(std::size(kSearchCounters) * sizeof(size_t) == sizeof(SearchStats));

}  // namespace quorvin
