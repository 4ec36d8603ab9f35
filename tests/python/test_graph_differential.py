"""Walks, paths and components on random small graphs, checked two ways.

Our orders are fixed precisely: every walk expands a node's edges in edges-table row order,
components are numbered by their lowest nodes-table row and list outgoing neighbours before
incoming ones. networkx documents sets, layers and lengths but not those orders, so against
networkx we compare what both define (reachable sets, BFS layers, DFS node sets, shortest path
lengths and validity, component sets, degrees) and the exact orders are checked against the
small reference walks below, which follow the row-order rules directly.
"""

import random
from collections import deque

import networkx as nx
import pyarrow as pa
import pytest

from _quorvin import Graph

GRAPH_COUNT = 300


# --- reference walks over row-ordered adjacency ---------------------------------------------


class Reference:
    def __init__(self, node_ids, edges):
        self.ids = list(node_ids)
        self.row = {v: i for i, v in enumerate(self.ids)}
        self.out = {v: [] for v in self.ids}
        self.inc = {v: [] for v in self.ids}
        for s, d in edges:
            self.out[s].append(d)
            self.inc[d].append(s)
        for v in self.ids:
            # Incoming neighbours are visited by increasing row of the source.
            self.inc[v].sort(key=self.row.__getitem__)

    def bfs(self, start, max_depth=None):
        seen = {start}
        order = []
        queue = deque([(start, 0)])
        while queue:
            u, depth = queue.popleft()
            order.append(u)
            if max_depth is not None and depth >= max_depth:
                continue
            for v in self.out[u]:
                if v not in seen:
                    seen.add(v)
                    queue.append((v, depth + 1))
        return order

    def dfs(self, start, max_depth=None):
        seen = set()
        order = []
        stack = [(start, 0)]
        while stack:
            u, depth = stack.pop()
            if u in seen:
                continue
            seen.add(u)
            order.append(u)
            if max_depth is not None and depth >= max_depth:
                continue
            for v in reversed(self.out[u]):
                if v not in seen:
                    stack.append((v, depth + 1))
        return order

    def shortest_path(self, source, target):
        if source == target:
            return [source]
        parent = {source: None}
        queue = deque([source])
        while queue:
            u = queue.popleft()
            for v in self.out[u]:
                if v in parent:
                    continue
                parent[v] = u
                if v == target:
                    path = [v]
                    while parent[path[-1]] is not None:
                        path.append(parent[path[-1]])
                    return path[::-1]
                queue.append(v)
        return None

    def components(self):
        seen = set()
        result = []
        for s in self.ids:
            if s in seen:
                continue
            seen.add(s)
            component = []
            queue = deque([s])
            while queue:
                u = queue.popleft()
                component.append(u)
                for v in self.out[u] + self.inc[u]:
                    if v not in seen:
                        seen.add(v)
                        queue.append(v)
            result.append(component)
        return result


# --- random graphs --------------------------------------------------------------------------

STRING_TYPES = [pa.string(), pa.large_string(), pa.string_view()]


def distinct_u64(rng, count):
    values = {}
    while len(values) < count:
        values.setdefault(rng.getrandbits(rng.choice([8, 32, 64])), None)
    return list(values)


def random_graph(rng, index):
    n = rng.choice([1, 2, 3, 5, 8, 13, 20, 30])
    density = rng.choice([0.0, 0.3, 1.0, 2.0, 4.0])
    m = int(n * density) + rng.randint(0, 2)
    loop_share = rng.choice([0.0, 0.1, 0.3])
    parallel_share = rng.choice([0.0, 0.2])
    # Some nodes never receive or send edges.
    active = rng.sample(range(n), max(1, n - rng.randint(0, n // 3)))
    pairs = []
    for _ in range(m):
        if pairs and rng.random() < parallel_share:
            pairs.append(rng.choice(pairs))
        elif rng.random() < loop_share:
            v = rng.choice(active)
            pairs.append((v, v))
        else:
            pairs.append((rng.choice(active), rng.choice(active)))

    kind = ("dense", "shuffled", "sparse", "string")[index % 4]
    if kind == "dense":
        labels = list(range(n))
        node_rows = labels
        edge_ids = list(range(m))
    elif kind == "shuffled":
        labels = list(range(n))
        node_rows = rng.sample(labels, n)
        edge_ids = rng.sample(range(m), m)
    elif kind == "sparse":
        labels = distinct_u64(rng, n)
        labels[0] = 2**64 - 1
        node_rows = rng.sample(labels, n)
        edge_ids = distinct_u64(rng, m)
    else:
        labels = [f"v{k}" for k in rng.sample(range(1000), n)]
        node_rows = rng.sample(labels, n)
        edge_ids = [f"e{j}" for j in range(m)]
    edges = [(labels[s], labels[d]) for s, d in pairs]

    if kind == "string":
        id_type = lambda: rng.choice(STRING_TYPES)  # noqa: E731
    else:
        id_type = lambda: pa.uint64()  # noqa: E731
    nodes = pa.table({"id": pa.array(node_rows, id_type()), "w": pa.array(range(n), pa.int64())})
    edge_table = pa.table(
        {
            "id": pa.array(edge_ids, id_type()),
            "src": pa.array([s for s, _ in edges], id_type()),
            "dest": pa.array([d for _, d in edges], id_type()),
            "cost": pa.array([rng.random() for _ in edges], pa.float64()),
        }
    )
    return kind, node_rows, edges, Graph(nodes, edge_table)


def networkx_graph(node_rows, edges):
    g = nx.MultiDiGraph()
    g.add_nodes_from(node_rows)
    g.add_edges_from(edges)
    return g


def check_graph(rng, node_rows, edges, ours):
    ref = Reference(node_rows, edges)
    nxg = networkx_graph(node_rows, edges)

    assert ours.node_count == len(node_rows)
    assert ours.edge_count == len(edges)
    assert ours.out_degrees() == [nxg.out_degree(v) for v in node_rows]
    assert ours.in_degrees() == [nxg.in_degree(v) for v in node_rows]
    assert ours.degrees() == [nxg.degree(v) for v in node_rows]

    components = ours.weakly_connected_components()
    assert components == ref.components()
    assert sorted(map(frozenset, components), key=sorted) == sorted(
        map(frozenset, nx.weakly_connected_components(nxg)), key=sorted
    )

    starts = rng.sample(node_rows, min(len(node_rows), 4))
    for start in starts:
        layers = list(nx.bfs_layers(nxg, [start]))
        depth_of = {v: d for d, layer in enumerate(layers) for v in layer}
        reachable = set(depth_of)

        assert ours.reachable_nodes(start) == ref.bfs(start)
        assert set(ours.reachable_nodes(start)) == reachable == nx.descendants(nxg, start) | {start}

        for max_depth in (None, 0, 1, 2, rng.randint(3, 6)):
            walked = ours.bfs(start, max_depth)
            assert walked == ref.bfs(start, max_depth), max_depth
            limit = len(layers) if max_depth is None else max_depth + 1
            assert set(walked) == set().union(*layers[:limit])
            depths = [depth_of[v] for v in walked]
            assert depths == sorted(depths)

            walked = ours.dfs(start, max_depth)
            assert walked == ref.dfs(start, max_depth), max_depth
            assert len(walked) == len(set(walked)) and walked[0] == start
            if max_depth is None:
                assert set(walked) == reachable
            elif max_depth == 0:
                assert walked == [start]
            else:
                expected = set(nx.dfs_preorder_nodes(nxg, start, depth_limit=max_depth))
                assert set(walked) == expected

        for target in rng.sample(node_rows, min(len(node_rows), 4)):
            path = ours.shortest_path(start, target)
            assert path == ref.shortest_path(start, target)
            if target not in reachable:
                assert path is None
                continue
            assert path[0] == start and path[-1] == target
            assert len(path) - 1 == nx.shortest_path_length(nxg, start, target)
            assert all(nxg.has_edge(u, v) for u, v in zip(path, path[1:]))


@pytest.mark.parametrize("chunk", range(4))
def test_random_graphs_against_networkx_and_reference(chunk):
    per_chunk = GRAPH_COUNT // 4
    for index in range(chunk * per_chunk, (chunk + 1) * per_chunk):
        rng = random.Random(index)
        kind, node_rows, edges, ours = random_graph(rng, index)
        try:
            check_graph(rng, node_rows, edges, ours)
        except AssertionError as error:
            raise AssertionError(f"graph {index} ({kind}): nodes={node_rows} edges={edges}") from error


def test_reference_matches_the_worked_examples():
    ref = Reference(range(4), [(0, 1), (0, 2), (1, 3), (2, 3)])
    assert ref.bfs(0) == [0, 1, 2, 3] and ref.dfs(0) == [0, 1, 3, 2]
    assert ref.bfs(0, 1) == ref.dfs(0, 1) == [0, 1, 2]
    ref = Reference(range(4), [(0, 1), (1, 2), (2, 3), (0, 2)])
    assert ref.dfs(0, 2) == [0, 1, 2] and ref.bfs(0, 2) == [0, 1, 2, 3]
    assert Reference(range(5), [(2, 0), (3, 4)]).components() == [[0, 2], [1], [3, 4]]
