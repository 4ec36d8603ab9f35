/*
 * Builds test graphs whose edges table gains a weight column named "w", and turns owned search
 * paths into dash-joined ID text so tests can compare results as strings.
 */
#include "kernels/kernel_fixture.h"

#include <stdexcept>

#include <arrow/record_batch.h>

namespace quorvin::testing {

GraphTables weighted_tables(IdScheme scheme, uint32_t n, const EdgeList& edges, ArrayPtr weights) {
  GraphTables tables = graph_tables(scheme, n, edges);
  // The weights go after every existing column; Arrow's AddColumn fails when their length differs
  // from the edge count.
  tables.edges = unwrap(tables.edges->AddColumn(tables.edges->num_columns(), "w", std::move(weights)));
  return tables;
}

std::shared_ptr<Graph> weighted_graph(IdScheme scheme, uint32_t n, const EdgeList& edges, ArrayPtr weights) {
  GraphTables tables = weighted_tables(scheme, n, edges, std::move(weights));
  auto graph = Graph::from_tables(tables.nodes, tables.edges);
  if (!graph) throw std::runtime_error(graph.error().to_string());
  return *graph;
}

std::string id_text(const OwnedGraphId& id) {
  return id.is_text() ? id.text_value() : std::to_string(id.int_value());
}

std::vector<std::string> owned_path_texts(const std::vector<OwnedGraphPath>& paths) {
  std::vector<std::string> out;
  for (const OwnedGraphPath& path : paths) {
    std::string text;
    for (const OwnedGraphId& node : path.nodes) {
      // Dashes go between IDs, so nodes 0, 1, 3 give "0-1-3".
      if (!text.empty()) text += '-';
      text += id_text(node);
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace quorvin::testing
