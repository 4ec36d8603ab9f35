"""Parallel searches give the serial results: breadth-first in the same order,
depth-first as the same set."""

import random

import pyarrow as pa
import pytest

import _quorvin
from helpers import int_graph_tables, str_graph_tables
from search_helpers import c, search


def random_graph(string_ids, seed=5, n=700, m=2100):
    rng = random.Random(seed)
    edges = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    if string_ids:
        nodes, edge_table = str_graph_tables([f"n{i}" for i in range(n)], [(f"n{s}", f"n{d}") for s, d in edges])
    else:
        nodes, edge_table = int_graph_tables(range(n), edges)
    nodes = nodes.append_column("rank", pa.array([rng.randrange(10) for _ in range(n)]))
    edge_table = edge_table.append_column("w", pa.array([rng.random() for _ in range(m)]))
    return _quorvin.Graph(nodes, edge_table), (nodes["id"].to_pylist())


KERNEL = dict(
    visit=c("edge.w") < 0.8,
    next_state={"cost": c("state.cost") + c("edge.w"), "hops": c("state.hops") + 1},
    initial_state={"cost": 0.0, "hops": 0},
    stop=c("dest.rank") == 0,
    max_depth=3,
    intermediate_states=True,
)


@pytest.mark.parametrize("string_ids", [False, True])
@pytest.mark.parametrize("max_visits_per_node", [1, 2])
def test_parallel_matches_serial(string_ids, max_visits_per_node):
    g, ids = random_graph(string_ids)
    starts = ids  # enough start entries for a parallel breadth-first level
    for strategy in ("bfs", "dfs"):
        options = dict(KERNEL, strategy=strategy, max_visits_per_node=max_visits_per_node)
        runs = {parallel: search(g, starts, parallel=parallel, **options) for parallel in (False, True)}
        serial, parallel = (runs[p]._take_paths() for p in (False, True))
        assert len(serial) > 1000
        assert runs[False].stats.parallel_edges == 0 and runs[True].stats.parallel_edges > 0
        if strategy == "bfs":
            assert parallel == serial
        else:
            key = lambda t: (t[0], t[1])  # noqa: E731
            assert sorted(parallel, key=key) == sorted(serial, key=key)
        assert runs[True].stats.stopped_paths == runs[False].stats.stopped_paths == len(serial)
