"""Budgeted path enumeration: quorvin expression kernels against DuckDB and networkx.

From a set of start nodes, every simple path of at most 6 edges whose summed UInt32 weight
stays within a budget and that ends at a target node (a path stops at the first target it
reaches). quorvin runs it as an expression kernel, serially and on the pool, and hands the
paths back as an Arrow table (node IDs, edge IDs, final state); DuckDB as a recursive CTE
carrying the path's nodes and edges as lists, fetched as the same kind of Arrow table (and,
on the large instance, once more counting the paths only, without the edge list); networkx
as a pure-Python walk on a smaller instance that counts its paths. Every engine must find
the same number of paths.

The same search towards one target node runs as the native `weighted_budget` kernel through
Graph.search_kernel (typed form, serial, in memory), as the expression kernel and as a DuckDB
recursive CTE on the large instance; it prints DuckDB's time and the expression kernel's time
as ratios to the typed kernel's.

With --shape power the edge endpoints follow a power law (a few hubs hold most edges) instead
of being uniform, and a search from hub start nodes (half as many, half the budget) shows how
the parallel search copes with start nodes of very different sizes; --native-only runs the
native comparison alone, where the expression kernel runs both compiled (the default) and
interpreted.

    python bench/bench_search.py [--nodes 100000] [--edges 1000000] [--starts 64] [--budget 18]
                                 [--shape uniform|power] [--native-only]
"""

import argparse
import time

import duckdb
import networkx as nx
import numpy as np
import polars as pl
import pyarrow as pa

import _quorvin

MAX_DEPTH = 6


SHAPE = "uniform"


def endpoints(rng, n, m):
    if SHAPE == "uniform":
        return rng.integers(0, n, size=m, dtype=np.uint64)
    # node i drawn with weight 1 / (i + 1), under a random relabelling so hubs are spread out
    weights = 1.0 / np.arange(1, n + 1)
    labels = rng.permutation(n).astype(np.uint64)
    return labels[rng.choice(n, size=m, p=weights / weights.sum())]


def tables(n, m, seed=3):
    rng = np.random.default_rng(seed)
    kind = np.where(rng.random(n) < 0.05, "target", "plain")
    nodes = pa.table({"id": pa.array(np.arange(n, dtype=np.uint64)), "kind": pa.array(kind)})
    edges = pa.table({
        "id": pa.array(np.arange(m, dtype=np.uint64)),
        "src": pa.array(endpoints(rng, n, m)),
        "dest": pa.array(endpoints(rng, n, m)),
        "w": pa.array(rng.integers(1, 11, size=m, dtype=np.uint32)),
    })
    return nodes, edges


def start_nodes(n, count):
    return [int(v) for v in np.random.default_rng(5).choice(n, size=count, replace=False)]


def kernel(budget):
    cost = pl.col("state.cost") + pl.col("edge.w")
    return _quorvin.Kernel(
        visit=cost <= budget,
        next_state={"cost": cost},
        stop=pl.col("dest.kind") == "target",
        initial_state={"cost": 0},
    )


def timed(fn, runs=3):
    """Fastest of `runs` calls in seconds, and the last result: on a shared machine the
    fastest run is the one least disturbed by other work, for every engine alike."""
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def quorvin_search(graph, k, starts, parallel, interpreted=False):
    """(search seconds, conversion seconds, path count) of one search whose paths come back
    as an Arrow table, the form a data user takes them in."""
    traversal = _quorvin.Traversal(k, starts, max_depth=MAX_DEPTH, parallel=parallel)
    t0 = time.perf_counter()
    result = graph._search_interpreted(traversal) if interpreted else graph.search(traversal)
    t1 = time.perf_counter()
    table = result.to_arrow()
    t2 = time.perf_counter()
    return t1 - t0, t2 - t1, table.num_rows


def duckdb_search(nodes, edges, starts, budget, stop="n.kind = 'target'", count_only=False):
    """Paths ending at the first node for which the SQL condition `stop` holds (`n` is the
    node row of the edge's destination), as an Arrow table of node IDs, edge IDs and cost:
    the same table quorvin's to_arrow() returns. With `count_only` DuckDB only counts the
    paths and carries no edge list, less work than quorvin does. The path count either way."""
    con = duckdb.connect()
    con.register("nodes_t", nodes)
    con.register("edges_t", edges)
    con.register("starts_t", pa.table({"s": pa.array(starts, pa.uint64())}))
    # The edge list's column, start value and step in the CTE, and the columns selected.
    if count_only:
        edge_column = edge_start = edge_step = ""
        columns = "count(*)"
    else:
        edge_column, edge_start, edge_step = "edge_path, ", ", []::UBIGINT[]", ", list_append(w.edge_path, e.id)"
        columns = "path AS nodes, edge_path AS edges, cost"
    query = f"""
        WITH RECURSIVE walk(node, path, {edge_column}cost, depth, stopped) AS (
            SELECT s, [s]{edge_start}, 0::BIGINT, 0, false FROM starts_t
            UNION ALL
            SELECT e.dest, list_append(w.path, e.dest){edge_step}, w.cost + e.w, w.depth + 1, {stop}
            FROM walk w
            JOIN edges_t e ON e.src = w.node
            JOIN nodes_t n ON n.id = e.dest
            WHERE NOT w.stopped AND w.depth < {MAX_DEPTH} AND w.cost + e.w <= {budget}
              AND NOT list_contains(w.path, e.dest)
        )
        SELECT {columns} FROM walk WHERE stopped
    """
    if count_only:
        return con.execute(query).fetchone()[0]
    return con.sql(query).to_arrow_table().num_rows


def duckdb_count_only(nodes, edges, starts, budget):
    return duckdb_search(nodes, edges, starts, budget, count_only=True)


def networkx_search(nodes, edges, starts, budget):
    graph = nx.MultiDiGraph()
    graph.add_nodes_from(nodes.column("id").to_pylist())
    graph.add_edges_from(
        (s, d, {"w": w}) for s, d, w in zip(edges.column("src").to_pylist(), edges.column("dest").to_pylist(),
                                            edges.column("w").to_pylist())
    )
    target = {v for v, k in zip(nodes.column("id").to_pylist(), nodes.column("kind").to_pylist()) if k == "target"}
    found = 0

    def walk(node, on_path, cost, depth):
        nonlocal found
        if depth == MAX_DEPTH:
            return
        for _, dest, data in graph.out_edges(node, data=True):
            spent = cost + data["w"]
            if dest in on_path or spent > budget:
                continue
            if dest in target:
                found += 1
                continue
            on_path.add(dest)
            walk(dest, on_path, spent, depth + 1)
            on_path.discard(dest)

    for s in starts:
        walk(s, {s}, 0, 0)
    return found


def compare_native(n, m, starts_count, budget, native_only=False):
    """The weighted_budget kernel by name against the expression kernel and DuckDB."""
    nodes, edges = tables(n, m)
    starts = start_nodes(n, starts_count)
    target = n // 3
    if SHAPE == "power":
        # start where edges leave (hubs more often) and aim at the biggest hub
        starts = hub_starts(edges, starts_count, spread=4)
        target = int(np.bincount(edges.column("dest").to_numpy().astype(np.int64)).argmax())
    graph = _quorvin.Graph(nodes, edges)
    params = {"weight_col": "w", "budget": budget, "target": target}
    print(f"weighted_budget to one target: {n:,} nodes, {m:,} edges, {starts_count} start nodes, "
          f"budget {budget}, target {target}")

    def native():
        # converted as the expression kernel's paths are, so that millions of paths cost both the same
        result = graph.search_kernel("weighted_budget", params, starts, max_depth=MAX_DEPTH, parallel=False)
        return result.to_arrow().num_rows

    expression = _quorvin.Kernel(
        visit=pl.col("state.cost") + pl.col("edge.w") <= budget,
        next_state={"cost": pl.col("state.cost") + pl.col("edge.w")},
        stop=pl.col("dest.id") == target,
        initial_state={"cost": 0},
    )
    native()  # decodes the weight column into the graph's typed payload cache
    native_s, count = timed(native, runs=5)
    expression_s, (_, _, expression_count) = timed(lambda: quorvin_search(graph, expression, starts, False), runs=3)
    interpreted_s, (_, _, interpreted_count) = timed(
        lambda: quorvin_search(graph, expression, starts, False, interpreted=True), runs=3)
    counts = [("expression kernel", expression_count), ("interpreted", interpreted_count)]
    if not native_only:
        duckdb_s, duckdb_count = timed(lambda: duckdb_search(nodes, edges, starts, budget, f"n.id = {target}"), runs=3)
        counts.append(("duckdb", duckdb_count))
    for name, other in counts:
        assert other == count, f"{name} found {other:,} paths, the native kernel {count:,}"
    print(f"  native typed serial {native_s * 1e3:9.1f} ms   {count:,} paths")
    print(f"  expression serial   {expression_s * 1e3:9.1f} ms   {expression_s / native_s:.2f}x the native kernel   "
          f"({graph._kernel_execution(_quorvin.Traversal(expression, starts))})")
    print(f"  interpreted serial  {interpreted_s * 1e3:9.1f} ms   {interpreted_s / native_s:.2f}x the native kernel")
    if native_only:
        return
    print(f"  duckdb              {duckdb_s * 1e3:9.1f} ms   native kernel {duckdb_s / native_s:.1f}x faster "
          f"(target at least 8x)")


def hub_starts(edges, count, spread=8):
    """The first `count` distinct sources among the first `count * spread` edges: on a
    power-law graph mostly hubs, whose searches differ widely in size."""
    sources = edges.column("src").to_numpy()
    return [int(v) for v in dict.fromkeys(sources[:count * spread].tolist())][:count]


def compare(name, n, m, starts_count, budget, peers, hubs=False):
    nodes, edges = tables(n, m)
    starts = hub_starts(edges, starts_count) if hubs else start_nodes(n, starts_count)
    graph = _quorvin.Graph(nodes, edges)
    k = kernel(budget)
    print(f"{name}: {n:,} nodes, {m:,} edges, {starts_count} start nodes, budget {budget}, "
          f"{_quorvin.pool_thread_count()} pool threads")
    serial_s, (search_s, convert_s, count) = timed(lambda: quorvin_search(graph, k, starts, False))
    parallel_s, (p_search_s, p_convert_s, p_count) = timed(lambda: quorvin_search(graph, k, starts, True))
    assert p_count == count, (p_count, count)
    total = search_s + convert_s
    print(f"  quorvin serial    {serial_s * 1e3:9.1f} ms   {count:,} paths   "
          f"(to_arrow {convert_s / total:.0%} of it)")
    print(f"  quorvin parallel  {parallel_s * 1e3:9.1f} ms   speed-up {serial_s / parallel_s:.2f}x   "
          f"(to_arrow {p_convert_s / (p_search_s + p_convert_s):.0%} of it)")
    for peer_name, run in peers:
        peer_s, peer_count = timed(lambda: run(nodes, edges, starts, budget), runs=2)
        status = "same count" if peer_count == count else f"MISMATCH: {peer_count:,} paths"
        print(f"  {peer_name:<17} {peer_s * 1e3:9.1f} ms   {status}   "
              f"serial {peer_s / serial_s:.0f}x slower, parallel {peer_s / parallel_s:.0f}x slower")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--starts", type=int, default=64)
    parser.add_argument("--budget", type=int, default=18)
    parser.add_argument("--shape", choices=["uniform", "power"], default="uniform")
    parser.add_argument("--native-only", action="store_true")
    args = parser.parse_args()
    global SHAPE
    SHAPE = args.shape
    if args.native_only:
        compare_native(args.nodes, args.edges, args.starts, args.budget, native_only=True)
        return
    compare("large", args.nodes, args.edges, args.starts, args.budget,
            [("duckdb", duckdb_search), ("duckdb count only", duckdb_count_only)])
    print()
    if SHAPE == "power":
        compare("large, hub start nodes", args.nodes, args.edges, args.starts // 2, args.budget // 2, [], hubs=True)
        print()
    compare_native(args.nodes, args.edges, args.starts, args.budget)
    print()
    compare("small", args.nodes // 10, args.edges // 10, max(2, args.starts // 4), args.budget,
            [("networkx", networkx_search), ("duckdb", duckdb_search)])


if __name__ == "__main__":
    main()
