#pragma once

// What the fuzz targets share: a fixed graph with payloads of many types, short searches
// that must end in a value (a result or an error), a reader of structured choices from the
// fuzzer's bytes, and a private scratch folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "kernels/expression/dsl_kernel.h"

namespace quorvin::fuzz {

// String IDs a..e; node columns name, kind, label (strings), age (int64), tags
// (list<string>), flags (list<bool>), a (struct<b: int64>); edge columns w (int64), weight
// (double), active, blocked (bool), note (string), info (struct<x: int64, s: string>), a, b.
const Graph& fixture_graph();

// Runs `kernel` from `starts` serially depth-first and in parallel breadth-first, a few
// edges deep, with intermediate states in the second run.
void short_searches(const Graph& graph, const dsl::DslKernel& kernel, const std::vector<OwnedGraphId>& starts);

// Reads choices from the input; past its end every read gives zeros.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // In [0, n); n must be at least 1.
  size_t below(size_t n) { return n <= 256 ? byte() % n : u64() % n; }
  bool flip() { return byte() & 1; }
  std::string text(size_t max_len);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A folder of this process's own under the system's temporary folder, created at the first
// call and removed at exit.
const std::filesystem::path& scratch_dir();

// Writes `bytes` to `path`, replacing it.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvin::fuzz
