"""Near-shortest routes on a street network: long paths against the short-path search.

A road-like graph: a grid of streets (both directions) with some streets removed and some
diagonal ones added, street lengths as the edge column `len`, and a node column `remaining`
holding the Dijkstra distance to one target. An expression kernel walks from a start node
towards the target and keeps every route within the shortest distance plus a slack:

    visit = state.dist + edge.len + dest.remaining <= shortest + slack
    stop  = dest.id == target

That finds hundreds of thousands of routes of 50+ edges. The benchmark prints, for the
serial depth-first and breadth-first search, evaluated edges, skipped revisits, routes and
processor nanoseconds per evaluated edge, and the same for the short-path search of
bench_search.py's shape (random graph, six edges at most), with the ratio of the two
(target: long paths cost no more per edge than short ones, ratio near 1).

Then the routes leave the engine: `to_arrow()` and `polars.from_arrow(result.to_arrow())`
against `_take_paths()` plus a Polars DataFrame built from its tuples (target at least 10x),
and, in a fresh process, the peak resident memory that `to_arrow()` adds per byte of the
table it returns (target at most 2). Times are medians of --repeat runs, with the first
search of each kind shown too (it pays for fresh memory); the machine is shared, so
compare ratios rather than absolute times.

    python bench/bench_long_paths.py [--side 78] [--slack 380] [--repeat 3] [--max-visits 1]
"""

import argparse
import heapq
import json
import statistics
import subprocess
import sys
import time

import numpy as np
import polars as pl
import pyarrow as pa

import _quorvin

UNREACHABLE = 1 << 40


def street_grid(side, seed=11):
    """(nodes, edges, target, start, shortest) of a side x side street grid.

    About 38% of the streets are closed, one block in twelve gets a diagonal street;
    every street runs both ways with one length in each direction (80 to 120 metres, a
    diagonal 1.4 times that)."""
    rng = np.random.default_rng(seed)
    streets = []
    for y in range(side):
        for x in range(side):
            v = y * side + x
            if x + 1 < side and rng.random() >= 0.38:
                streets.append((v, v + 1, 1.0))
            if y + 1 < side and rng.random() >= 0.38:
                streets.append((v, v + side, 1.0))
            if x + 1 < side and y + 1 < side and rng.random() < 1 / 12:
                streets.append((v, v + side + 1, 1.4))
    src, dest, length = [], [], []
    for a, b, factor in streets:
        metres = int(rng.integers(80, 121) * factor)
        src += [a, b]
        dest += [b, a]
        length += [metres, metres]
    n = side * side
    start = (side // 8) * side + side // 8
    target = (side // 8 + 28) * side + side // 8 + 29
    remaining = distances_to(n, src, dest, length, target)
    nodes = pa.table({"id": pa.array(np.arange(n, dtype=np.uint64)),
                      "remaining": pa.array(remaining, pa.int64())})
    edges = pa.table({"id": pa.array(np.arange(len(src), dtype=np.uint64)),
                      "src": pa.array(src, pa.uint64()), "dest": pa.array(dest, pa.uint64()),
                      "len": pa.array(length, pa.uint32())})
    return nodes, edges, start, target, remaining[start]


def distances_to(n, src, dest, length, target):
    """Dijkstra over the reversed edges: every node's distance to `target`."""
    incoming = [[] for _ in range(n)]
    for s, d, w in zip(src, dest, length):
        incoming[d].append((s, w))
    dist = [UNREACHABLE] * n
    dist[target] = 0
    heap = [(0, target)]
    while heap:
        d, v = heapq.heappop(heap)
        if d > dist[v]:
            continue
        for u, w in incoming[v]:
            if d + w < dist[u]:
                dist[u] = d + w
                heapq.heappush(heap, (d + w, u))
    return dist


def route_kernel(target, limit):
    dist = pl.col("state.dist") + pl.col("edge.len")
    return _quorvin.Kernel(visit=dist + pl.col("dest.remaining") <= limit, next_state={"dist": dist},
                           stop=pl.col("dest.id") == target, initial_state={"dist": 0})


def short_search():
    """The short-path search of bench_search.py's shape: (graph, traversal)."""
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    import bench_search

    nodes, edges = bench_search.tables(100_000, 1_000_000)
    graph = _quorvin.Graph(nodes, edges)
    traversal = _quorvin.Traversal(bench_search.kernel(18), bench_search.start_nodes(100_000, 64),
                                   max_depth=bench_search.MAX_DEPTH, parallel=False)
    return graph, traversal


def long_search(args, strategy):
    nodes, edges, start, target, shortest = street_grid(args.side)
    graph = _quorvin.Graph(nodes, edges)
    traversal = _quorvin.Traversal(route_kernel(target, shortest + args.slack), [start], strategy=strategy,
                                   max_visits_per_node=args.max_visits, parallel=False)
    return graph, traversal, shortest


def median_search(graph, traversal, repeat):
    """Median wall-clock and processor seconds of `repeat` searches, the first search's
    processor seconds, and the last result. The processor time of a serial search is what
    it would take on an idle machine, near enough; the machines here are shared, so the
    per-edge ratio uses it. The first search pays for fresh pages for its routes, which the
    later ones find freed by their predecessor."""
    walls, cpus, result = [], [], None
    for _ in range(repeat):
        del result
        wall, cpu = time.perf_counter(), time.process_time()
        result = graph.search(traversal)
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
    return (statistics.median(walls), statistics.median(cpus), cpus[0]), result


def describe(name, seconds, result):
    wall, cpu, first_cpu = seconds
    s = result.stats
    per_edge = cpu / s.evaluated_edges * 1e9
    print(f"  {name:<14} {wall * 1e3:8.1f} ms ({cpu * 1e3:8.1f} ms processor)  evaluated {s.evaluated_edges:>10,}  "
          f"skipped revisits {s.skipped_revisits:>10,}  paths {s.stopped_paths:>8,}  max depth {s.max_depth:>3}  "
          f"{per_edge:6.1f} ns/edge")
    print(f"  {'':<14} first search in the process {first_cpu * 1e3:8.1f} ms processor "
          f"({first_cpu / s.evaluated_edges * 1e9:.1f} ns/edge)")
    return per_edge


def median_time(fn, repeat, fresh=None):
    """Median (wall-clock, processor) seconds of `repeat` calls of fn, given a fresh value
    made by `fresh` each time when set."""
    walls, cpus = [], []
    for _ in range(repeat):
        arg = () if fresh is None else (fresh(),)
        wall, cpu = time.perf_counter(), time.process_time()
        fn(*arg)
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
        del arg
    return statistics.median(walls), statistics.median(cpus)


def shown(seconds):
    return f"{seconds[0] * 1e3:8.1f} ms ({seconds[1] * 1e3:8.1f} ms processor)"


def take_paths_frame(result):
    tuples = result._take_paths()
    return pl.DataFrame({"nodes": [t[0] for t in tuples], "edges": [t[1] for t in tuples],
                         "dist": [t[2]["dist"] for t in tuples]},
                        schema={"nodes": pl.List(pl.UInt64), "edges": pl.List(pl.UInt64), "dist": pl.Int64})


def compare_conversion(graph, traversal, repeat):
    result = graph.search(traversal)
    table = result.to_arrow()
    frame = pl.from_arrow(table)
    check = take_paths_frame(graph.search(traversal))
    assert frame.equals(check), "to_arrow and _take_paths disagree"
    print(f"  table: {table.num_rows:,} rows, {table.nbytes / 2**20:,.1f} MiB")
    del table, frame, check
    arrow_s = median_time(result.to_arrow, repeat)
    polars_s = median_time(lambda: pl.from_arrow(result.to_arrow()), repeat)
    tuples_s = median_time(take_paths_frame, repeat, fresh=lambda: graph.search(traversal))
    take_s = median_time(lambda r: r._take_paths(), 1, fresh=lambda: graph.search(traversal))
    print(f"  to_arrow()                    {shown(arrow_s)}   (target well under 300 ms)")
    print(f"  polars.from_arrow(to_arrow()) {shown(polars_s)}")
    print(f"  _take_paths() + DataFrame     {shown(tuples_s)}   "
          f"{tuples_s[0] / polars_s[0]:.1f}x the Arrow route (target at least 10x)")
    print(f"  _take_paths() alone           {shown(take_s)}")


def status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    raise KeyError(key)


def memory_child(args):
    graph, traversal, _ = long_search(args, "dfs")
    result = graph.search(traversal)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    base = status_kib("VmRSS:")
    table = result.to_arrow()
    peak = status_kib("VmHWM:") - base
    print(json.dumps({"peak_bytes": peak * 1024, "table_bytes": table.nbytes}))


def compare_memory(args):
    argv = [sys.executable, __file__, "--child", "--side", str(args.side), "--slack", str(args.slack),
            "--max-visits", str(args.max_visits)]
    out = subprocess.run(argv, check=True, capture_output=True, text=True)
    m = json.loads(out.stdout.strip().splitlines()[-1])
    print(f"  to_arrow() peak memory {m['peak_bytes'] / 2**20:,.1f} MiB for a table of "
          f"{m['table_bytes'] / 2**20:,.1f} MiB: {m['peak_bytes'] / m['table_bytes']:.2f} bytes per byte "
          f"(target at most 2)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--side", type=int, default=78)
    parser.add_argument("--slack", type=int, default=380)
    parser.add_argument("--max-visits", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        memory_child(args)
        return

    graph, traversal = short_search()
    print("short paths (bench_search.py's large instance, serial):")
    short_s, short_result = median_search(graph, traversal, args.repeat)
    short_ns = describe("depth-first", short_s, short_result)
    del graph, traversal, short_result

    for strategy in ("dfs", "bfs"):
        graph, traversal, shortest = long_search(args, strategy)
        if strategy == "dfs":
            print(f"long routes: {graph.node_count:,} nodes, {graph.edge_count:,} edges, shortest route "
                  f"{shortest} m, slack {args.slack} m, max_visits_per_node {args.max_visits}, serial:")
        seconds, result = median_search(graph, traversal, args.repeat)
        name = "depth-first" if strategy == "dfs" else "breadth-first"
        long_ns = describe(name, seconds, result)
        print(f"  {'':<14} {long_ns / short_ns:.2f}x the short-path processor time per edge (target near 1)")
        del result
    graph, traversal, _ = long_search(args, "dfs")
    print("routes into Polars:")
    compare_conversion(graph, traversal, args.repeat)
    compare_memory(args)


if __name__ == "__main__":
    main()
