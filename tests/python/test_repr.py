"""What every class shows as its repr: one short line, never a whole result."""

import polars as pl
import pyarrow as pa
import pyarrow.parquet as pq

import _quorvin


def u64(values):
    return pa.array(values, pa.uint64())


def line_graph_files(folder):
    """Nodes 0..9 and an edge of weight 1 from each node to the next, as Parquet files."""
    pq.write_table(pa.table({"id": u64(range(10))}), folder / "nodes.parquet")
    edges = {"id": u64(range(9)), "src": u64(range(9)), "dest": u64(range(1, 10)), "w": pa.array([1] * 9, pa.int64())}
    pq.write_table(pa.table(edges), folder / "edges.parquet")
    return folder / "nodes.parquet", folder / "edges.parquet"


# weighted_budget along the line graph: the one path from 0 to 9.
BUDGET = {"weight_col": "w", "budget": 100, "target": 9}


def stream(graph, closed):
    made = graph.search_kernel_batches("weighted_budget", BUDGET, [0], batch_size=2)
    if closed:
        made.close()
    return made


def cases(folder):
    nodes = pa.table({"id": ["a", "b", "c"], "rank": [0, 1, 2]})
    edges = pa.table({"id": ["e0", "e1"], "src": ["a", "b"], "dest": ["b", "c"], "w": [1.0, 2.0]})
    graph = _quorvin.Graph(nodes, edges)
    cost = pl.col("state.cost") + pl.col("edge.w")
    kernel = _quorvin.Kernel(cost <= 10, {"cost": cost}, pl.col("dest.rank") == 2, {"cost": 0.0})
    result = graph.search(_quorvin.Traversal(kernel, ["a"], parallel=False))
    eager = _quorvin.Graph.from_parquet(*line_graph_files(folder))
    lazy = _quorvin.Graph.from_parquet(*line_graph_files(folder), payloads="lazy")
    long_path = eager.search_kernel("weighted_budget", BUDGET, [0], intermediate_states=True).paths[0]
    stats = result.stats
    return [
        (graph, "<Graph 3 nodes, 2 edges, str IDs, in memory, node payload {rank: int64}, edge payload {w: double}>"),
        (eager, "<Graph 10 nodes, 9 edges, int IDs, Parquet eager, node payload {}, edge payload {w: int64}>"),
        (lazy, "<Graph 10 nodes, 9 edges, int IDs, Parquet lazy, node payload {}, edge payload {}>"),
        (kernel, "<Kernel next_state=['cost'], initial_state={'cost': 0.0}>"),
        # The cut of a long value falls inside a two-byte character and steps back before it.
        (
            _quorvin.Kernel(cost <= 10, {}, cost <= 10, {"labels": "é" * 40}),
            "<Kernel next_state=[], initial_state={'labels': '" + "é" * 22 + "...>",
        ),
        (_quorvin.Traversal(kernel, ["a"]), "<Traversal start_nodes=['a'], strategy='dfs'>"),
        (
            _quorvin.Traversal(kernel, [f"n{i}" for i in range(5)], 4, 3, "bfs", False, True, True, 2),
            "<Traversal start_nodes=['n0', 'n1', 'n2', ... 2 more], strategy='bfs', max_depth=4, max_paths=3, "
            "max_visits_per_node=2, parallel=False, intermediate_states=True, progress=True>",
        ),
        (
            result,
            "<SearchResult 1 path, evaluated_edges=2, accepted_edges=2, rejected_edges=0, stopped_paths=1, "
            "max_depth=2>",
        ),
        (result.paths[0], "<SearchPath 'a' -> 'b' -> 'c', state={'cost': 3.0}>"),
        (long_path, "<SearchPath 0 -> 1 -> 2 -> ... 5 more -> 8 -> 9, state={'spent': 9}, 10 intermediate states>"),
        (stats, "<SearchStats " + ", ".join(f"{name}={getattr(stats, name)}" for name in stats._fields) + ">"),
        (stream(lazy, closed=False), "<SearchStream open, batch_size=2>"),
        (stream(lazy, closed=True), "<SearchStream closed, batch_size=2>"),
    ]


def test_every_class_has_a_short_repr(tmp_path):
    table = cases(tmp_path)
    assert [repr(obj) for obj, _ in table] == [text for _, text in table]
