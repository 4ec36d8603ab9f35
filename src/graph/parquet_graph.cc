/*
 * Reads a graph's nodes and edges Parquet files into Arrow record batches and hands them to
 * Graph::from_tables. The tables are read either with every column or with only the ID columns.
 * Edge files may name their endpoints src_id/dest_id or src/dest. choose_edge_ends picks one
 * column of each by position, and the edge readers rename the chosen columns to src and dest so
 * later code sees a single naming. Columns reach ParquetFile::read as a position paired with an
 * output name.
 */
#include "graph/parquet_graph.h"

#include <string>
#include <utility>
#include <vector>

#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "graph/graph.h"
#include "graph/parquet_file.h"

namespace quorvin {

namespace {

// Position of the first field named `name`, or -1.
int first_field(const arrow::Schema& schema, std::string_view name) {
  for (int i = 0; i < schema.num_fields(); ++i) {
    if (schema.field(i)->name() == name) return i;
  }
  return -1;
}

// Field positions of the chosen endpoint columns, -1 until found.
struct EdgeEnds {
  int src = -1;
  int dest = -1;
};

// `src_id` is preferred over `src`, `dest_id` over `dest`.
Result<EdgeEnds> choose_edge_ends(const arrow::Schema& schema) {
  EdgeEnds ends;
  ends.src = first_field(schema, "src_id");
  if (ends.src < 0) ends.src = first_field(schema, "src");
  if (ends.src < 0) return make_error("edges parquet must contain 'src_id' or 'src'");
  ends.dest = first_field(schema, "dest_id");
  if (ends.dest < 0) ends.dest = first_field(schema, "dest");
  if (ends.dest < 0) return make_error("edges parquet must contain 'dest_id' or 'dest'");
  return ends;
}

// Endpoint names not chosen as src or dest are dropped from a full edge read.
bool is_edge_end_name(const std::string& name) {
  return name == "src" || name == "dest" || name == "src_id" || name == "dest_id";
}

// Columns are picked by position rather than by name, so that payload columns sharing a
// name each keep their own data.
Result<std::shared_ptr<arrow::RecordBatch>> read_all_nodes(const std::string& path) {
  QV_ASSIGN_OR_RETURN(const ParquetFile file, ParquetFile::open(path));
  std::vector<ParquetColumn> columns;
  for (int i = 0; i < file.schema()->num_fields(); ++i) columns.push_back({i, file.schema()->field(i)->name()});
  return file.read(columns);
}

Result<std::shared_ptr<arrow::RecordBatch>> read_all_edges(const std::string& path) {
  QV_ASSIGN_OR_RETURN(const ParquetFile file, ParquetFile::open(path));
  const arrow::Schema& schema = *file.schema();
  QV_ASSIGN_OR_RETURN(const EdgeEnds ends, choose_edge_ends(schema));
  std::vector<ParquetColumn> columns;
  for (int i = 0; i < schema.num_fields(); ++i) {
    const std::string& name = schema.field(i)->name();
    // Example: for a file with src, src_id and dest, src_id is read as src, the plain src is
    // dropped, and dest is kept as dest.
    if (i == ends.src) {
      columns.push_back({i, "src"});
    } else if (i == ends.dest) {
      columns.push_back({i, "dest"});
    } else if (!is_edge_end_name(name)) {
      // Every other column keeps its name, repeated names included.
      columns.push_back({i, name});
    }
  }
  return file.read(columns);
}

Result<std::shared_ptr<arrow::RecordBatch>> read_topology_edges(const std::string& path) {
  QV_ASSIGN_OR_RETURN(const ParquetFile file, ParquetFile::open(path));
  const arrow::Schema& schema = *file.schema();
  QV_ASSIGN_OR_RETURN(const EdgeEnds ends, choose_edge_ends(schema));
  const PayloadField id[] = {PayloadField::plain("id")};
  // The edge `id` is resolved by name like the nodes' `id`; the endpoints are then appended by
  // position so that they can be renamed.
  QV_ASSIGN_OR_RETURN(std::vector<ParquetColumn> columns, file.resolve(id));
  columns.push_back({ends.src, "src"});
  columns.push_back({ends.dest, "dest"});
  return file.read(columns);
}

}  // namespace

Result<ParquetTables> read_parquet_tables(const ParquetPaths& paths) {
  // Nodes are read before edges, and the first failure returns without reading the rest.
  QV_ASSIGN_OR_RETURN(auto nodes, read_all_nodes(paths.nodes));
  QV_ASSIGN_OR_RETURN(auto edges, read_all_edges(paths.edges));
  return ParquetTables{std::move(nodes), std::move(edges)};
}

Result<ParquetTables> read_parquet_topology(const ParquetPaths& paths) {
  const PayloadField id[] = {PayloadField::plain("id")};
  // Nodes need only their id column, read through the projected reader.
  QV_ASSIGN_OR_RETURN(auto nodes, read_projected_parquet(paths.nodes, id));
  QV_ASSIGN_OR_RETURN(auto edges, read_topology_edges(paths.edges));
  return ParquetTables{std::move(nodes), std::move(edges)};
}

Result<std::shared_ptr<Graph>> Graph::from_parquet(const ParquetPaths& paths) {
  QV_ASSIGN_OR_RETURN(ParquetTables tables, read_parquet_tables(paths));
  return from_tables(std::move(tables.nodes), std::move(tables.edges));
}

Result<std::shared_ptr<Graph>> Graph::from_parquet_topology(const ParquetPaths& paths) {
  QV_ASSIGN_OR_RETURN(ParquetTables tables, read_parquet_topology(paths));
  return from_tables(std::move(tables.nodes), std::move(tables.edges));
}

}  // namespace quorvin
