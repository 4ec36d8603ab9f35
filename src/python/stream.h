#pragma once

#include <cstddef>

#include <nanobind/nanobind.h>

#include "python/object_guard.h"
#include "traversal/search_stats.h"
#include "traversal/stream/native_batch_stream.h"

namespace quorvin::python {

// The Python class `SearchStream`: a native-kernel search consumed batch by batch, as an
// iterator and a context manager. Each batch is pulled with the interpreter lock
// released; every Python object is made after it is taken back. Closing (or dropping the
// object) releases the search and with it the graph.
class PySearchStream {
 public:
  PySearchStream(NativeBatchStreamPtr stream, size_t batch_size)
      : stream_(std::move(stream)), batch_size_(batch_size) {}

  // The next batch as a list, or nothing once the stream is closed or exhausted. Raises
  // a failing batch as RuntimeError and a failing conversion or factory as it is; both
  // close the stream.
  nanobind::object next();
  // Idempotent: drops the path factory, keeps the final counters, releases the search.
  void close();
  const SearchStats& stats() const { return last_; }
  bool is_open() const { return stream_ != nullptr; }
  size_t batch_size() const { return batch_size_; }
  void set_path_factory(nanobind::object factory) { factory_ = std::move(factory); }

  const ObjectGuard& guard() const { return guard_; }
  // For the cyclic collector: a factory may refer back to this stream.
  const nanobind::object& path_factory() const { return factory_; }

 private:
  nanobind::object convert(OwnedBatch batch);

  NativeBatchStreamPtr stream_;
  size_t batch_size_;
  SearchStats last_;
  nanobind::object factory_;
  ObjectGuard guard_;
};

void register_search_stream(nanobind::module_& m);

}  // namespace quorvin::python
