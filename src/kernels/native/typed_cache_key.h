#pragma once

#include <cstddef>
#include <typeindex>
#include <vector>

#include "graph/parquet_fields.h"

namespace quorvin {

// What a typed kernel's decoded payloads depend on: the columns it reads under their
// aliases and the record types it decodes them into. Kernels that agree on all four
// share their decoded records.
struct TypedCacheKey {
  std::vector<PayloadField> node_fields;
  std::vector<PayloadField> edge_fields;
  std::type_index node_type;
  std::type_index edge_type;

  bool operator==(const TypedCacheKey&) const = default;
};

struct TypedCacheKeyHash {
  size_t operator()(const TypedCacheKey& key) const noexcept;
};

}  // namespace quorvin
