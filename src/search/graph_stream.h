#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.h"
#include "graph/graph.h"
#include "search/graph_search_adapter.h"
#include "traversal/engine/graph_cursor.h"
#include "traversal/stream/native_batch_stream.h"

namespace quorvin {

// The stream of a compiled kernel K over the in-memory graph. States are encoded by `E`
// (State -> Result<StateFields>) while each path is materialised, so the first state that
// does not encode fails its batch. Holds the graph until closed: its IDs are copied out
// of the graph's storage before a batch leaves.
template <class K, class E>
class Stream {
 public:
  using Adapter = GraphSearchAdapter<K, std::reference_wrapper<const E>>;
  using Cursor = GraphCursor<Adapter>;

  Stream(Cursor cursor, std::shared_ptr<const Graph> graph, K kernel, std::shared_ptr<const E> encoder)
      : cursor_(std::move(cursor)),
        kernel_(std::move(kernel)),
        encoder_(std::move(encoder)),
        graph_(std::move(graph)) {}

  Result<std::optional<OwnedBatch>> next_batch(size_t n) {
    if (!graph_) return std::nullopt;
    // Built per batch: it only borrows what the stream owns.
    const Adapter adapter(*graph_, *kernel_, std::cref(*encoder_));
    QV_ASSIGN_OR_RETURN(auto batch, cursor_.next_batch(adapter, n));
    if (!batch) return std::nullopt;
    OwnedBatch owned;
    owned.reserve(batch->size());
    for (auto& path : *batch) owned.push_back(to_owned(std::move(path)));
    return owned;
  }

  SearchStats stats() const { return cursor_.stats(); }

  // Ends progress output with the cursor and lets go of kernel, encoder and graph.
  void close() {
    cursor_.close();
    kernel_.reset();
    encoder_.reset();
    graph_.reset();
  }

 private:
  Cursor cursor_;
  std::optional<K> kernel_;
  std::shared_ptr<const E> encoder_;
  std::shared_ptr<const Graph> graph_;
};

}  // namespace quorvin
