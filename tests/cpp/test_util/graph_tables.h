#pragma once

// Node and edge tables for a graph given as internal topology (n nodes, edge pairs in
// row order), with external IDs chosen by one of the three ID schemes the repository
// distinguishes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_id.h"
#include "test_util/arrow_batches.h"

namespace quorvin::testing {

enum class IdScheme {
  kDense,       // UInt64 IDs equal to row numbers
  kMappedU64,   // UInt64 IDs scattered over the whole range
  kMappedText,  // strings, some with quotes, backslashes and non-ASCII text
};

std::string scheme_name(IdScheme scheme);

using EdgeList = std::vector<std::pair<uint32_t, uint32_t>>;

// External ID of node row `i` / edge row `j` under `scheme`.
OwnedGraphId node_id(IdScheme scheme, uint32_t i);
OwnedGraphId edge_id(IdScheme scheme, uint32_t j);

struct GraphTables {
  BatchPtr nodes;
  BatchPtr edges;
};

// Nodes 0..n-1 and one edge per pair, IDs per `scheme`, no payload columns.
GraphTables graph_tables(IdScheme scheme, uint32_t n, const EdgeList& edges);

}  // namespace quorvin::testing
