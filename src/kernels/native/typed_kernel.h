#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "graph/graph_id.h"
#include "graph/parquet_fields.h"
#include "traversal/transition.h"

namespace arrow {
class RecordBatch;
}

namespace quorvin {

// One outgoing edge of a node, in CSR order.
struct OutgoingEdge {
  uint32_t edge;
  uint32_t target;
};

// A graph as a typed kernel sees it. Stores are template parameters of the kernel's
// transition and of the search adapter, so every lookup inlines into the edge loop; a
// kernel is still written once for every store.
template <class S>
concept GraphStore = requires(const S& store, GraphId id, uint32_t index, std::span<const uint32_t> nodes) {
  typename S::NodeRecord;
  typename S::EdgeRecord;
  { store.resolve_node(id) } -> std::same_as<Result<std::optional<uint32_t>>>;
  { store.external_node(index) } -> std::same_as<Result<std::optional<GraphId>>>;
  { store.external_edge(index) } -> std::same_as<Result<std::optional<GraphId>>>;
  { store.dense_node_count() } -> std::same_as<std::optional<size_t>>;
  { store.outgoing(index) } -> std::same_as<Result<std::span<const OutgoingEdge>>>;
  { store.prefetch_outgoing(nodes) } -> std::same_as<Status>;
  { store.node(index) } -> std::same_as<Result<const typename S::NodeRecord*>>;
  { store.edge(index) } -> std::same_as<Result<const typename S::EdgeRecord*>>;
};

// What a typed kernel sees of one candidate edge, valid for one transition.
template <class Store, class State>
struct TypedEdgeCtx {
  const Store& store;
  const State& state;
  uint32_t source;
  uint32_t target;
  uint32_t edge;
};

// A payload record type decodes from a batch holding its declared fields under their
// aliases. Its decoder binds the columns once per batch (a missing alias fails there),
// then decodes row by row:
//   struct Decoder {
//     static Result<Decoder> bind(const arrow::RecordBatch& batch);
//     Result<Record> decode(int64_t row) const;
//   };
template <class R>
concept PayloadRecord = std::default_initializable<R> && std::copy_constructible<R> &&
                        requires(const arrow::RecordBatch& batch, const typename R::Decoder& decoder, int64_t row) {
                          { R::Decoder::bind(batch) } -> std::same_as<Result<typename R::Decoder>>;
                          { decoder.decode(row) } -> std::same_as<Result<R>>;
                        };

// The record of a kernel that reads no columns of a table: decodes from any row
// without reading it.
struct NoPayload {
  struct Decoder {
    static Result<Decoder> bind(const arrow::RecordBatch&) { return Decoder{}; }
    Result<NoPayload> decode(int64_t) const { return NoPayload{}; }
  };
};

// The typed kernel contract: a node record, an edge record and a state; the payload
// columns it reads; and a transition, a template over the store:
//   template <GraphStore S> Result<Transition<State>> transition(const TypedEdgeCtx<S, State>&) const;
template <class K>
concept TypedKernel = PayloadRecord<typename K::NodeRecord> && PayloadRecord<typename K::EdgeRecord> &&
                      std::copy_constructible<K> && requires(const K& kernel) {
                        typename K::State;
                        { kernel.initial_state() } -> std::same_as<typename K::State>;
                        { kernel.node_fields() } -> std::convertible_to<std::vector<PayloadField>>;
                        { kernel.edge_fields() } -> std::convertible_to<std::vector<PayloadField>>;
                      };

}  // namespace quorvin
