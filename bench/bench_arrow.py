"""Results into Polars: SearchResult.to_arrow() against _take_paths() plus a DataFrame built
from the tuples, for many short paths and for long ones, and against a hand-written limit: filling
one new UInt64 array as long as all the IDs of the table. Prints medians and their ratios."""

import statistics
import time

import numpy as np
import polars as pl
import pyarrow as pa

import _quorvin

RUNS = 3


def u64(values):
    return pa.array(values, pa.uint64())


def short_paths_graph(starts=1000, fanout=1000):
    """`starts` nodes with `fanout` edges each to nodes of their own: starts * fanout paths of one edge."""
    n = starts + starts * fanout
    src = [s for s in range(starts) for _ in range(fanout)]
    dest = list(range(starts, n))
    g = _quorvin.Graph(pa.table({"id": u64(range(n))}),
                       pa.table({"id": u64(range(len(src))), "src": u64(src), "dest": u64(dest)}))
    return g, list(range(starts)), {}


def long_paths_graph(layers=57):
    """Layers of two nodes, each joined to both of the next layer: 2^56 routes of 57 nodes."""
    n = 2 * layers
    src = [2 * layer + a for layer in range(layers - 1) for a in (0, 1) for _ in (0, 1)]
    dest = [2 * (layer + 1) + b for layer in range(layers - 1) for _ in (0, 1) for b in (0, 1)]
    g = _quorvin.Graph(pa.table({"id": u64(range(n))}),
                       pa.table({"id": u64(range(len(src))), "src": u64(src), "dest": u64(dest)}))
    return g, [0], {"max_paths": 600_000}


def search(g, starts, extra, hops):
    kernel = _quorvin.Kernel(pl.lit(True), {"hops": pl.col("state.hops") + 1}, pl.col("state.hops") >= hops,
                             {"hops": 0})
    return g.search(_quorvin.Traversal(kernel, starts, strategy="dfs", parallel=False, **extra))


def via_tuples(result):
    tuples = result._take_paths()
    return pl.DataFrame({"nodes": [t[0] for t in tuples], "edges": [t[1] for t in tuples],
                         "hops": [t[2]["hops"] for t in tuples]})


def via_arrow(result):
    return pl.from_arrow(result.to_arrow())


def id_floor(result):
    """New memory for every ID of the table, written once."""
    table = result.to_arrow()
    count = sum(len(table.column(name).combine_chunks().flatten()) for name in ("nodes", "edges"))
    del table
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        ids = np.arange(count, dtype=np.uint64)
        times.append(time.perf_counter() - start)
        del ids
    return statistics.median(times)


def median_time(make, convert):
    times = []
    for _ in range(RUNS):
        result = make()
        start = time.perf_counter()
        frame = convert(result)
        times.append(time.perf_counter() - start)
        del frame, result
    return statistics.median(times)


def main():
    for name, (g, starts, extra), hops in [("1M paths of 2 nodes", short_paths_graph(), 1),
                                           ("600k paths of 57 nodes", long_paths_graph(), 56)]:
        make = lambda: search(g, starts, extra, hops)  # noqa: E731
        arrow_frame, tuple_frame = via_arrow(make()), via_tuples(make())
        assert arrow_frame.height == tuple_frame.height
        assert arrow_frame.row(0) == tuple_frame.row(0)
        del arrow_frame, tuple_frame
        tuples_s = median_time(make, via_tuples)
        arrow_s = median_time(make, via_arrow)
        floor_s = id_floor(make())
        print(f"{name}: _take_paths + DataFrame {tuples_s:.3f} s, to_arrow + from_arrow {arrow_s:.3f} s "
              f"({tuples_s / arrow_s:.1f}x faster); filling the IDs alone {floor_s:.3f} s "
              f"(to_arrow {arrow_s / floor_s:.1f}x that)")


if __name__ == "__main__":
    main()
