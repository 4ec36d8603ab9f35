#pragma once

// Graphs with an edge weight column for native-kernel tests, and paths shown as text.

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "test_util/arrow_batches.h"
#include "test_util/graph_tables.h"
#include "traversal/search_result.h"

namespace quorvin::testing {

// The graph of `edges` over nodes 0..n-1 (IDs by `scheme`) with the edge payload column
// `w` = `weights` (one cell per edge).
std::shared_ptr<Graph> weighted_graph(IdScheme scheme, uint32_t n, const EdgeList& edges, ArrayPtr weights);

// The edges table of that graph, payload included, for writing to Parquet.
GraphTables weighted_tables(IdScheme scheme, uint32_t n, const EdgeList& edges, ArrayPtr weights);

std::string id_text(const OwnedGraphId& id);
// "0-1-3" per path, in order.
std::vector<std::string> owned_path_texts(const std::vector<OwnedGraphPath>& paths);

}  // namespace quorvin::testing
