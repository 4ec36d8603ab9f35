/*
 * Implements Graph's traversals over the repository's outgoing adjacency: breadth-first and
 * depth-first walks, shortest paths found by a breadth-first search that records parents, and
 * weakly connected components that also follow incoming edges. Public entry points resolve
 * external IDs to internal ones, run the search on internal IDs, then map the result back. The
 * _u64 variants work on integer IDs directly and return an empty optional where they do not apply.
 * Every search loop calls InterruptPoll::step, so a long traversal can stop early with that status
 * as its error.
 */
#include "graph/graph.h"

#include <algorithm>
#include <limits>

#include "common/interrupt.h"

namespace quorvin {

namespace {
// Marks a node with no recorded parent; parent_chain treats reaching one as a broken chain.
constexpr uint32_t kNoParent = std::numeric_limits<uint32_t>::max();
// Initial queue capacity is the node count or this, whichever is smaller; longer queues grow as
// needed.
constexpr size_t kQueueReserve = 1024;
}  // namespace

Result<std::shared_ptr<Graph>> Graph::from_tables(Repo::Batch nodes, Repo::Batch edges) {
  QV_ASSIGN_OR_RETURN(auto repo, Repo::from_tables(std::move(nodes), std::move(edges)));
  return std::make_shared<Graph>(std::move(repo));
}

Result<std::vector<uint32_t>> Graph::walk_breadth_first(uint32_t start, std::optional<size_t> max_depth) const {
  const Csr& csr = repo_->outgoing();
  InterruptPoll poll;
  std::vector<uint8_t> visited(repo_->node_count(), 0);
  // start comes from resolve or internal_node_u64, so it indexes visited.
  visited[start] = 1;
  if (!max_depth) {
    // The queue is the result: nodes are appended in discovery order.
    std::vector<uint32_t> queue;
    queue.reserve(std::min(repo_->node_count(), kQueueReserve));
    queue.push_back(start);
    // An index rather than an iterator walks the queue, because push_back can reallocate while it
    // grows.
    for (size_t head = 0; head < queue.size(); ++head) {
      QV_RETURN_IF_ERROR(poll.step());
      for (const uint32_t t : csr.targets_of(queue[head])) {
        if (!visited[t]) {
          visited[t] = 1;
          queue.push_back(t);
        }
      }
    }
    return queue;
  }
  std::vector<uint32_t> queue{start};
  // depth runs beside queue: depth[i] is the number of edges from start to queue[i].
  std::vector<size_t> depth{0};
  for (size_t head = 0; head < queue.size(); ++head) {
    QV_RETURN_IF_ERROR(poll.step());
    // Nodes at the limit are kept but not expanded, so max_depth 0 returns only start and
    // max_depth 1 adds its direct targets.
    if (depth[head] >= *max_depth) continue;
    for (const uint32_t t : csr.targets_of(queue[head])) {
      if (!visited[t]) {
        visited[t] = 1;
        queue.push_back(t);
        depth.push_back(depth[head] + 1);
      }
    }
  }
  return queue;
}

Result<std::vector<uint32_t>> Graph::walk_depth_first(uint32_t start, std::optional<size_t> max_depth) const {
  const Csr& csr = repo_->outgoing();
  InterruptPoll poll;
  std::vector<uint8_t> visited(repo_->node_count(), 0);
  std::vector<uint32_t> order;
  struct Frame {
    uint32_t node;
    uint32_t depth;  // below n, so it fits
  };
  std::vector<Frame> stack{{start, 0}};
  while (!stack.empty()) {
    QV_RETURN_IF_ERROR(poll.step());
    const Frame top = stack.back();
    stack.pop_back();
    // A node may be pushed several times before it is first popped; only that first pop records
    // it, giving preorder.
    if (visited[top.node]) continue;
    visited[top.node] = 1;
    order.push_back(top.node);
    // The depth check follows the recording, so nodes at the limit appear in the order but their
    // targets are not pushed.
    if (max_depth && top.depth >= *max_depth) continue;
    const uint32_t next_depth = top.depth + 1;
    // Pushed last to first, so the first target in CSR order is popped next.
    const auto targets = csr.targets_of(top.node);
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
      if (!visited[*it]) stack.push_back({*it, next_depth});
    }
  }
  return order;
}

Result<uint32_t> Graph::resolve(const OwnedGraphId& id) const {
  if (auto node = repo_->internal_node(id.view())) return *node;
  return make_error("node id {} is not present in the graph", id);
}

Result<std::vector<GraphId>> Graph::to_external(const std::vector<uint32_t>& nodes) const {
  std::vector<GraphId> out;
  out.reserve(nodes.size());
  for (const uint32_t v : nodes) {
    auto id = repo_->external_node(v);
    // Every internal ID produced by a walk should map back, so a miss is reported as an internal
    // error.
    if (!id) return internal_error("internal node must map to external id");
    out.push_back(*id);
  }
  return out;
}

Result<std::vector<GraphId>> Graph::bfs(const OwnedGraphId& start, std::optional<size_t> max_depth) const {
  QV_ASSIGN_OR_RETURN(const uint32_t s, resolve(start));
  QV_ASSIGN_OR_RETURN(const auto nodes, walk_breadth_first(s, max_depth));
  return to_external(nodes);
}

Result<std::vector<GraphId>> Graph::dfs(const OwnedGraphId& start, std::optional<size_t> max_depth) const {
  QV_ASSIGN_OR_RETURN(const uint32_t s, resolve(start));
  QV_ASSIGN_OR_RETURN(const auto nodes, walk_depth_first(s, max_depth));
  return to_external(nodes);
}

namespace {
// The integer IDs of a walk's nodes; absent where the fast path does not apply.
template <class Walk>
Result<std::optional<std::vector<uint64_t>>> walk_u64(const Graph& graph, uint64_t start, Walk&& walk) {
  using Ids = std::optional<std::vector<uint64_t>>;
  // An unknown start, or a result that cannot be mapped to integer IDs, gives an empty optional
  // rather than an error.
  const auto s = graph.repo().internal_node_u64(start);
  if (!s) return Ids();
  QV_ASSIGN_OR_RETURN(const auto nodes, walk(*s));
  auto ids = graph.materialize_nodes_u64(nodes);
  if (!ids) return Ids();
  return Ids(std::move(*ids));
}
}  // namespace

Result<std::optional<std::vector<uint64_t>>> Graph::bfs_u64(uint64_t start, std::optional<size_t> max_depth) const {
  return walk_u64(*this, start, [&](uint32_t s) { return walk_breadth_first(s, max_depth); });
}

Result<std::optional<std::vector<uint64_t>>> Graph::dfs_u64(uint64_t start, std::optional<size_t> max_depth) const {
  return walk_u64(*this, start, [&](uint32_t s) { return walk_depth_first(s, max_depth); });
}

// Records in parents the node that first discovered each node and returns as soon as target is
// discovered, so the chain back from target is a shortest path; false means target is unreachable.
Result<bool> Graph::search_parents(uint32_t source, uint32_t target, std::vector<uint32_t>& parents) const {
  const Csr& csr = repo_->outgoing();
  InterruptPoll poll;
  std::vector<uint8_t> visited(repo_->node_count(), 0);
  parents.assign(repo_->node_count(), kNoParent);
  std::vector<uint32_t> queue;
  queue.reserve(std::min(repo_->node_count(), kQueueReserve));
  visited[source] = 1;
  queue.push_back(source);
  for (size_t head = 0; head < queue.size(); ++head) {
    QV_RETURN_IF_ERROR(poll.step());
    const uint32_t u = queue[head];
    for (const uint32_t v : csr.targets_of(u)) {
      if (visited[v]) continue;
      visited[v] = 1;
      parents[v] = u;
      // Testing on discovery rather than on dequeue stops one level earlier, before target's own
      // targets are queued.
      if (v == target) return true;
      queue.push_back(v);
    }
  }
  return false;
}

Result<std::optional<std::vector<GraphId>>> Graph::shortest_path(const OwnedGraphId& source,
                                                                 const OwnedGraphId& target) const {
  QV_ASSIGN_OR_RETURN(const uint32_t s, resolve(source));
  QV_ASSIGN_OR_RETURN(const uint32_t t, resolve(target));
  std::vector<uint32_t> parents;
  // When source equals target the search is skipped; parents stays empty and parent_chain returns
  // just the one node because its loop never runs.
  if (s != t) {
    QV_ASSIGN_OR_RETURN(const bool found, search_parents(s, t, parents));
    if (!found) return std::optional<std::vector<GraphId>>();
  }
  QV_ASSIGN_OR_RETURN(auto path, materialize_path(s, t, parents));
  return std::optional<std::vector<GraphId>>(std::move(path));
}

Result<U64PathOutcome> Graph::shortest_path_u64(uint64_t source, uint64_t target) const {
  U64PathOutcome out;
  const auto s = repo_->internal_node_u64(source);
  const auto t = repo_->internal_node_u64(target);
  if (!s || !t) return out;  // not applicable: the general path reports the error
  std::vector<uint32_t> parents;
  if (*s != *t) {
    QV_ASSIGN_OR_RETURN(const bool found, search_parents(*s, *t, parents));
    if (!found) {
      out.kind = U64PathOutcome::Kind::kNoPath;
      return out;
    }
  }
  QV_ASSIGN_OR_RETURN(out.path, materialize_path_u64(*s, *t, parents));
  out.kind = U64PathOutcome::Kind::kPath;
  return out;
}

namespace {
// Target back to source through `parents`, then reversed.
Result<std::vector<uint32_t>> parent_chain(uint32_t source, uint32_t target, const std::vector<uint32_t>& parents) {
  std::vector<uint32_t> chain{target};
  for (uint32_t v = target; v != source;) {
    // The length guard ends a parents array that loops, once the chain is longer than there are
    // nodes.
    if (v >= parents.size() || parents[v] == kNoParent || chain.size() > parents.size()) {
      return internal_error("target has a parent chain");
    }
    v = parents[v];
    chain.push_back(v);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}
}  // namespace

Result<std::vector<GraphId>> Graph::materialize_path(uint32_t source, uint32_t target,
                                                     const std::vector<uint32_t>& parents) const {
  QV_ASSIGN_OR_RETURN(auto chain, parent_chain(source, target, parents));
  return to_external(chain);
}

Result<std::vector<uint64_t>> Graph::materialize_path_u64(uint32_t source, uint32_t target,
                                                          const std::vector<uint32_t>& parents) const {
  QV_ASSIGN_OR_RETURN(auto chain, parent_chain(source, target, parents));
  return materialize_nodes_u64(chain);
}

Result<std::vector<uint64_t>> Graph::materialize_nodes_u64(const std::vector<uint32_t>& nodes) const {
  const Identity& identity = repo_->identity();
  // With a dense identity the internal ID is already the integer ID, so the nodes are copied; a
  // mapped identity looks each one up, and any other identity is an error.
  if (std::holds_alternative<DenseIdentity>(identity)) {
    return std::vector<uint64_t>(nodes.begin(), nodes.end());
  }
  const auto* mapped = std::get_if<MappedU64Identity>(&identity);
  if (!mapped) return make_error("internal node must map to u64 id");
  std::vector<uint64_t> out;
  out.reserve(nodes.size());
  for (const uint32_t v : nodes) {
    if (v >= repo_->node_count()) return make_error("internal node must map to u64 id");
    out.push_back(mapped->nodes.key(v));
  }
  return out;
}

// Calls emit(component) with the internal IDs of each weakly connected component, by
// lowest member; each starts with that member, the rest in breadth-first discovery order
// (outgoing neighbours before incoming ones).
template <class Emit>
Status Graph::components(Emit&& emit) const {
  const size_t n = repo_->node_count();
  const Csr& out = repo_->outgoing();
  const IncomingCsr& in = repo_->incoming();
  std::vector<uint8_t> visited(n, 0);
  std::vector<uint32_t> queue;
  InterruptPoll poll;
  // Seeds are tried in increasing order, so each component is found from its lowest member.
  for (uint32_t s = 0; s < n; ++s) {
    QV_RETURN_IF_ERROR(poll.step());
    if (visited[s]) continue;
    queue.clear();
    queue.push_back(s);
    visited[s] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      QV_RETURN_IF_ERROR(poll.step());
      const uint32_t u = queue[head];
      for (const uint32_t v : out.targets_of(u)) {
        if (!visited[v]) {
          visited[v] = 1;
          queue.push_back(v);
        }
      }
      for (const uint32_t v : in.sources_of(u)) {
        if (!visited[v]) {
          visited[v] = 1;
          queue.push_back(v);
        }
      }
    }
    // emit gets the queue itself, which is cleared for the next component, so emit must copy
    // whatever it keeps.
    QV_RETURN_IF_ERROR(emit(queue));
  }
  return {};
}

Result<std::vector<std::vector<GraphId>>> Graph::weakly_connected_components() const {
  std::vector<std::vector<GraphId>> result;
  QV_RETURN_IF_ERROR(components([&](const std::vector<uint32_t>& members) -> Status {
    QV_ASSIGN_OR_RETURN(auto ids, to_external(members));
    result.push_back(std::move(ids));
    return {};
  }));
  return result;
}

Result<std::optional<std::vector<std::vector<uint64_t>>>> Graph::weakly_connected_components_u64() const {
  using Components = std::vector<std::vector<uint64_t>>;
  // Only graphs keyed by integers have this form; any other ID kind gives an empty optional.
  if (repo_->id_kind() != IdKind::kInt) return std::optional<Components>();
  Components result;
  QV_RETURN_IF_ERROR(components([&](const std::vector<uint32_t>& members) -> Status {
    QV_ASSIGN_OR_RETURN(auto ids, materialize_nodes_u64(members));
    result.push_back(std::move(ids));
    return {};
  }));
  return std::optional<Components>(std::move(result));
}

}  // namespace quorvin
