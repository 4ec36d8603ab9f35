#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "graph/graph_id.h"

namespace quorvin {

enum class Strategy { kDfs, kBfs };

// The options of one search, taken by value by every search entry point.
struct RunOptions {
  // Most edges on a result path; absent means no limit, 0 means no edge is explored.
  std::optional<size_t> max_depth;
  // Result paths after which the search ends; 0 yields nothing.
  std::optional<size_t> max_paths;
  // In order; duplicates each start a search tree of their own.
  std::vector<OwnedGraphId> start_nodes;
  // How often one node may occur on one path, start included; 1 means simple paths.
  size_t max_visits_per_node = 1;
  Strategy strategy = Strategy::kDfs;
  bool parallel = true;
  bool intermediate_states = false;
  bool progress = false;
};

// A cursor's normalised copy of the options; `parallel` and `progress` are consumed when
// the cursor is created.
struct RunConfig {
  std::optional<size_t> max_paths;
  std::vector<OwnedGraphId> start_nodes;
  size_t max_depth = std::numeric_limits<size_t>::max();
  size_t max_visits_per_node = 1;
  Strategy strategy = Strategy::kDfs;
  bool intermediate_states = false;

  static RunConfig from(RunOptions options) {
    RunConfig config;
    config.max_paths = options.max_paths;
    config.start_nodes = std::move(options.start_nodes);
    config.max_depth = options.max_depth.value_or(std::numeric_limits<size_t>::max());
    config.max_visits_per_node = options.max_visits_per_node;
    config.strategy = options.strategy;
    config.intermediate_states = options.intermediate_states;
    return config;
  }

  bool path_limit_reached(size_t stopped_paths) const {
    return max_paths && stopped_paths >= *max_paths;
  }
};

}  // namespace quorvin
