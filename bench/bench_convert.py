"""Converting search results to Python: microseconds per path of `_take_paths()` plus freeing
the list it returns, on one random graph with integer IDs and the same graph with string IDs.

Each row runs the search once per repeat and times only the conversion and the release (min
of --repeat), in processor time, so that other work on a shared machine counts less. The `values` row keeps a float and a str field in every state and asks for the
intermediate states, so state conversion shows up next to ID conversion.

    python bench/bench_convert.py [--nodes 50000] [--edges 500000] [--starts 48] [--repeat 7]
"""

import argparse
import time

import numpy as np
import polars as pl
import pyarrow as pa

import _quorvin

MAX_DEPTH = 6
BUDGET = 18


def tables(n, m, text_ids, seed=3):
    rng = np.random.default_rng(seed)
    node_ids = np.arange(n, dtype=np.uint64)
    src = rng.integers(0, n, size=m, dtype=np.uint64)
    dest = rng.integers(0, n, size=m, dtype=np.uint64)
    edge_ids = np.arange(m, dtype=np.uint64)
    kind = np.where(rng.random(n) < 0.05, "target", "plain")
    weights = pa.array(rng.integers(1, 11, size=m, dtype=np.uint32))
    if text_ids:
        node_ids, src, dest = ([f"n{v}" for v in a.tolist()] for a in (node_ids, src, dest))
        edge_ids = [f"e{v}" for v in edge_ids.tolist()]
    nodes = pa.table({"id": pa.array(node_ids), "kind": pa.array(kind)})
    edges = pa.table({"id": pa.array(edge_ids), "src": pa.array(src), "dest": pa.array(dest), "w": weights})
    return nodes, edges


def kernel(with_values):
    cost = pl.col("state.cost") + pl.col("edge.w")
    next_state = {"cost": cost}
    initial = {"cost": 0}
    if with_values:
        next_state |= {"share": pl.col("edge.w") * 0.5, "kind": pl.col("dest.kind")}
        initial |= {"share": 0.0, "kind": "start"}
    return _quorvin.Kernel(visit=cost <= BUDGET, next_state=next_state, stop=pl.col("dest.kind") == "target",
                           initial_state=initial)


def time_conversion(graph, traversal, repeat):
    """(paths, min processor seconds of _take_paths plus freeing its list)."""
    best, count = float("inf"), 0
    for _ in range(repeat):
        result = graph.search(traversal)
        start = time.process_time()
        paths = result._take_paths()
        count = len(paths)
        del paths
        best = min(best, time.process_time() - start)
    return count, best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=50_000)
    parser.add_argument("--edges", type=int, default=500_000)
    parser.add_argument("--starts", type=int, default=48)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    starts = [int(v) for v in np.random.default_rng(5).choice(args.nodes, size=args.starts, replace=False)]
    rows = [("int IDs", False, False), ("str IDs", True, False), ("values", False, True)]
    for name, text_ids, with_values in rows:
        graph = _quorvin.Graph(*tables(args.nodes, args.edges, text_ids))
        ids = [f"n{v}" for v in starts] if text_ids else starts
        traversal = _quorvin.Traversal(kernel(with_values), ids, max_depth=MAX_DEPTH, parallel=False,
                                       intermediate_states=with_values)
        count, seconds = time_conversion(graph, traversal, args.repeat)
        print(f"{name:<8} {count:>8,} paths   {seconds * 1e3:7.1f} ms   {seconds / count * 1e6:6.3f} us per path")


if __name__ == "__main__":
    main()
