#pragma once

#include <memory>
#include <optional>

#include <nanobind/nanobind.h>

#include "graph/graph.h"
#include "graph/parquet_fields.h"
#include "kernels/native/typed_payload_cache.h"
#include "python/object_guard.h"

namespace quorvin::python {

// Where a graph opened with `Graph.from_parquet` came from. With lazy payloads only the
// topology is in memory, and the payloads stay in these files.
struct PyParquetPayloads {
  ParquetPaths paths;
  bool lazy = false;
};

// The Python class `Graph`: a thin shell over the shared graph facade. Searches hold
// further handles to the same facade, so it may outlive this object.
class PyGraph {
 public:
  explicit PyGraph(std::shared_ptr<Graph> graph, std::optional<PyParquetPayloads> parquet = std::nullopt)
      : parquet_(std::move(parquet)), graph_(std::move(graph)) {}
  ~PyGraph();
  PyGraph(const PyGraph&) = delete;
  PyGraph& operator=(const PyGraph&) = delete;

  const std::shared_ptr<Graph>& graph() const { return graph_; }
  // Present only for graphs opened from Parquet files.
  const std::optional<PyParquetPayloads>& parquet_payloads() const { return parquet_; }
  const ObjectGuard& guard() const { return guard_; }
  // Typed payloads decoded from this graph's payload tables, shared by its searches.
  TypedPayloadCache& typed_cache() { return typed_cache_; }
  // After the payload tables are replaced: nothing decoded from the old ones survives.
  void clear_typed_cache() { typed_cache_ = TypedPayloadCache(); }

 private:
  std::optional<PyParquetPayloads> parquet_;
  std::shared_ptr<Graph> graph_;
  TypedPayloadCache typed_cache_;
  ObjectGuard guard_;
};

void register_graph(nanobind::module_& m);

}  // namespace quorvin::python
