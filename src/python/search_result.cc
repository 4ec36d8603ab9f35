/*
 * Registers the result classes SearchResult, SearchStats and SearchPath. A SearchResult holds its
 * paths together with stats and column settings. `paths` copies every held path into a new
 * SearchPath. `_take_paths` moves the held paths out as tuples and first records the table layout,
 * so `to_arrow` still gets the columns afterwards. Property getters convert to new Python objects
 * on each access.
 */
#include "python/search_result.h"

#include <utility>
#include <vector>

#include "python/convert.h"
#include "python/result_table.h"
#include "python/state_dicts.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

const char* const kTakePathsDoc = "Consume the binding representation once at the high-level Python boundary.";

// Wraps a new reference. A null means a Python error is set, and that error is rethrown as a C++
// exception.
nb::object checked(PyObject* obj) {
  if (obj == nullptr) throw nb::python_error();
  return nb::steal(obj);
}

nb::object paths_to_objects(const HeldPaths& held) {
  // Copied out before any Python object is made: making one may run a finalizer that
  // takes this result's paths away on another thread.
  std::vector<OwnedGraphPath> copies;
  copies.reserve(held.size());
  for (size_t i = 0; i < held.size(); ++i) copies.push_back(held.owned(i));
  // `PyList_SET_ITEM` steals the reference that `release` hands over, filling each preallocated
  // slot.
  nb::object list = checked(PyList_New(static_cast<Py_ssize_t>(copies.size())));
  for (size_t i = 0; i < copies.size(); ++i) {
    // `rv_policy::move` moves the temporary path into a new Python-owned instance.
    nb::object path = nb::cast(PySearchPath(std::move(copies[i])), nb::rv_policy::move);
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), path.release().ptr());
  }
  return list;
}

nb::object intermediate_states(const PySearchPath& self) {
  const auto& states = self.path().intermediate_states;
  // Sized for the recorded states, or zero when none were recorded.
  StateDicts dicts(states ? states->size() : 0);
  return checked(dicts.list(states));
}

}  // namespace

PySearchResult PySearchResult::from_result(SearchResult<StateFields> result, PathColumns columns,
                                           std::shared_ptr<const void> graph) {
  // The graph handle travels with the paths, so the graph rows they refer to stay valid.
  return PySearchResult(HeldPaths::from_paths(std::move(result.paths), std::move(graph)), result.stats, columns);
}

PySearchResult PySearchResult::from_owned_result(OwnedSearchResult result, PathColumns columns) {
  return PySearchResult(HeldPaths::from_owned(std::move(result.paths)), result.stats, columns);
}

HeldPaths PySearchResult::take_paths() {
  // The layout is inferred only on the first take, from the paths being taken. Later takes find
  // empty paths and keep that first layout, even when it is an error.
  if (!taken_layout_) taken_layout_ = PathTable::infer(paths_.records(), columns_);
  // Leaves an empty HeldPaths behind.
  return std::exchange(paths_, HeldPaths{});
}

Result<std::shared_ptr<arrow::Table>> PySearchResult::table() const {
  if (taken_layout_) {
    // A layout error found at take time is returned on every later call.
    if (!*taken_layout_) return std::unexpected(taken_layout_->error());
    // Building with no records gives an empty table that still has the layout's columns.
    return (*taken_layout_)->build({});
  }
  // While the paths are held, the layout is inferred again from them on each call and then filled
  // with their rows.
  QV_ASSIGN_OR_RETURN(const PathTable layout, PathTable::infer(paths_.records(), columns_));
  return layout.build(paths_.records());
}

nb::object to_python(PySearchResult result) { return nb::cast(std::move(result), nb::rv_policy::move); }

void register_search_result(nb::module_& m) {
  // `_take_paths` changes the result; without an interpreter lock the two path members
  // lock the object against each other.
  nb::class_<PySearchResult> cls(m, "SearchResult", nb::is_final());
  // `paths` and `_take_paths` both lock the object, so a read never sees paths half taken.
  cls.def_prop_ro(
          "paths", [](const PySearchResult& self) { return paths_to_objects(self.paths()); }, nb::lock_self())
      .def_prop_ro("stats", [](const PySearchResult& self) { return PySearchStats(self.stats()); })
      .def(
          "_take_paths", [](PySearchResult& self) { return paths_to_tuples(self.take_paths()); },
          nb::sig("def _take_paths($self)"), nb::lock_self(), kTakePathsDoc);
  define_result_table(cls);
}

void register_search_stats(nb::module_& m) {
  nb::class_<PySearchStats> cls(m, "SearchStats", nb::is_final());
  // One read-only int per counter, in the record's order, and their names as `_fields`.
  nb::list names;
  for (const SearchCounter& counter : kSearchCounters) {
    // The names are string literals, so data() is null-terminated and lives forever.
    const auto member = counter.member;
    // Captures the pointer-to-member by value, so each property reads its own counter.
    cls.def_prop_ro(counter.name.data(), [member](const PySearchStats& self) { return self.stats().*member; });
    names.append(nb::str(counter.name.data(), counter.name.size()));
  }
  // `_fields` lists the counter names in `kSearchCounters` order.
  cls.attr("_fields") = nb::tuple(names);
}

void register_search_path(nb::module_& m) {
  nb::class_<PySearchPath>(m, "SearchPath", nb::is_final())
      .def_prop_ro("nodes", [](const PySearchPath& self) { return owned_ids_to_py(self.path().nodes); })
      .def_prop_ro("edges", [](const PySearchPath& self) { return owned_ids_to_py(self.path().edges); })
      .def_prop_ro("state", [](const PySearchPath& self) { return state_to_py(self.path().state); })
      .def_prop_ro("intermediate_states", &intermediate_states);
}

}  // namespace quorvin::python
