/*
 * Builds a Repo from a nodes batch and an edges batch. It checks the ID column types, splits the
 * remaining columns off as payload, maps external node and edge IDs to u32 row numbers, and builds
 * the outgoing adjacency from each edge's internal endpoints. Integer IDs equal to their rows skip
 * indexing (DenseIdentity); other integer IDs and all text IDs go through a RowIndex. The ID
 * columns are held in TopologyColumns so the input batches can be released before the adjacency is
 * allocated. Lookups then translate IDs both ways, and the incoming adjacency and degree vectors
 * are built on first use.
 */
#include "graph/repo.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include <arrow/array.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "columns/field.h"
#include "columns/type_name.h"
#include "common/arrow_status.h"

namespace quorvin {

namespace {

using Batch = Repo::Batch;

// Largest u32. Tables are capped at kMaxInternalId + 1 rows so that every row number fits a u32.
constexpr uint64_t kMaxInternalId = 4294967295ULL;
constexpr const char* kIntConversionError = "out of range integral type conversion attempted";

GraphId as_id(uint64_t v) { return GraphId::Int(v); }
GraphId as_id(std::string_view v) { return GraphId::Text(v); }

Status too_many(const char* what) {
  return with_context(Status(make_error(kIntConversionError)), format_message("too many {}s for u32 internal IDs", what));
}

Status validate_type_col(const arrow::RecordBatch& batch, const char* table) {
  // A schema may repeat a name; every `type` field must be a string.
  for (const int i : batch.schema()->GetAllFieldIndices("type")) {
    if (!StrCol::is_string_type(*batch.schema()->field(i)->type())) {
      return make_error("validation failed for {} table: '{}' must be a string when present", table, "type");
    }
  }
  return {};
}

// nodes.id sets the ID kind for the whole graph: UInt64 gives integer IDs and any string type
// gives text. Edge id, src and dest must then use the same kind.
Result<IdKind> id_mode(const arrow::RecordBatch& batch, const char* column) {
  QV_ASSIGN_OR_RETURN(auto type, arrow_util::validate_field_exists(batch, column));
  if (type->id() == arrow::Type::UINT64) return IdKind::kInt;
  if (StrCol::is_string_type(*type)) return IdKind::kText;
  return make_error("'{}' must be UInt64 or string (actual type: {})", column, arrow_type_debug(*type));
}

Status require_mode(const arrow::RecordBatch& batch, const char* column, IdKind nodes_kind) {
  QV_ASSIGN_OR_RETURN(const IdKind kind, id_mode(batch, column));
  if (kind != nodes_kind) return make_error("'{}' must use the same ID type as nodes.id", column);
  return {};
}

Result<IdKind> validate_schemas(const arrow::RecordBatch& nodes, const arrow::RecordBatch& edges) {
  QV_RETURN_IF_ERROR(validate_type_col(nodes, "nodes"));
  QV_RETURN_IF_ERROR(validate_type_col(edges, "edges"));
  QV_ASSIGN_OR_RETURN(const IdKind kind, with_context(id_mode(nodes, "id"), "validation failed for nodes table"));
  for (const char* column : {"id", "src", "dest"}) {
    QV_RETURN_IF_ERROR(with_context(require_mode(edges, column, kind), "validation failed for edges table"));
  }
  return kind;
}

// Rows per insert or lookup batch, which is also the size of the stack arrays in the scans.
constexpr size_t kScanBatch = 32;

// Inserts every node row into `index` and reports the first bad row in row order. Rows
// go in batch by batch so their cache misses overlap.
template <class Col, class Index>
Status index_nodes(const Col& ids, Index& index) {
  // Rows past the u32 limit are not indexed. Their error comes after every indexable row is
  // checked, so a null or duplicate among the earlier rows is reported first.
  const int64_t n = std::min<int64_t>(ids.length(), kMaxInternalId + 1);
  uint32_t rows[kScanBatch];
  for (int64_t base = 0; base < n; base += kScanBatch) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(kScanBatch, n - base));
    // Null slots are never read: a string view there may point anywhere.
    size_t keyed = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!ids.is_null(base + i)) rows[keyed++] = static_cast<uint32_t>(base + i);
    }
    // `dup`, when set, is a keyed row whose ID was already present. The ordered pass below reaches
    // it only after failing on any null before it, so a null at row 3 is reported ahead of a
    // duplicate at row 7 of the same batch.
    const auto dup = index.insert_many(rows, keyed);
    for (size_t i = 0; i < count; ++i) {
      const int64_t r = base + static_cast<int64_t>(i);
      if (ids.is_null(r)) return make_error("nodes row {} has null id", r);
      if (dup && *dup == static_cast<uint32_t>(r)) return make_error("duplicate node id {}", as_id(ids.key(r)));
    }
  }
  if (ids.length() > n) return too_many("node");
  return {};
}

// Checks every edge row and reports the first bad one, checks in row order and, within
// a row, in the order: null id, null src, null dest, duplicate id, missing src, missing
// dest. Records the internal endpoints when `src_out`/`dst_out` are given. `edge_ids` is
// null when edge IDs are known to be unique. `find_many(keys, count, out)` resolves node
// IDs a batch at a time.
template <class Col, class FindMany, class EdgeSet>
Status scan_edges(const Col& id, const Col& src, const Col& dest, const FindMany& find_many, EdgeSet* edge_ids,
                  uint32_t* src_out, uint32_t* dst_out) {
  using Key = decltype(src.key(0));
  // Edge rows are capped at the u32 limit just as node rows are.
  const int64_t m = std::min<int64_t>(id.length(), kMaxInternalId + 1);
  // Nulls are checked once for all three columns, so a table without nulls skips three tests per
  // row.
  const bool nulls = id.has_nulls() || src.has_nulls() || dest.has_nulls();
  uint32_t rows[kScanBatch];
  Key src_keys[kScanBatch], dst_keys[kScanBatch];
  std::optional<uint32_t> s[kScanBatch], d[kScanBatch];
  for (int64_t base = 0; base < m; base += kScanBatch) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(kScanBatch, m - base));
    // Null slots are never read (a string view there may point anywhere); their rows
    // fail in the ordered pass below before any lookup result is used.
    std::optional<uint32_t> dup;
    if (edge_ids) {
      size_t keyed = 0;
      for (size_t i = 0; i < count; ++i) {
        if (!id.is_null(base + i)) rows[keyed++] = static_cast<uint32_t>(base + i);
      }
      dup = edge_ids->insert_many(rows, keyed);
    }
    for (size_t i = 0; i < count; ++i) {
      // A null endpoint gets a default key so the lookup has defined input; that row fails on its
      // null before the lookup result is used.
      src_keys[i] = src.is_null(base + i) ? Key{} : src.key(base + i);
      dst_keys[i] = dest.is_null(base + i) ? Key{} : dest.key(base + i);
    }
    find_many(src_keys, count, s);
    find_many(dst_keys, count, d);
    for (size_t i = 0; i < count; ++i) {
      const int64_t r = base + static_cast<int64_t>(i);
      if (nulls) {
        if (id.is_null(r)) return make_error("edges row {} has null id", r);
        if (src.is_null(r)) return make_error("edges row {} has null src", r);
        if (dest.is_null(r)) return make_error("edges row {} has null dest", r);
      }
      if (dup && *dup == static_cast<uint32_t>(r)) return make_error("duplicate edge id {}", as_id(id.key(r)));
      if (!s[i]) return make_error("edge row {} references missing src {}", r, as_id(src_keys[i]));
      if (!d[i]) return make_error("edge row {} references missing dest {}", r, as_id(dst_keys[i]));
      // Callers pass both output pointers or neither, so only src_out is tested.
      if (src_out) {
        src_out[r] = *s[i];
        dst_out[r] = *d[i];
      }
    }
  }
  if (id.length() > m) return too_many("edge");
  return {};
}

// Whether the column holds exactly 0, 1, ..., length-1 and no nulls.
bool is_row_numbering(const U64Col& col) {
  if (col.has_nulls()) return false;
  const uint64_t* v = col.values();
  for (int64_t r = 0; r < col.length(); ++r) {
    if (v[r] != static_cast<uint64_t>(r)) return false;
  }
  return true;
}

struct Topology {
  Identity identity;
  Csr csr;
};

Result<Csr> csr_from_pairs(size_t n, const std::vector<uint32_t>& src, const std::vector<uint32_t>& dst) {
  // Builds the adjacency from internal endpoint arrays indexed by edge row.
  return build_csr(n, src.size(), [&](size_t j) { return src[j]; }, [&](size_t j) { return dst[j]; });
}

// The ID columns of both tables, held only here once the payload tables are split off,
// so that a column the graph does not keep can be let go before the adjacency is built.
struct TopologyColumns {
  std::shared_ptr<arrow::Array> node_id;
  std::shared_ptr<arrow::Array> edge_id;
  std::shared_ptr<arrow::Array> src;
  std::shared_ptr<arrow::Array> dest;

  static TopologyColumns of(const arrow::RecordBatch& nodes, const arrow::RecordBatch& edges) {
    // Takes the first column named id, src or dest; validate_schemas has already checked that
    // these exist with matching types.
    return {arrow_util::first_column(nodes, "id"), arrow_util::first_column(edges, "id"),
            arrow_util::first_column(edges, "src"), arrow_util::first_column(edges, "dest")};
  }
};

Result<Topology> preprocess_u64(TopologyColumns columns) {
  const U64Col node_ids(std::move(columns.node_id));
  // Kept in an optional so that row-numbered edge IDs can be freed before the adjacency is built.
  std::optional<U64Col> edge_ids(U64Col(std::move(columns.edge_id)));
  const U64Col src(std::move(columns.src));
  const U64Col dest(std::move(columns.dest));
  const size_t n = node_ids.length();
  const size_t m = edge_ids->length();

  // Row-numbered node IDs need no index: a lookup is a bounds check, duplicates cannot occur.
  const bool dense_nodes = is_row_numbering(node_ids);
  std::optional<RowIndex<U64Keys>> node_index;
  if (!dense_nodes) {
    node_index.emplace(U64Keys{node_ids}, n);
    QV_RETURN_IF_ERROR(index_nodes(node_ids, *node_index));
  } else if (n > kMaxInternalId + 1) {
    QV_RETURN_IF_ERROR(too_many("node"));
  }
  const bool dense_edges = is_row_numbering(*edge_ids);
  std::optional<RowIndex<U64Keys>> seen_edges;
  // Row-numbered edge IDs are unique by construction, so scan_edges receives no duplicate set for
  // them.
  if (!dense_edges) seen_edges.emplace(U64Keys{*edge_ids}, m);
  auto* seen = seen_edges ? &*seen_edges : nullptr;

  Result<Csr> csr = std::unexpected(Error::internal("unset"));
  if (dense_nodes) {
    // An in-range ID is its own row. Example: with n=5, ID 4 maps to row 4 and ID 5 is missing.
    auto find = [n](const uint64_t* ids, size_t count, std::optional<uint32_t>* out) {
      for (size_t i = 0; i < count; ++i) {
        out[i] = ids[i] < n ? std::optional<uint32_t>(static_cast<uint32_t>(ids[i])) : std::nullopt;
      }
    };
    // No endpoint output is needed, since valid endpoints already equal their internal IDs.
    QV_RETURN_IF_ERROR(scan_edges(*edge_ids, src, dest, find, seen, nullptr, nullptr));
    // The duplicate set is freed before the adjacency is allocated.
    seen_edges.reset();
    // Row-numbered edge IDs are not kept: they go before the adjacency takes its space.
    if (dense_edges) edge_ids.reset();
    // Valid endpoints are their own internal IDs: build straight from the columns.
    const uint64_t* s = src.values();
    const uint64_t* d = dest.values();
    csr = build_csr(n, m, [s](size_t j) { return static_cast<uint32_t>(s[j]); },
                    [d](size_t j) { return static_cast<uint32_t>(d[j]); });
  } else {
    // The edge count is checked before the two m-element endpoint vectors are allocated.
    QV_RETURN_IF_ERROR(check_csr_edge_count(m));
    std::vector<uint32_t> src_int(m), dst_int(m);
    auto find = [&](const uint64_t* ids, size_t count, std::optional<uint32_t>* out) {
      node_index->find_many(ids, count, out);
    };
    QV_RETURN_IF_ERROR(scan_edges(*edge_ids, src, dest, find, seen, src_int.data(), dst_int.data()));
    seen_edges.reset();
    csr = csr_from_pairs(n, src_int, dst_int);
  }
  if (!csr) return std::unexpected(std::move(csr).error());

  // Only when both tables are row-numbered does the identity keep no columns. Otherwise
  // MappedU64Identity keeps the node index (empty when nodes are dense) and both key columns.
  if (dense_nodes && dense_edges) return Topology{DenseIdentity{n, m}, std::move(*csr)};
  return Topology{MappedU64Identity{std::move(node_index), U64Keys{node_ids}, U64Keys{*edge_ids}, n}, std::move(*csr)};
}

// Text IDs are always indexed, because they cannot be row numbers.
Result<Topology> preprocess_str(TopologyColumns columns) {
  StrCol node_ids(std::move(columns.node_id));
  const StrCol edge_ids(std::move(columns.edge_id));
  const StrCol src(std::move(columns.src));
  const StrCol dest(std::move(columns.dest));
  const size_t n = node_ids.length();
  const size_t m = edge_ids.length();

  RowIndex<TextKeys> node_index(TextKeys{node_ids}, n);
  QV_RETURN_IF_ERROR(index_nodes(node_ids, node_index));
  QV_RETURN_IF_ERROR(check_csr_edge_count(m));
  std::vector<uint32_t> src_int(m), dst_int(m);
  {
    RowIndex<TextKeys> seen(TextKeys{edge_ids}, m);
    auto find = [&](const std::string_view* ids, size_t count, std::optional<uint32_t>* out) {
      node_index.find_many(ids, count, out);
    };
    QV_RETURN_IF_ERROR(scan_edges(edge_ids, src, dest, find, &seen, src_int.data(), dst_int.data()));
  }
  QV_ASSIGN_OR_RETURN(Csr csr, csr_from_pairs(n, src_int, dst_int));
  return Topology{MappedTextIdentity{std::move(node_index), TextKeys{edge_ids}}, std::move(csr)};
}

// The batch without the named columns, sharing the remaining column data. The row count
// is kept even when no column remains.
Result<Batch> strip_topology_columns(const arrow::RecordBatch& batch, std::initializer_list<std::string_view> names) {
  arrow::FieldVector fields;
  std::vector<std::shared_ptr<arrow::Array>> columns;
  const auto& schema = *batch.schema();
  for (int i = 0; i < schema.num_fields(); ++i) {
    bool topology = false;
    for (const auto name : names) topology |= schema.field(i)->name() == name;
    if (topology) continue;
    fields.push_back(schema.field(i));
    columns.push_back(batch.column(i));
  }
  // Passing the row count explicitly keeps it even when every column was stripped.
  auto out = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), batch.num_rows(), std::move(columns));
  const auto status = out->Validate();
  if (!status.ok()) return arrow_failure(status, "failed to build payload table");
  return out;
}

}  // namespace

Repo::Repo(Identity identity, Csr csr, Batch node_payload, Batch edge_payload, size_t n, size_t m)
    : identity_(std::move(identity)),
      csr_(std::move(csr)),
      node_payload_(std::move(node_payload)),
      edge_payload_(std::move(edge_payload)),
      n_(n),
      m_(m) {
  // row_ids_ points into identity_, so it is set only after identity_ is moved in. A DenseIdentity
  // leaves the default RowIds, which read each row as its own integer ID.
  if (const auto* ids = std::get_if<MappedU64Identity>(&identity_)) row_ids_ = {RowIds(ids->nodes), RowIds(ids->edges)};
  if (const auto* ids = std::get_if<MappedTextIdentity>(&identity_)) row_ids_ = {RowIds(ids->nodes()), RowIds(ids->edges)};
}

Result<std::unique_ptr<Repo>> Repo::from_tables(Batch nodes, Batch edges) {
  QV_ASSIGN_OR_RETURN(const IdKind kind, validate_schemas(*nodes, *edges));
  // The payload batches share column data with the inputs. Once the inputs are reset, the ID
  // columns are referenced only through TopologyColumns, which preprocessing consumes.
  QV_ASSIGN_OR_RETURN(Batch node_payload, strip_topology_columns(*nodes, {"id"}));
  QV_ASSIGN_OR_RETURN(Batch edge_payload, strip_topology_columns(*edges, {"id", "src", "dest"}));
  const size_t n = nodes->num_rows();
  const size_t m = edges->num_rows();
  TopologyColumns columns = TopologyColumns::of(*nodes, *edges);
  nodes.reset();
  edges.reset();
  QV_ASSIGN_OR_RETURN(Topology topo, kind == IdKind::kInt ? preprocess_u64(std::move(columns))
                                                          : preprocess_str(std::move(columns)));
  return std::make_unique<Repo>(std::move(topo.identity), std::move(topo.csr), std::move(node_payload),
                                std::move(edge_payload), n, m);
}

// Replaces the payloads with batches read separately. They must have the topology's row counts,
// and their ID columns are stripped as in from_tables.
Status Repo::set_payloads(const Batch& nodes, const Batch& edges) {
  if (static_cast<size_t>(nodes->num_rows()) != n_) {
    return make_error("projected nodes table has {} rows but topology expects {}", nodes->num_rows(), n_);
  }
  if (static_cast<size_t>(edges->num_rows()) != m_) {
    return make_error("projected edges table has {} rows but topology expects {}", edges->num_rows(), m_);
  }
  QV_ASSIGN_OR_RETURN(Batch node_payload, strip_topology_columns(*nodes, {"id"}));
  QV_ASSIGN_OR_RETURN(Batch edge_payload, strip_topology_columns(*edges, {"id", "src", "dest"}));
  node_payload_ = std::move(node_payload);
  edge_payload_ = std::move(edge_payload);
  return {};
}

std::optional<uint32_t> Repo::internal_node_u64(uint64_t id) const {
  if (const auto* dense = std::get_if<DenseIdentity>(&identity_)) {
    return id < dense->node_count ? std::optional<uint32_t>(static_cast<uint32_t>(id)) : std::nullopt;
  }
  // A text identity falls through and finds no integer ID.
  if (const auto* mapped = std::get_if<MappedU64Identity>(&identity_)) return mapped->find(id);
  return std::nullopt;
}

std::optional<uint64_t> Repo::external_node_u64(uint32_t node) const {
  if (node >= n_) return std::nullopt;
  if (std::holds_alternative<DenseIdentity>(identity_)) return node;
  if (const auto* mapped = std::get_if<MappedU64Identity>(&identity_)) return mapped->nodes.key(node);
  return std::nullopt;
}

std::optional<uint32_t> Repo::internal_node(GraphId id) const {
  if (id.is_int()) return internal_node_u64(id.int_value());
  // An integer ID on a text graph went to internal_node_u64 above and found nothing there.
  if (const auto* text = std::get_if<MappedTextIdentity>(&identity_)) return text->node_index.find(id.text_value());
  return std::nullopt;
}

std::optional<GraphId> Repo::external_node(uint32_t node) const {
  if (node >= n_) return std::nullopt;
  return row_ids_.nodes(node);
}

std::optional<GraphId> Repo::external_edge(uint32_t edge) const {
  if (edge >= m_) return std::nullopt;
  return row_ids_.edges(edge);
}

const IncomingCsr& Repo::incoming() const {
  // Built on first call and cached; later calls return the same adjacency.
  return incoming_.get([this] { return build_incoming_csr(csr_); });
}

const std::vector<uint64_t>& Repo::out_degrees() const {
  return out_degrees_.get([this] { return degrees_from_offsets(csr_.offsets); });
}

const std::vector<uint64_t>& Repo::in_degrees() const {
  // Calling incoming() here builds the incoming adjacency first if it does not exist yet.
  return in_degrees_.get([this] { return degrees_from_offsets(incoming().offsets); });
}

const std::vector<uint64_t>& Repo::degrees() const {
  return degrees_.get([this] {
    std::vector<uint64_t> total = degrees_from_offsets(incoming().offsets);
    // Adds out-degree from the outgoing offsets. Example: offsets[v]=3 and offsets[v+1]=7 add 4 to
    // the in-degree of v.
    for (size_t v = 0; v < n_; ++v) total[v] += csr_.offsets[v + 1] - csr_.offsets[v];
    return total;
  });
}

}  // namespace quorvin
