#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "graph/graph_id.h"
#include "graph/identity.h"

namespace quorvin {

// How the rows of one table (nodes or edges) read as external IDs.
class RowIds {
 public:
  // Integer IDs that equal their rows.
  RowIds() = default;
  explicit RowIds(const U64Keys& keys) : kind_(Kind::kU64), u64_(&keys) {}
  explicit RowIds(const TextKeys& keys) : kind_(Kind::kText), text_(&keys) {}

  // `row` is below the table's row count.
  GraphId operator()(uint32_t row) const {
    switch (kind_) {
      case Kind::kRow: return GraphId::Int(row);
      case Kind::kU64: return GraphId::Int(u64_->key(row));
      case Kind::kText: break;
    }
    return GraphId::Text(text_->key(row));
  }

  // f(GraphId) for every row in order, the kind chosen once for all of them.
  template <class F>
  void for_each(std::span<const uint32_t> rows, F&& f) const {
    switch (kind_) {
      case Kind::kRow:
        for (const uint32_t row : rows) f(GraphId::Int(row));
        return;
      case Kind::kU64:
        for (const uint32_t row : rows) f(GraphId::Int(u64_->key(row)));
        return;
      case Kind::kText:
        for (const uint32_t row : rows) f(GraphId::Text(text_->key(row)));
        return;
    }
  }

 private:
  enum class Kind : uint8_t { kRow, kU64, kText };
  Kind kind_ = Kind::kRow;
  const U64Keys* u64_ = nullptr;
  const TextKeys* text_ = nullptr;
};

// How a graph's node and edge rows read as external IDs; it lives as long as the graph.
struct GraphRowIds {
  RowIds nodes;
  RowIds edges;
};

// A read-only list of external IDs: rows read through their RowIds, or IDs held as they are.
class IdList {
 public:
  IdList() = default;
  IdList(const RowIds& ids, std::span<const uint32_t> rows) : ids_(&ids), rows_(rows.data()), size_(rows.size()) {}
  explicit IdList(std::span<const GraphId> values) : values_(values.data()), size_(values.size()) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  GraphId operator[](size_t i) const { return ids_ != nullptr ? (*ids_)(rows_[i]) : values_[i]; }
  GraphId front() const { return (*this)[0]; }
  GraphId back() const { return (*this)[size_ - 1]; }

  template <class F>
  void for_each(F&& f) const {
    if (ids_ != nullptr) return ids_->for_each({rows_, size_}, f);
    for (size_t i = 0; i < size_; ++i) f(values_[i]);
  }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = GraphId;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = GraphId;

    iterator() = default;
    iterator(const IdList* list, size_t at) : list_(list), at_(at) {}
    GraphId operator*() const { return (*list_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) { return {list_, at_++}; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const IdList* list_ = nullptr;
    size_t at_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size_}; }

 private:
  const RowIds* ids_ = nullptr;  // none: the IDs are `values_`
  const uint32_t* rows_ = nullptr;
  const GraphId* values_ = nullptr;
  size_t size_ = 0;
};

// The node and edge IDs of one result path. A path found in an in-memory graph keeps the
// graph's rows, 4 bytes per ID in one allocation, and reads them as IDs through the graph:
// like a text GraphId, it must not outlive its graph. Paths from elsewhere hold GraphIds.
class PathIds {
 public:
  PathIds() = default;
  PathIds(PathIds&&) noexcept = default;
  PathIds& operator=(PathIds&&) noexcept = default;
  PathIds(const PathIds& other)
      : graph_(other.graph_), values_(other.values_), edges_(other.edges_), has_nodes_(other.has_nodes_) {
    if (other.rows_ == nullptr) return;
    rows_ = std::make_unique_for_overwrite<uint32_t[]>(2 * edges_ + 1);
    std::copy_n(other.rows_.get(), 2 * edges_ + 1, rows_.get());
  }
  PathIds& operator=(const PathIds& other) {
    if (this != &other) *this = PathIds(other);
    return *this;
  }

  // Room for the rows of a path of `edges` edges, written through node_rows() and edge_rows().
  static PathIds rows(const GraphRowIds& graph, size_t edges) {
    PathIds ids;
    ids.graph_ = &graph;
    ids.rows_ = std::make_unique_for_overwrite<uint32_t[]>(2 * edges + 1);
    ids.edges_ = edges;
    ids.has_nodes_ = true;
    return ids;
  }
  // `ids` holds the path's edges + 1 node IDs, then its edge IDs.
  static PathIds values(std::vector<GraphId> ids, size_t edges) {
    PathIds out;
    out.values_ = std::move(ids);
    out.edges_ = edges;
    out.has_nodes_ = true;
    return out;
  }

  IdList nodes() const {
    if (graph_ != nullptr) return {graph_->nodes, {rows_.get(), node_count()}};
    return IdList(std::span<const GraphId>(values_.data(), node_count()));
  }
  IdList edges() const {
    if (graph_ != nullptr) return {graph_->edges, {rows_.get() + node_count(), edges_}};
    return IdList(std::span<const GraphId>(values_.data() + node_count(), edges_));
  }

  std::span<uint32_t> node_rows() { return {rows_.get(), node_count()}; }
  std::span<uint32_t> edge_rows() { return {rows_.get() + node_count(), edges_}; }
  // The IDs a path holds as they are (none for a path of rows), for moving their text.
  std::span<GraphId> values() { return values_; }

 private:
  size_t node_count() const { return has_nodes_ ? edges_ + 1 : 0; }

  const GraphRowIds* graph_ = nullptr;  // none: the IDs are `values_`
  std::unique_ptr<uint32_t[]> rows_;    // nodes, then edges
  std::vector<GraphId> values_;         // nodes, then edges
  size_t edges_ = 0;
  bool has_nodes_ = false;
};

}  // namespace quorvin
