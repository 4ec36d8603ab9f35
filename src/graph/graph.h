#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graph/repo.h"

namespace quorvin {

struct ParquetPaths;

// What the integer shortest-path fast path found.
struct U64PathOutcome {
  enum class Kind { kPath, kNoPath, kNotApplicable };
  Kind kind = Kind::kNotApplicable;
  std::vector<uint64_t> path;
};

// The graph the rest of the system holds: one repository plus the classic algorithms.
// Every walk follows edges in their stored direction (weakly connected components
// excepted) and expands a node's edges in CSR order, so results are deterministic.
class Graph {
 public:
  explicit Graph(std::unique_ptr<Repo> repo) : repo_(std::move(repo)) {}

  static Result<std::shared_ptr<Graph>> from_tables(Repo::Batch nodes, Repo::Batch edges);
  // From a nodes file and an edges file: every column, or only the ID columns, leaving
  // payload tables without columns.
  static Result<std::shared_ptr<Graph>> from_parquet(const ParquetPaths& paths);
  static Result<std::shared_ptr<Graph>> from_parquet_topology(const ParquetPaths& paths);

  // Replaces both payload tables, keeping the topology. The caller must hold the only
  // handle to this graph: nothing else may be reading it.
  Status set_payloads(const Repo::Batch& nodes, const Repo::Batch& edges) { return repo_->set_payloads(nodes, edges); }

  const Repo& repo() const { return *repo_; }

  // Internal IDs in visiting order; `start` must be a node. Every walk stops with an
  // interrupted error when the calling thread's interrupt hook asks.
  Result<std::vector<uint32_t>> walk_breadth_first(uint32_t start, std::optional<size_t> max_depth) const;
  Result<std::vector<uint32_t>> walk_depth_first(uint32_t start, std::optional<size_t> max_depth) const;

  Result<std::vector<GraphId>> bfs(const OwnedGraphId& start, std::optional<size_t> max_depth) const;
  Result<std::vector<GraphId>> dfs(const OwnedGraphId& start, std::optional<size_t> max_depth) const;
  // Absent for string graphs and for integers that are not nodes.
  Result<std::optional<std::vector<uint64_t>>> bfs_u64(uint64_t start, std::optional<size_t> max_depth) const;
  Result<std::optional<std::vector<uint64_t>>> dfs_u64(uint64_t start, std::optional<size_t> max_depth) const;

  // The fewest-edges directed path, source and target included; absent when none.
  Result<std::optional<std::vector<GraphId>>> shortest_path(const OwnedGraphId& source,
                                                            const OwnedGraphId& target) const;
  Result<U64PathOutcome> shortest_path_u64(uint64_t source, uint64_t target) const;

  Result<std::vector<std::vector<GraphId>>> weakly_connected_components() const;
  // Absent for string graphs.
  Result<std::optional<std::vector<std::vector<uint64_t>>>> weakly_connected_components_u64() const;

  Result<std::vector<GraphId>> materialize_path(uint32_t source, uint32_t target,
                                                const std::vector<uint32_t>& parents) const;
  Result<std::vector<uint64_t>> materialize_path_u64(uint32_t source, uint32_t target,
                                                     const std::vector<uint32_t>& parents) const;
  Result<std::vector<uint64_t>> materialize_nodes_u64(const std::vector<uint32_t>& nodes) const;

 private:
  Result<uint32_t> resolve(const OwnedGraphId& id) const;
  Result<std::vector<GraphId>> to_external(const std::vector<uint32_t>& nodes) const;
  // Breadth-first parents from source until target is reached; false when it is not.
  Result<bool> search_parents(uint32_t source, uint32_t target, std::vector<uint32_t>& parents) const;
  template <class Emit>
  Status components(Emit&& emit) const;

  std::unique_ptr<Repo> repo_;
};

}  // namespace quorvin
