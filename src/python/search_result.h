#pragma once

#include <memory>

#include <nanobind/nanobind.h>

#include "python/held_paths.h"
#include "traversal/search_result.h"
#include "traversal/search_stats.h"
#include "traversal/table/path_table.h"

namespace quorvin::python {

// The Python result classes: read-only records that own converted copies of the engine's
// records (IDs included), so a result outlives its graph. Getters build new Python
// objects on every access.
class PySearchPath {
 public:
  explicit PySearchPath(OwnedGraphPath path) : path_(std::move(path)) {}
  const OwnedGraphPath& path() const { return path_; }

 private:
  OwnedGraphPath path_;
};

class PySearchStats {
 public:
  explicit PySearchStats(const SearchStats& stats) : stats_(stats) {}
  const SearchStats& stats() const { return stats_; }

 private:
  SearchStats stats_;
};

class PySearchResult {
 public:
  PySearchResult(HeldPaths paths, const SearchStats& stats, PathColumns columns)
      : paths_(std::move(paths)), stats_(stats), columns_(columns) {}

  // From an engine result whose paths hold rows of `graph`, which the result keeps alive.
  static PySearchResult from_result(SearchResult<StateFields> result, PathColumns columns,
                                    std::shared_ptr<const void> graph);
  static PySearchResult from_owned_result(OwnedSearchResult result, PathColumns columns);

  const HeldPaths& paths() const { return paths_; }
  const SearchStats& stats() const { return stats_; }
  // Moves the held paths out, leaving none but the layout of their table.
  HeldPaths take_paths();
  // The held paths as one Arrow table; once they are taken, the empty table of their layout.
  Result<std::shared_ptr<arrow::Table>> table() const;

 private:
  HeldPaths paths_;
  SearchStats stats_;
  PathColumns columns_;
  // Learnt when the paths were taken.
  std::optional<Result<PathTable>> taken_layout_;
};

// A new Python `SearchResult` object owning `result`.
nanobind::object to_python(PySearchResult result);

void register_search_result(nanobind::module_& m);
void register_search_stats(nanobind::module_& m);
void register_search_path(nanobind::module_& m);

}  // namespace quorvin::python
