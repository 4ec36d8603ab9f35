/*
 * Turns a graph given as a node count and edge pairs into Arrow node and edge tables whose
 * external IDs follow one IdScheme. node_id and edge_id map a row number to an OwnedGraphId.
 * graph_tables calls them for every node row and for each edge's own row, source and destination.
 * id_array then packs each ID list into a UInt64 or Utf8 column, depending on the scheme. Because
 * node_id depends only on the scheme and the row, src and dest hold IDs from the node table
 * whenever each endpoint is below n.
 */
#include "test_util/graph_tables.h"

#include <stdexcept>

namespace quorvin::testing {

std::string scheme_name(IdScheme scheme) {
  switch (scheme) {
    case IdScheme::kDense: return "Dense";
    case IdScheme::kMappedU64: return "MappedU64";
    case IdScheme::kMappedText: return "MappedText";
  }
  // Reached only for a value outside the three enumerators; unlike node_id it returns a
  // placeholder instead of throwing.
  return "?";
}

OwnedGraphId node_id(IdScheme scheme, uint32_t i) {
  switch (scheme) {
    // The complement flips every bit after the multiply-add, so row 0 maps to ~12345 =
    // 18446744073709539270, just below the top of the u64 range.
    case IdScheme::kDense: return OwnedGraphId::Int(i);
    // An odd multiplier is a bijection on u64, so IDs stay distinct; they land all over
    // the range, including near its top.
    case IdScheme::kMappedU64: return OwnedGraphId::Int(~(uint64_t{i} * 0x9e3779b97f4a7c15ULL + 12345));
    case IdScheme::kMappedText: {
      // Row i takes suffix i % 4, so rows 0..3 give "n0", then "n1" with a double quote, "n2" with
      // a backslash and "n3" with a non-ASCII suffix, and the cycle repeats.
      static const char* const kSuffix[] = {"", "\"", "\\", "\xc3\xa9"};
      std::string text = "n";
      text += std::to_string(i);
      text += kSuffix[i % 4];
      return OwnedGraphId::Text(std::move(text));
    }
  }
  // For a value outside the enumerators there is no ID to return, so this throws rather than using
  // a placeholder.
  throw std::logic_error("unknown scheme");
}

OwnedGraphId edge_id(IdScheme scheme, uint32_t j) {
  switch (scheme) {
    case IdScheme::kDense: return OwnedGraphId::Int(j);
    // Edge j gets 1000000 + 7j, so edge 2 is 1000014; widening j to u64 first keeps the product
    // from wrapping at 32 bits.
    case IdScheme::kMappedU64: return OwnedGraphId::Int(1000000 + 7 * uint64_t{j});
    case IdScheme::kMappedText: {
      std::string text = "e";
      text += std::to_string(j);
      return OwnedGraphId::Text(std::move(text));
    }
  }
  throw std::logic_error("unknown scheme");
}

namespace {
// The text scheme becomes a Utf8 column built from text_value(), and the others a UInt64 column
// built from int_value().
ArrayPtr id_array(IdScheme scheme, const std::vector<OwnedGraphId>& ids) {
  if (scheme == IdScheme::kMappedText) {
    std::vector<std::optional<std::string>> v;
    for (const auto& id : ids) v.push_back(id.text_value());
    return strs(v);
  }
  std::vector<std::optional<uint64_t>> v;
  for (const auto& id : ids) v.push_back(id.int_value());
  return u64s(v);
}
}  // namespace

// Endpoints go through node_id, so under kDense the edge (2, 5) becomes src 2 and dest 5, matching
// node rows 2 and 5.
GraphTables graph_tables(IdScheme scheme, uint32_t n, const EdgeList& edges) {
  std::vector<OwnedGraphId> nodes, ids, src, dest;
  for (uint32_t i = 0; i < n; ++i) nodes.push_back(node_id(scheme, i));
  for (uint32_t j = 0; j < edges.size(); ++j) {
    ids.push_back(edge_id(scheme, j));
    src.push_back(node_id(scheme, edges[j].first));
    dest.push_back(node_id(scheme, edges[j].second));
  }
  return {batch({{"id", id_array(scheme, nodes)}}),
          batch({{"id", id_array(scheme, ids)}, {"src", id_array(scheme, src)}, {"dest", id_array(scheme, dest)}})};
}

}  // namespace quorvin::testing
