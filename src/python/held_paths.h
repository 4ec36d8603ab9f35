#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <nanobind/nanobind.h>

#include "traversal/search_result.h"

namespace quorvin::python {

// The result paths a Python result owns. The engine's records are kept as they are:
// integer IDs are plain values, and string IDs, which borrow the graph's storage, are
// pointed at one buffer holding a copy of every string ID of the paths. So the paths
// outlive the graph, and holding millions of short paths costs no allocation per path.
class HeldPaths {
 public:
  HeldPaths() = default;
  HeldPaths(HeldPaths&&) noexcept = default;
  HeldPaths& operator=(HeldPaths&&) noexcept = default;

  static HeldPaths from_paths(std::vector<GraphPath<StateFields>> paths);
  static HeldPaths from_owned(std::vector<OwnedGraphPath> paths);

  size_t size() const { return paths_.size(); }
  std::span<const GraphPath<StateFields>> records() const { return paths_; }
  const GraphPath<StateFields>& operator[](size_t i) const { return paths_[i]; }
  OwnedGraphPath owned(size_t i) const;

  // A new list with one (nodes, edges, state, intermediate states or None) tuple per
  // path, in order, releasing each record once it is converted.
  friend nanobind::object paths_to_tuples(HeldPaths held);

 private:
  // Moves every string ID into `text_`, a buffer that never moves once made.
  void own_text();

  std::vector<GraphPath<StateFields>> paths_;
  std::unique_ptr<char[]> text_;
};

nanobind::object paths_to_tuples(HeldPaths held);

}  // namespace quorvin::python
