"""Expression-kernel search from Python: how much of the time goes to converting results.

A seeded random graph (default 200k nodes, 1M edges, out-degree 5 on average) is searched
from every node with three kernels that all produce millions of short paths:

- every-1: every edge ends a path (one transition per result path: the worst case for
  the share of conversion);
- every-2: every path of two edges is a result;
- targets-4: paths of up to four edges that end at a target node (rank < 16, about 1.6%
  of the nodes), the shape of a typical "find routes to X" search.

For each case the script times `Graph.search` (the engine search plus copying the records
out of the graph) and `SearchResult._take_paths` (building the Python tuples, lists and
dicts), as medians over --repeat runs, and prints the share of the total spent in
`_take_paths`.

    python bench/bench_search_python.py [--scale 0.2] [--repeat 5] [--serial]
"""

import argparse
import gc
import importlib.util
import pathlib
import statistics
import time

HERE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("gen_graph", HERE / "gen_graph.py")
gen_graph = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_graph)

import polars as pl  # noqa: E402

import _quorvin  # noqa: E402

FULL_NODES = 200_000
FULL_EDGES = 1_000_000


def kernel(stop):
    c = pl.col
    return _quorvin.Kernel(
        c("edge.weight") >= 0.0,
        {"cost": c("state.cost") + c("edge.weight"), "hops": c("state.hops") + 1},
        stop,
        {"cost": 0.0, "hops": 0},
    )


# name -> (stop expression, max_depth)
CASES = {
    "every-1": (pl.col("state.hops") >= 1, None),
    "every-2": (pl.col("state.hops") >= 2, None),
    "targets-4": (pl.col("dest.rank") < 16, 4),
}


def timed(fn):
    gc.collect()
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def run_case(graph, starts, case, parallel, ids, repeat):
    stop, max_depth = CASES[case]
    traversal = _quorvin.Traversal(kernel(stop), starts, max_depth=max_depth, parallel=parallel)
    search_times, take_times, paths = [], [], 0
    for _ in range(repeat):
        search_time, result = timed(lambda: graph.search(traversal))
        take_time, tuples = timed(result._take_paths)
        paths = len(tuples)
        del tuples, result
        search_times.append(search_time)
        take_times.append(take_time)
    search = statistics.median(search_times)
    take = statistics.median(take_times)
    print(
        f"{ids:>6} ids, {case:>9}, {'parallel' if parallel else 'serial':>8}: "
        f"{paths:>9} paths  search {search:7.3f}s  _take_paths {take:7.3f}s  "
        f"share of total {take / (search + take):5.1%}"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--serial", action="store_true", help="also run the serial search")
    args = parser.parse_args()
    n = max(2, int(FULL_NODES * args.scale))
    m = max(1, int(FULL_EDGES * args.scale))
    topo = gen_graph.topology(n, m)
    print(f"{n} nodes, {m} edges, {_quorvin.pool_thread_count()} pool threads, median of {args.repeat}")
    for ids, make_tables, starts in (
        ("int", gen_graph.dense_tables, list(range(n))),
        ("string", gen_graph.string_tables, [gen_graph.node_label(k) for k in range(n)]),
    ):
        graph = _quorvin.Graph(*make_tables(topo))
        for case in CASES:
            for parallel in (True, False) if args.serial else (True,):
                run_case(graph, starts, case, parallel, ids, args.repeat)


if __name__ == "__main__":
    main()
