/*
 * Binds the engine graph as the Python class Graph. The class covers construction from Arrow
 * tables or Parquet files, traversals, shortest paths, degree lists, weak components and payload
 * replacement. Each method takes a shared or exclusive borrow from the object's guard and converts
 * its Python arguments before touching the graph. Engine work runs inside an InterruptibleCall, so
 * Ctrl-C can stop it. Integer IDs first try a u64 path and fall back to the general ID path when
 * that path gives no answer. Engine errors are raised through value_or_raise.
 */
#include "python/graph.h"

#include <nanobind/stl/optional.h>

#include <string>

#include "common/quoted.h"
#include "python/arrow_table.h"
#include "python/errors.h"
#include "python/graph_search.h"
#include "python/graph_search_kernel.h"
#include "python/ids.h"
#include "python/interrupt.h"

namespace nb = nanobind;

namespace quorvin::python {

PyGraph::~PyGraph() {
  // Freeing the graph is allowed only on the thread that created it.
  if (guard_.on_owner_thread()) return;
  // Released on a foreign thread: leak the graph rather than free it here, and say so.
  new std::shared_ptr<Graph>(std::move(graph_));
  PyErr_SetString(PyExc_RuntimeError,
                  "Graph is bound to the thread that created it and was released on another thread; it is leaked");
  // A destructor can't raise, so the error is reported as unraisable and then cleared.
  PyErr_WriteUnraisable(nullptr);
}

namespace {

const char* const kTypeName = "Graph";

template <class Walk, class WalkU64>
nb::object walk(const PyGraph& self, nb::handle start, nb::handle max_depth, Walk&& walk_ids, WalkU64&& walk_u64) {
  // The borrow lives until the function returns, covering both the conversion of results and any
  // fallback.
  auto borrow = self.guard().shared(kTypeName);
  const OwnedGraphId id = id_from_python(start, "start");
  const auto depth = depth_from_python(max_depth, "max_depth");
  const Graph& g = *self.graph();
  // Arguments are converted before this point, so a bad argument raises before interruptible work
  // begins.
  InterruptibleCall interruptible;
  if (id.is_int()) {
    // An empty optional from the u64 walk means it gave no answer, so control falls through to the
    // general walk. For example, start=3 first tries walk_u64(g, 3, depth).
    if (auto ids = value_or_raise(walk_u64(g, id.int_value(), depth))) return ids_to_python(*ids);
  }
  return ids_to_python(value_or_raise(walk_ids(g, id, depth)));
}

nb::object bfs(const PyGraph& self, nb::handle start, nb::handle max_depth) {
  return walk(
      self, start, max_depth, [](const Graph& g, const OwnedGraphId& id, auto d) { return g.bfs(id, d); },
      [](const Graph& g, uint64_t id, auto d) { return g.bfs_u64(id, d); });
}

nb::object dfs(const PyGraph& self, nb::handle start, nb::handle max_depth) {
  return walk(
      self, start, max_depth, [](const Graph& g, const OwnedGraphId& id, auto d) { return g.dfs(id, d); },
      [](const Graph& g, uint64_t id, auto d) { return g.dfs_u64(id, d); });
}

// Passing None as max_depth makes reachable_nodes a BFS with no depth limit.
nb::object reachable_nodes(const PyGraph& self, nb::handle start) { return bfs(self, start, nb::none()); }

nb::object shortest_path(const PyGraph& self, nb::handle source, nb::handle target) {
  auto borrow = self.guard().shared(kTypeName);
  const OwnedGraphId from = id_from_python(source, "source");
  const OwnedGraphId to = id_from_python(target, "target");
  const Graph& g = *self.graph();
  InterruptibleCall interruptible;
  // Mixed or string IDs skip straight to the general search.
  if (from.is_int() && to.is_int()) {
    const U64PathOutcome fast = value_or_raise(g.shortest_path_u64(from.int_value(), to.int_value()));
    if (fast.kind == U64PathOutcome::Kind::kPath) return ids_to_python(fast.path);
    // Any outcome other than kPath or kNoPath falls through to the general search.
    if (fast.kind == U64PathOutcome::Kind::kNoPath) return nb::none();
  }
  auto path = value_or_raise(g.shortest_path(from, to));
  if (!path) return nb::none();
  return ids_to_python(*path);
}

template <class Components>
nb::object components_to_python(const Components& components) {
  // Each component list is released so that its reference passes to the outer list.
  return build_list(components.size(), [&](size_t i) { return ids_to_python(components[i]).release().ptr(); });
}

nb::object weakly_connected_components(const PyGraph& self) {
  auto borrow = self.guard().shared(kTypeName);
  const Graph& g = *self.graph();
  InterruptibleCall interruptible;
  // An empty optional from the u64 form falls back to components over general IDs.
  if (auto ints = value_or_raise(g.weakly_connected_components_u64())) return components_to_python(*ints);
  return components_to_python(value_or_raise(g.weakly_connected_components()));
}

void construct(PyGraph* self, nb::handle nodes, nb::handle edges) {
  // Nodes are imported before edges, so errors in the nodes table are reported first.
  auto node_batch = import_single_batch(nodes, "nodes");
  auto edge_batch = import_single_batch(edges, "edges");
  auto graph = value_or_raise(Graph::from_tables(std::move(node_batch), std::move(edge_batch)));
  // Placement new runs only after both imports and the graph build succeed, so a raise leaves
  // `self` unconstructed.
  new (self) PyGraph(std::move(graph));
}

// A file-system path as `os.fspath` takes it (str, bytes or path-like), as UTF-8 text.
std::string path_from_python(nb::handle value, const char* name) {
  PyObject* obj = value.ptr();
  // The explicit check gives an argument-named TypeError before os.fspath has a chance to raise
  // its own.
  if (!PyUnicode_Check(obj) && !PyBytes_Check(obj) && !nb::hasattr(value, "__fspath__")) {
    const std::string message =
        "expected str, bytes or os.PathLike object, not " + std::string(nb::type_name(value.type()).c_str());
    raise_argument_type_error(name, message.c_str());
  }
  nb::object path = nb::steal(PyOS_FSPath(obj));
  if (!path.is_valid()) throw nb::python_error();
  if (PyBytes_Check(path.ptr())) {
    // Bytes are decoded with the filesystem encoding. The UTF-8 read below throws the encoding
    // error for text that UTF-8 can't hold.
    path = nb::steal(PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path.ptr()), PyBytes_GET_SIZE(path.ptr())));
    if (!path.is_valid()) throw nb::python_error();
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(path.ptr(), &size);
  if (!data) throw nb::python_error();
  std::string text(data, static_cast<size_t>(size));
  // As the operating system's own path functions: no file name holds a NUL.
  if (text.find('\0') != std::string::npos) {
    // The message follows the "argument '{name}': ..." format but is raised as ValueError.
    throw nb::value_error((std::string("argument '") + name + "': embedded null byte").c_str());
  }
  return text;
}

// True for "lazy", false for "eager".
bool lazy_from_python(nb::handle value) {
  if (!PyUnicode_Check(value.ptr())) {
    const std::string message = "expected str, not " + std::string(nb::type_name(value.type()).c_str());
    // The argument name is fixed because "payloads" is this function's only caller's argument.
    raise_argument_type_error("payloads", message.c_str());
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (!data) throw nb::python_error();
  const std::string_view mode(data, static_cast<size_t>(size));
  if (mode == "lazy") return true;
  if (mode == "eager") return false;
  const std::string message = "payloads must be 'eager' or 'lazy', got " + quoted(mode);
  throw nb::value_error(message.c_str());
}

// A class method; `Graph` is final, so the instance is always a `Graph`.
nb::object from_parquet(nb::handle /*cls*/, nb::handle nodes, nb::handle edges, nb::handle payloads) {
  ParquetPaths paths{path_from_python(nodes, "nodes"), path_from_python(edges, "edges")};
  const bool lazy = lazy_from_python(payloads);
  // Lazy mode loads only the topology from Parquet; eager mode loads the payloads too.
  auto graph = value_or_raise(lazy ? Graph::from_parquet_topology(paths) : Graph::from_parquet(paths));
  // A classmethod has no constructed self, so the instance is allocated, built in place and then
  // marked ready for Python use.
  nb::object self = nb::inst_alloc(nb::type<PyGraph>());
  // The instance keeps the paths and the lazy flag alongside the graph.
  new (nb::inst_ptr<PyGraph>(self)) PyGraph(std::move(graph), PyParquetPayloads{std::move(paths), lazy});
  nb::inst_mark_ready(self);
  return self;
}

// Docstring for set_payloads, attached at registration.
const char* const kSetPayloadsDoc =
    "Replaces the payload tables in place, reusing the existing topology.\n\n"
    "Used by lazy graphs to have column-projected payload batches before a search.\n"
    "This is only used for optimizations, for example in cases where nodes/edges contain many columns\n"
    "and we want to lazily pull their payloads to reduce memory strain.\n"
    "Each table must have one row per node/edge in internal-ID order.";

void set_payloads(PyGraph& self, nb::handle nodes, nb::handle edges) {
  // The exclusive borrow keeps any other guarded method from using the graph during the
  // replacement.
  auto borrow = self.guard().exclusive(kTypeName);
  auto node_batch = import_single_batch(nodes, "nodes");
  auto edge_batch = import_single_batch(edges, "edges");
  // Another handle to the graph means someone may still be reading its payloads.
  if (self.graph().use_count() > 1) {
    // The check runs after both imports, so argument errors are raised first.
    raise_python(PyExc_RuntimeError, "cannot replace payloads while a search stream is open");
  }
  value_or_raise(self.graph()->set_payloads(node_batch, edge_batch));
  // Reached only after set_payloads succeeds; a failed replacement raises before it and leaves the
  // cache untouched.
  self.clear_typed_cache();
}

template <auto Degrees>
nb::object degree_list(const PyGraph& self) {
  auto borrow = self.guard().shared(kTypeName);
  // `Degrees` is a pointer to a Repo member function. For example, out_degrees calls
  // repo().out_degrees() and converts the result.
  return ids_to_python((self.graph()->repo().*Degrees)());
}

}  // namespace

void register_graph(nb::module_& m) {
  nb::class_<PyGraph> graph(m, "Graph", nb::is_final(), "Graph(nodes, edges)\n--\n\n");
  // Passing None through lets import_single_batch raise its own argument-named TypeError rather
  // than nanobind's.
  graph.def("__init__", &construct, nb::arg("nodes").none(), nb::arg("edges").none());
  nb::object parquet = nb::cpp_function(&from_parquet, nb::scope(graph), nb::name("from_parquet"), nb::arg("cls"),
                                        nb::arg("nodes").none(), nb::arg("edges").none(),
                                        nb::arg("payloads").none() = nb::str("eager"),
                                        nb::sig("def from_parquet($cls, nodes, edges, payloads=\"eager\")"));
  // Wrapping the function with PyClassMethod_New makes Graph.from_parquet receive the class as its
  // first argument.
  graph.attr("from_parquet") = nb::steal(PyClassMethod_New(parquet.ptr()));
  // Registers the search methods defined alongside the graph search code.
  graph.def(GraphSearchMethod());
  graph.def(GraphSearchKernelMethods());
  graph.def("bfs", &bfs, nb::arg("start").none(), nb::arg("max_depth").none() = nb::none(),
           nb::sig("def bfs($self, start, max_depth=None)"))
      .def("dfs", &dfs, nb::arg("start").none(), nb::arg("max_depth").none() = nb::none(),
           nb::sig("def dfs($self, start, max_depth=None)"))
      .def("reachable_nodes", &reachable_nodes, nb::arg("start").none(), nb::sig("def reachable_nodes($self, start)"))
      .def("shortest_path", &shortest_path, nb::arg("source").none(), nb::arg("target").none(),
           nb::sig("def shortest_path($self, source, target)"))
      .def("out_degrees", &degree_list<&Repo::out_degrees>, nb::sig("def out_degrees($self)"))
      .def("in_degrees", &degree_list<&Repo::in_degrees>, nb::sig("def in_degrees($self)"))
      .def("degrees", &degree_list<&Repo::degrees>, nb::sig("def degrees($self)"))
      .def("weakly_connected_components", &weakly_connected_components,
           nb::sig("def weakly_connected_components($self)"))
      .def_prop_ro("node_count",
                   [](const PyGraph& self) {
                     // The shared borrow is held even for these simple counts, as it is for every
                     // read of the graph.
                     auto borrow = self.guard().shared(kTypeName);
                     return self.graph()->repo().node_count();
                   })
      .def_prop_ro("edge_count",
                   [](const PyGraph& self) {
                     auto borrow = self.guard().shared(kTypeName);
                     return self.graph()->repo().edge_count();
                   })
      .def("set_payloads", &set_payloads, nb::arg("nodes").none(), nb::arg("edges").none(),
           nb::sig("def set_payloads($self, nodes, edges)"), kSetPayloadsDoc);
}

}  // namespace quorvin::python
