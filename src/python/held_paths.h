#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <nanobind/nanobind.h>

#include "traversal/search_result.h"

namespace quorvin::python {

// The result paths a Python result owns, kept as the engine's records. Paths of graph
// rows keep their graph alive, since they read their IDs through it. Paths made from
// owned records point their string IDs at one buffer holding a copy of every string ID
// of the paths. Either way the paths outlive the Python graph, and holding millions of
// short paths costs no allocation per path beyond the record's own.
class HeldPaths {
 public:
  HeldPaths() = default;
  HeldPaths(HeldPaths&&) noexcept = default;
  HeldPaths& operator=(HeldPaths&&) noexcept = default;

  // `graph` is the graph whose rows the paths hold; they borrow nothing else.
  static HeldPaths from_paths(std::vector<GraphPath<StateFields>> paths, std::shared_ptr<const void> graph);
  static HeldPaths from_owned(std::vector<OwnedGraphPath> paths);

  size_t size() const { return paths_.size(); }
  std::span<const GraphPath<StateFields>> records() const { return paths_; }
  const GraphPath<StateFields>& operator[](size_t i) const { return paths_[i]; }
  OwnedGraphPath owned(size_t i) const;

  // A new list with one (nodes, edges, state, intermediate states or None) tuple per
  // path, in order, releasing each record once it is converted.
  friend nanobind::object paths_to_tuples(HeldPaths held);

 private:
  // Moves every string ID held as a value into `text_`, a buffer that never moves once made.
  void own_text();

  std::vector<GraphPath<StateFields>> paths_;
  std::shared_ptr<const void> graph_;
  std::unique_ptr<char[]> text_;
};

nanobind::object paths_to_tuples(HeldPaths held);

}  // namespace quorvin::python
