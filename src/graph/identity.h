#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "columns/str_col.h"
#include "columns/u64_col.h"
#include "common/hash.h"
#include "graph/row_index.h"

namespace arrow {
class Array;
}

namespace quorvin {

// An ID column of UInt64 values, kept alive by its array. Null-free once validated.
struct U64Keys {
  using key_type = uint64_t;
  U64Col col;

  uint64_t key(size_t row) const { return col.key(static_cast<int64_t>(row)); }
  void prefetch(size_t row) const { col.prefetch(static_cast<int64_t>(row)); }
  void prefetch_data(size_t) const {}
  static uint64_t hash(uint64_t k) { return hash_u64(k); }
};

// An ID column of strings in any layout. The index and the ID list share the one copy
// Arrow already holds: nothing is copied per ID.
struct TextKeys {
  using key_type = std::string_view;
  StrCol col;

  std::string_view key(size_t row) const { return col.view(static_cast<int64_t>(row)); }
  void prefetch(size_t row) const { col.prefetch(static_cast<int64_t>(row)); }
  void prefetch_data(size_t row) const { col.prefetch_data(static_cast<int64_t>(row)); }
  static uint64_t hash(std::string_view k) { return hash_bytes(k); }
};

// Integer IDs that equal row numbers: no maps at all.
struct DenseIdentity {
  size_t node_count = 0;
  size_t edge_count = 0;
};

struct MappedU64Identity {
  // Absent when the node IDs equal their row numbers (only the edge IDs are not dense):
  // then a lookup is a bounds check.
  std::optional<RowIndex<U64Keys>> node_index;
  U64Keys nodes;
  U64Keys edges;
  size_t node_count = 0;

  std::optional<uint32_t> find(uint64_t id) const {
    if (!node_index) return id < node_count ? std::optional<uint32_t>(static_cast<uint32_t>(id)) : std::nullopt;
    return node_index->find(id);
  }
};

struct MappedTextIdentity {
  RowIndex<TextKeys> node_index;  // its keys are the node ID list
  TextKeys edges;

  const TextKeys& nodes() const { return node_index.keys(); }
};

using Identity = std::variant<DenseIdentity, MappedU64Identity, MappedTextIdentity>;

}  // namespace quorvin
