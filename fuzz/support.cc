/*
 * Builds a fixed graph for the fuzz targets from two small Arrow record batches parsed from JSON
 * text, runs short bounded searches over a graph, reads strings from the fuzzer's bytes and
 * manages a per-process scratch folder. `fixture_graph` and `scratch_dir` each keep their object
 * in a function-local static, so the graph is built and the folder created at the first call, and
 * later calls reuse them. The folder is removed when that static is destroyed at exit. Any failure
 * while building the fixture aborts, because its input is fixed.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <arrow/api.h>
#include <arrow/json/from_string.h>

#include "kernels/expression/expression_search.h"

namespace quorvin::fuzz {

namespace {

// The fixture is ours and fixed: failing to build it is a bug in this file, not a finding.
template <class T>
T must(arrow::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "fuzz fixture: %s\n", result.status().ToString().c_str());
    std::abort();
  }
  // Reached only after the `ok()` check, so `ValueOrDie` cannot fail here; moving out of the
  // result avoids copying the value.
  return std::move(result).ValueOrDie();
}

std::shared_ptr<arrow::Array> json_array(const std::shared_ptr<arrow::DataType>& type, const std::string& text) {
  // JSON `null` entries become null cells, which is how the fixture gets nulls at every nesting
  // level.
  return must(arrow::json::ArrayFromJSONString(type, text));
}

std::shared_ptr<Graph> build_fixture() {
  // Named once so the edge schema's `info` field and the `info` data array use the same struct
  // type.
  auto info_type = arrow::struct_({arrow::field("x", arrow::int64()), arrow::field("s", arrow::utf8())});
  // Five nodes with IDs a to e; the declared row count 5 must equal every column's length. Each
  // payload column mixes ordinary values with nulls, empty strings, empty lists and null struct
  // fields, so a kernel reading it meets each of these cases.
  auto nodes = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::utf8()), arrow::field("name", arrow::utf8()),
                     arrow::field("kind", arrow::utf8()), arrow::field("label", arrow::utf8()),
                     arrow::field("age", arrow::int64()), arrow::field("tags", arrow::list(arrow::utf8())),
                     arrow::field("flags", arrow::list(arrow::boolean())),
                     arrow::field("a", arrow::struct_({arrow::field("b", arrow::int64())}))}),
      5,
      {json_array(arrow::utf8(), R"(["a", "b", "c", "d", "e"])"),
       json_array(arrow::utf8(), R"(["ann", "bob", null, "dee", ""])"),
       json_array(arrow::utf8(), R"(["start", "mid", "mid", "target", null])"),
       json_array(arrow::utf8(), R"(["x", "y", "z", null, "w"])"),
       json_array(arrow::int64(), R"([1, -2, null, 9223372036854775807, 0])"),
       json_array(arrow::list(arrow::utf8()), R"([["p", "q"], [], null, ["p", null], ["r"]])"),
       json_array(arrow::list(arrow::boolean()), R"([[true], [false, null], [], null, [true, true]])"),
       json_array(arrow::struct_({arrow::field("b", arrow::int64())}),
                  R"([{"b": 1}, {"b": null}, null, {"b": -5}, {"b": 7}])")});
  // Seven edges whose `src` and `dest` both stay within a to d, so node e has no edges. The list
  // includes the self-loops e4 (c to c) and e6 (b to b), and two edges into d, from b and from c.
  // Columns `a` and `b` hold 1 to 7 in opposite orders.
  auto edges = arrow::RecordBatch::Make(
      arrow::schema({arrow::field("id", arrow::utf8()), arrow::field("src", arrow::utf8()),
                     arrow::field("dest", arrow::utf8()), arrow::field("w", arrow::int64()),
                     arrow::field("weight", arrow::float64()), arrow::field("active", arrow::boolean()),
                     arrow::field("blocked", arrow::boolean()), arrow::field("note", arrow::utf8()),
                     arrow::field("info", info_type), arrow::field("a", arrow::int64()),
                     arrow::field("b", arrow::int64())}),
      7,
      {json_array(arrow::utf8(), R"(["e0", "e1", "e2", "e3", "e4", "e5", "e6"])"),
       json_array(arrow::utf8(), R"(["a", "a", "b", "c", "c", "d", "b"])"),
       json_array(arrow::utf8(), R"(["b", "c", "d", "d", "c", "a", "b"])"),
       json_array(arrow::int64(), R"([1, 2, null, -4, 5, 6, 7])"),
       json_array(arrow::float64(), R"([0.5, 2.0, null, -1.5, 1e300, 3.0, 0.0])"),
       json_array(arrow::boolean(), R"([true, false, null, true, true, false, true])"),
       json_array(arrow::boolean(), R"([false, null, false, true, false, false, false])"),
       json_array(arrow::utf8(), R"(["n", null, "long note text here", "", "x", "y", "z"])"),
       json_array(info_type, R"([{"x": 1, "s": "s"}, null, {"x": null, "s": null}, {"x": 3, "s": "t"},
                                 {"x": 4, "s": ""}, {"x": 5, "s": "u"}, {"x": 6, "s": "v"}])"),
       json_array(arrow::int64(), R"([1, 2, 3, 4, 5, 6, 7])"),
       json_array(arrow::int64(), R"([7, 6, 5, 4, 3, 2, 1])")});
  // `from_tables` returns a result-like value; a failure is printed and aborts, as in `must`.
  auto graph = Graph::from_tables(nodes, edges);
  if (!graph) {
    std::fprintf(stderr, "fuzz fixture: %s\n", graph.error().to_string().c_str());
    std::abort();
  }
  return *graph;
}

}  // namespace

const Graph& fixture_graph() {
  // Initialised once, on the first call, and thread-safely as for any function-local static; the
  // shared pointer keeps the graph alive until static destruction.
  static const std::shared_ptr<Graph> graph = build_fixture();
  return *graph;
}

void short_searches(const Graph& graph, const dsl::DslKernel& kernel, const std::vector<OwnedGraphId>& starts) {
  // Two runs: the first is serial depth-first with up to two visits per node; the second is
  // parallel breadth-first with one visit per node and intermediate states. The depth limit of 4
  // and the 64-path cap keep both runs short. The result is discarded; the target only needs the
  // call to return.
  for (const bool parallel : {false, true}) {
    TraversalConfigBuilder config{kernel, {}};
    config.options.start_nodes = starts;
    config.options.max_depth = 4;
    config.options.max_paths = 64;
    config.options.max_visits_per_node = parallel ? 1 : 2;
    config.options.strategy = parallel ? Strategy::kBfs : Strategy::kDfs;
    config.options.parallel = parallel;
    config.options.intermediate_states = parallel;
    (void)search_expression(graph, std::move(config));
  }
}

std::string Choices::text(size_t max_len) {
  // Length lies in [0, max_len]: for max_len 20 it is one byte modulo 21. Past the end of the
  // input, every byte read is zero, so the string is padded with NUL characters.
  const size_t len = below(max_len + 1);
  std::string out;
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<char>(byte()));
  return out;
}

namespace {
// Naming the folder by process ID keeps fuzz processes running side by side from sharing or
// deleting each other's files.
struct ScratchDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quorvin-fuzz-" + std::to_string(::getpid()));
  // This overload of `create_directories` throws on failure.
  ScratchDir() { std::filesystem::create_directories(path); }
  ~ScratchDir() {
    // The error-code overload keeps removal failures from throwing out of a destructor that runs
    // at exit.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};
}  // namespace

const std::filesystem::path& scratch_dir() {
  // Constructed at the first call, which creates the folder, and destroyed at exit, which removes
  // it with all its contents.
  static const ScratchDir dir;
  return dir.path;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // `trunc` replaces any earlier content; `binary` writes the bytes without newline translation.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quorvin::fuzz
