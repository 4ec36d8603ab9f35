/*
 * Builds the one-line `__repr__` texts of the module's classes and attaches them after the classes
 * are registered. Shared helpers keep each line short: ID lists show three items, node chains show
 * the first three and last two nodes, payload schemas show six columns, and value reprs are cut at
 * 60 bytes. The Graph, Kernel, Traversal and SearchStream reprs take a shared borrow from the
 * object's guard first. So they raise on a foreign thread or during an exclusive borrow.
 */
#include "python/repr.h"

#include <arrow/record_batch.h>
#include <arrow/type.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/convert.h"
#include "python/graph.h"
#include "python/ids.h"
#include "python/kernel.h"
#include "python/search_result.h"
#include "python/stream.h"
#include "python/traversal.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

// How much of a long list, path or value one line shows.
constexpr size_t kShownItems = 3;
constexpr size_t kShownColumns = 6;
// A chain of more than five nodes (head plus tail) is shortened with a "... N more" marker.
constexpr size_t kChainHead = 3;
constexpr size_t kChainTail = 2;
constexpr size_t kLongestValue = 60;

// The counters of a result's line; a `SearchStats` line shows every counter.
constexpr std::string_view kResultCounters[] = {"evaluated_edges", "accepted_edges", "rejected_edges",
                                                "stopped_paths", "max_depth"};

// Calls Python's repr on the object and copies the UTF-8 result into a std::string.
std::string repr_of(nb::handle obj) { return nb::repr(obj).c_str(); }

// Cut on a character boundary: the text becomes a Python str, which must be valid UTF-8.
std::string shortened(std::string text) {
  if (text.size() <= kLongestValue) return text;
  // A 70-byte text is cut to 57 bytes plus "...", which makes 60. The loop steps back over UTF-8
  // continuation bytes (10xxxxxx) so the cut lands on the start of a character.
  size_t end = kLongestValue - 3;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + "...";
}

std::string plural(size_t count, std::string_view word) {
  // For example, a count of 1 gives "1 node" and a count of 0 gives "0 nodes".
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string optional_text(std::optional<size_t> value) { return value ? std::to_string(*value) : "None"; }

std::string flag_text(bool value) { return value ? "True" : "False"; }

// Makes the ID's Python object and uses its repr, so the text matches how Python prints that ID.
std::string id_text(const OwnedGraphId& id) {
  PyObject* obj = new_id(id.view());
  // A null from `new_id` has the Python error set, and that error is rethrown.
  if (obj == nullptr) throw nb::python_error();
  return repr_of(nb::steal(obj));
}

// ['a', 'b', 'c', ... 7 more]
std::string ids_text(const std::vector<OwnedGraphId>& ids) {
  const size_t shown = std::min(ids.size(), kShownItems);
  std::string text = "[";
  for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + id_text(ids[i]);
  // With 10 IDs, three are shown followed by ", ... 7 more".
  if (ids.size() > shown) text += ", ... " + std::to_string(ids.size() - shown) + " more";
  return text + "]";
}

std::string linked(const std::vector<OwnedGraphId>& nodes, size_t from, size_t to, std::string text) {
  // The separator is added only once the text is non-empty, so `linked` can start a fresh chain or
  // extend one.
  for (size_t i = from; i < to; ++i) text += (text.empty() ? "" : " -> ") + id_text(nodes[i]);
  return text;
}

// 'a' -> 'b' -> 'c' -> ... 5 more -> 'y' -> 'z'
std::string chain_text(const std::vector<OwnedGraphId>& nodes) {
  // With 10 nodes, nodes 0 to 2 are shown, then "... 5 more", then nodes 8 and 9.
  if (nodes.size() <= kChainHead + kChainTail) return linked(nodes, 0, nodes.size(), "");
  const std::string head = linked(nodes, 0, kChainHead, "");
  const std::string middle = "... " + std::to_string(nodes.size() - kChainHead - kChainTail) + " more";
  return linked(nodes, nodes.size() - kChainTail, nodes.size(), head + " -> " + middle);
}

// {rank: int64, w: double}, in Arrow's own type names.
std::string columns_text(const Repo::Batch& batch) {
  // A null batch means there is no payload, shown as "{}".
  if (!batch) return "{}";
  const arrow::FieldVector& fields = batch->schema()->fields();
  const size_t shown = std::min(fields.size(), kShownColumns);
  std::string text = "{";
  for (size_t i = 0; i < shown; ++i) {
    text += (i ? ", " : "") + fields[i]->name() + ": " + fields[i]->type()->ToString();
  }
  if (fields.size() > shown) text += ", ... " + std::to_string(fields.size() - shown) + " more";
  return text + "}";
}

template <class Keep>
std::string counters_text(const SearchStats& stats, Keep&& keep) {
  std::string text;
  // Walks every counter in `kSearchCounters`, reads each value through its pointer-to-member, and
  // keeps only the names `keep` accepts.
  for (const SearchCounter& counter : kSearchCounters) {
    if (!keep(counter.name)) continue;
    text += (text.empty() ? "" : ", ") + std::string(counter.name) + "=" + std::to_string(stats.*counter.member);
  }
  return text;
}

std::string graph_source(const PyGraph& graph) {
  const auto& parquet = graph.parquet_payloads();
  // A graph without Parquet payloads is reported as in memory.
  if (!parquet) return "in memory";
  return parquet->lazy ? "Parquet lazy" : "Parquet eager";
}

std::string graph_repr(const PyGraph& self) {
  // The borrow is held until the text is built.
  auto borrow = self.guard().shared("Graph");
  const Repo& repo = self.graph()->repo();
  return "<Graph " + plural(repo.node_count(), "node") + ", " + plural(repo.edge_count(), "edge") + ", " +
         (repo.id_kind() == IdKind::kInt ? "int" : "str") + " IDs, " + graph_source(self) + ", node payload " +
         columns_text(repo.node_payload()) + ", edge payload " + columns_text(repo.edge_payload()) + ">";
}

std::string kernel_repr(const PyKernel& self) {
  auto borrow = self.guard().shared("Kernel");
  const dsl::DslKernel& kernel = self.kernel();
  nb::list names;
  // Only the next-state names are listed; their expressions are not shown.
  for (const auto& [name, expr] : kernel.next_state) names.append(nb::str(name.data(), name.size()));
  return "<Kernel next_state=" + shortened(repr_of(names)) +
         ", initial_state=" + shortened(repr_of(state_to_py(kernel.initial_state))) + ">";
}

// The start nodes and strategy, then only the options that differ from their defaults.
std::string traversal_repr(const PyTraversal& self) {
  auto borrow = self.guard().shared("Traversal");
  const RunOptions& options = self.config().options;
  // A default-constructed RunOptions is the baseline. Each option after the strategy appears only
  // when it differs from it.
  const RunOptions defaults;
  std::string text = "<Traversal start_nodes=" + ids_text(options.start_nodes) +
                     ", strategy=" + (options.strategy == Strategy::kDfs ? "'dfs'" : "'bfs'");
  if (options.max_depth != defaults.max_depth) text += ", max_depth=" + optional_text(options.max_depth);
  if (options.max_paths != defaults.max_paths) text += ", max_paths=" + optional_text(options.max_paths);
  if (options.max_visits_per_node != defaults.max_visits_per_node) {
    text += ", max_visits_per_node=" + std::to_string(options.max_visits_per_node);
  }
  if (options.parallel != defaults.parallel) text += ", parallel=" + flag_text(options.parallel);
  if (options.intermediate_states != defaults.intermediate_states) {
    text += ", intermediate_states=" + flag_text(options.intermediate_states);
  }
  if (options.progress != defaults.progress) text += ", progress=" + flag_text(options.progress);
  return text + ">";
}

std::string result_repr(const PySearchResult& self) {
  // A result's line lists only the counters named in `kResultCounters`.
  const auto main_counter = [](std::string_view name) {
    return std::ranges::find(kResultCounters, name) != std::end(kResultCounters);
  };
  return "<SearchResult " + plural(self.paths().size(), "path") + ", " +
         counters_text(self.stats(), main_counter) + ">";
}

std::string path_repr(const PySearchPath& self) {
  const OwnedGraphPath& path = self.path();
  std::string text = "<SearchPath " + chain_text(path.nodes) + ", state=" + shortened(repr_of(state_to_py(path.state)));
  // The count of intermediate states appears only when they were recorded.
  if (path.intermediate_states) text += ", " + plural(path.intermediate_states->size(), "intermediate state");
  return text + ">";
}

std::string stats_repr(const PySearchStats& self) {
  return "<SearchStats " + counters_text(self.stats(), [](std::string_view) { return true; }) + ">";
}

std::string stream_repr(const PySearchStream& self) {
  auto borrow = self.guard().shared("SearchStream");
  return std::string("<SearchStream ") + (self.is_open() ? "open" : "closed") +
         ", batch_size=" + std::to_string(self.batch_size()) + ">";
}

template <class T, class... Extra>
void define_repr(std::string (*repr)(const T&), const Extra&... extra) {
  nb::handle type = nb::type<T>();
  // The function is built as a method in the type's scope. `setattr` installs it and replaces any
  // `__repr__` the type already had.
  nb::object method = nb::cpp_function(repr, nb::scope(type), nb::name("__repr__"), nb::is_method(), extra...);
  nb::setattr(type, "__repr__", method);
}

}  // namespace

void define_reprs() {
  define_repr(&graph_repr);
  define_repr(&kernel_repr);
  define_repr(&traversal_repr);
  // Reads the path count, which `_take_paths` changes under the same lock.
  define_repr(&result_repr, nb::lock_self());
  define_repr(&path_repr);
  define_repr(&stats_repr);
  define_repr(&stream_repr);
}

}  // namespace quorvin::python
