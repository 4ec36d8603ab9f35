#include "python/held_paths.h"

#include <cstring>
#include <utility>

#include "python/convert.h"
#include "python/ids.h"
#include "python/shared_scalars.h"
#include "python/state_dicts.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

// Building millions of containers would run the cyclic collector over and over, each run
// walking every container made so far. None of them can be part of a cycle while they
// are built, so the collector waits until the whole list is done.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable()) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  int was_enabled_;
};

PyObject* id_list(const IdList& ids, SharedScalars& shared) {
  return new_list(ids.size(), [&](size_t i) { return shared.id(ids[i]); });
}

PyObject* path_to_tuple(const GraphPath<StateFields>& path, SharedScalars& shared, StateDicts& states) {
  PyObject* tuple = PyTuple_New(4);
  if (tuple == nullptr) return nullptr;
  PyObject* items[4] = {id_list(path.nodes(), shared), nullptr, nullptr, nullptr};
  if (items[0] != nullptr) items[1] = id_list(path.edges(), shared);
  if (items[1] != nullptr) items[2] = states.dict(path.state);
  if (items[2] != nullptr) items[3] = states.list(path.intermediate_states);
  // The tuple takes over every item made so far; a slot left null is allowed when the
  // tuple is dropped.
  for (Py_ssize_t i = 0; i < 4; ++i) PyTuple_SET_ITEM(tuple, i, items[i]);
  if (items[3] == nullptr) {
    Py_DECREF(tuple);
    return nullptr;
  }
  return tuple;
}

// The IDs of an owned path as views: its node IDs, then its edge IDs.
PathIds views_of(const OwnedGraphPath& path) {
  std::vector<GraphId> views;
  views.reserve(path.nodes.size() + path.edges.size());
  for (const OwnedGraphId& id : path.nodes) views.push_back(id.view());
  for (const OwnedGraphId& id : path.edges) views.push_back(id.view());
  return PathIds::values(std::move(views), path.edges.size());
}

// 2^14 slots of 24 bytes leave most of a core's second-level cache to the objects being
// built. A larger table finds more IDs again, but each lookup then tends to miss the
// cache, which costs about what making the object anew does.
constexpr size_t kMostIdSlots = size_t{1} << 14;

template <class F>
void for_each_held_id(std::vector<GraphPath<StateFields>>& paths, F&& f) {
  for (GraphPath<StateFields>& path : paths) {
    for (GraphId& id : path.ids.values()) f(id);
  }
}

}  // namespace

HeldPaths HeldPaths::from_paths(std::vector<GraphPath<StateFields>> paths, std::shared_ptr<const void> graph) {
  HeldPaths held;
  held.paths_ = std::move(paths);
  held.graph_ = std::move(graph);
  return held;
}

HeldPaths HeldPaths::from_owned(std::vector<OwnedGraphPath> paths) {
  HeldPaths held;
  held.paths_.reserve(paths.size());
  for (OwnedGraphPath& path : paths) {
    held.paths_.push_back(
        GraphPath<StateFields>{views_of(path), std::move(path.state), std::move(path.intermediate_states)});
  }
  // The views still point into `paths`, which lives until the copies are made.
  held.own_text();
  return held;
}

void HeldPaths::own_text() {
  // The IDs of one graph are all of one kind, and integer IDs borrow nothing: a result of
  // long paths need not be read through once more to learn that.
  if (paths_.empty() || paths_.front().nodes().empty() || !paths_.front().nodes().front().is_text()) return;
  size_t bytes = 0;
  for_each_held_id(paths_, [&](const GraphId& id) {
    if (id.is_text()) bytes += id.text_value().size();
  });
  if (bytes == 0) return;
  text_ = std::make_unique<char[]>(bytes);
  char* out = text_.get();
  for_each_held_id(paths_, [&](GraphId& id) {
    if (!id.is_text()) return;
    const std::string_view text = id.text_value();
    std::memcpy(out, text.data(), text.size());
    id = GraphId::Text(std::string_view(out, text.size()));
    out += text.size();
  });
}

OwnedGraphPath HeldPaths::owned(size_t i) const {
  const GraphPath<StateFields>& path = paths_[i];
  OwnedGraphPath out;
  out.nodes.reserve(path.nodes().size());
  path.nodes().for_each([&](GraphId id) { out.nodes.push_back(id.into_owned()); });
  out.edges.reserve(path.edges().size());
  path.edges().for_each([&](GraphId id) { out.edges.push_back(id.into_owned()); });
  out.state = path.state;
  out.intermediate_states = path.intermediate_states;
  return out;
}

nb::object paths_to_tuples(HeldPaths held) {
  CollectorPause pause;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(held.paths_.size()));
  if (list == nullptr) throw nb::python_error();
  nb::object owner = nb::steal(list);
  size_t ids = 0;
  for (const GraphPath<StateFields>& path : held.paths_) ids += path.nodes().size() + path.edges().size();
  SharedScalars shared(ids, kMostIdSlots);
  StateDicts states(held.paths_.size());
  for (size_t i = 0; i < held.paths_.size(); ++i) {
    PyObject* tuple = path_to_tuple(held.paths_[i], shared, states);
    if (tuple == nullptr) throw nb::python_error();
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), tuple);
    held.paths_[i] = GraphPath<StateFields>{};
  }
  return owner;
}

}  // namespace quorvin::python
