"""quorvin demo: a graph of 1M nodes and 10M edges with string IDs, classic walks and path searches.

The path search is an expression kernel written in Polars: from 200 start nodes, every simple
path of at most 4 edges whose summed edge weight stays within a budget and that ends at a node
of rank below 10 (about 1 node in 100). It runs serially (with progress output) and on the pool.
Then the shipped native kernel `weighted_budget` runs by name on the same graph, and once more on
the graph written to Parquet and opened with lazy payloads, which reads only the payload rows the
search reaches. Last, a lazy-Parquet weighted_budget search is consumed as a stream of batches,
stopped early, and the graph's payloads are replaced once the stream is closed.

    python examples/demo.py [--nodes 1000000] [--edges 10000000] [--seed 7]
"""

import argparse
import importlib.util
import pathlib
import statistics
import tempfile
import time
from collections.abc import Callable
from typing import Any, TypeVar

import numpy as np
import polars as pl
import pyarrow as pa
import pyarrow.parquet as pq

import _quorvin

ROOT = pathlib.Path(__file__).resolve().parent.parent
_spec = importlib.util.spec_from_file_location("gen_graph", ROOT / "bench" / "gen_graph.py")
assert _spec is not None and _spec.loader is not None
gen_graph = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_graph)

T = TypeVar("T")
# A graph's IDs are all int or all str; a path as `_take_paths` gives it.
Ids = list[int] | list[str]
TakenPath = tuple[Ids, Ids, dict[str, Any], list[dict[str, Any]] | None]


def step(fn: Callable[[], T], describe: Callable[[T], str]) -> T:
    """Runs fn, prints describe(result) with the time it took, returns the result."""
    start = time.perf_counter()
    result = fn()
    elapsed = time.perf_counter() - start
    shown = f"{elapsed:.2f} s" if elapsed >= 1 else f"{elapsed * 1000:.1f} ms"
    print(f"  {describe(result):<62}{shown:>10}")
    return result


def degree_stats(name: str) -> Callable[[list[int]], str]:
    return lambda values: (f"{name:<11}min {min(values)}   mean {statistics.fmean(values):.2f}   "
                           f"max {max(values)}")


def plural(count: int, word: str) -> str:
    return f"{count:,} {word}{'' if count == 1 else 's'}"


def main() -> None:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--edges", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    print(f"quorvin demo ({_quorvin.pool_thread_count()} pool threads)")
    print()
    nodes, edges = step(
        lambda: gen_graph.string_tables(gen_graph.topology(args.nodes, args.edges, args.seed)),
        lambda t: "generated Arrow tables with string IDs",
    )
    print(f"      nodes: {', '.join(nodes.column_names)}; edges: {', '.join(edges.column_names)}")
    graph = step(
        lambda: _quorvin.Graph(nodes, edges),
        lambda g: f"Graph: {plural(g.node_count, 'node')}, {plural(g.edge_count, 'edge')}",
    )
    step(graph.out_degrees, degree_stats("out-degree"))
    step(graph.degrees, degree_stats("degree"))

    start = gen_graph.node_label(0)
    visited = step(lambda: graph.bfs(start), lambda r: f"bfs from {start!r} reaches {plural(len(r), 'node')}")
    target = visited[-1]
    path = step(
        lambda: graph.shortest_path(start, target),
        lambda p: f"shortest path {start!r} -> {target!r}: {plural(len(p or []) - 1, 'edge')}",
    )
    print(f"      {' -> '.join(map(str, path or []))}")
    step(
        graph.weakly_connected_components,
        lambda c: f"{plural(len(c), 'weakly connected component')}, "
                  f"the largest with {plural(max(map(len, c), default=0), 'node')}",
    )
    starts = [gen_graph.node_label(k) for k in range(200)]
    found = path_search(graph, starts)
    native_search(graph, nodes, edges, starts, found)
    stream_search()


def budget_kernel(budget: float) -> _quorvin.Kernel:
    cost = pl.col("state.cost") + pl.col("edge.weight")
    return _quorvin.Kernel(
        visit=cost <= budget,
        next_state={"cost": cost, "hops": pl.col("state.hops") + 1,
                    "capacity": pl.col("state.capacity") + pl.col("edge.capacity")},
        stop=pl.col("dest.rank") < 10,
        initial_state={"cost": 0.0, "hops": 0, "capacity": 0},
    )


def path_search(graph: _quorvin.Graph, starts: list[str]) -> list[TakenPath]:
    kernel = budget_kernel(1.2)
    print()
    print("  expression kernel: cost + edge.weight <= 1.2, stop at dest.rank < 10, max_depth 4")
    for parallel in (False, True):
        traversal = _quorvin.Traversal(kernel, starts, max_depth=4, parallel=parallel, progress=not parallel)
        result = step(lambda: graph.search(traversal),
                      lambda r: f"{'parallel' if parallel else 'serial':<9}search: {plural(len(r.paths), 'path')}")
    stats = result.stats
    print(f"      evaluated {stats.evaluated_edges:,} edges ({stats.parallel_edges:,} on the pool), "
          f"accepted {stats.accepted_edges:,}, rejected {stats.rejected_edges:,}, "
          f"skipped revisits {stats.skipped_revisits:,}, deepest {stats.max_depth}")
    paths = result._take_paths()
    for nodes, _edges, state, _ in paths[:3]:
        print(f"      {' -> '.join(map(str, nodes))}   cost {state['cost']:.3f}, {state['hops']} hops")
    return paths


def native_search(graph: _quorvin.Graph, nodes: pa.Table, edges: pa.Table, starts: list[str],
                  found: list[TakenPath]) -> None:
    # The target is the end of a path the expression search found, and the budget that
    # path's summed capacity, so the search has at least that answer.
    target = found[0][0][-1] if found else gen_graph.node_label(1)
    budget = found[0][2]["capacity"] if found else 1500
    params = {"weight_col": "capacity", "budget": budget, "target": target}
    starts = starts[:5]
    print()
    print(f"  native kernel weighted_budget from {len(starts)} start nodes: sum of edge.capacity <= {budget}, "
          f"stop at {target!r}, max_depth 4")
    step(lambda: graph.search_kernel("weighted_budget", params, starts, max_depth=4, strategy="bfs"),
         lambda r: f"in memory: {plural(len(r.paths), 'path')}")
    with tempfile.TemporaryDirectory() as folder:
        node_file, edge_file = f"{folder}/nodes.parquet", f"{folder}/edges.parquet"

        def write_files() -> None:
            pq.write_table(nodes, node_file)
            pq.write_table(edges, edge_file, row_group_size=1 << 18)

        step(write_files, lambda _: "wrote the graph to Parquet")
        lazy = step(lambda: _quorvin.Graph.from_parquet(node_file, edge_file, payloads="lazy"),
                    lambda g: f"Graph.from_parquet(payloads='lazy'): {plural(g.edge_count, 'edge')}")
        result = step(lambda: lazy.search_kernel("weighted_budget", params, starts, max_depth=4, strategy="bfs"),
                      lambda r: f"lazy Parquet: {plural(len(r.paths), 'path')}")
        stats = result.stats
        print(f"      read {stats.lazy_payload_requested_rows:,} of {lazy.edge_count:,} edge payload rows "
              f"({stats.lazy_payload_requested_rows / max(lazy.edge_count, 1):.1%}) in "
              f"{plural(stats.lazy_payload_read_calls, 'read')}")
        for nodes_on_path, _edges, state, _ in result._take_paths()[:3]:
            print(f"      {' -> '.join(map(str, nodes_on_path))}   spent {state['spent']}")


def stream_search(nodes: int = 200_000, edges: int = 2_000_000, seed: int = 11) -> None:
    """A weighted_budget search on a lazily read Parquet graph, consumed batch by batch."""
    rng = np.random.default_rng(seed)
    # Node 0 is the target, and one edge in five leads to it.
    dest = rng.integers(0, nodes, edges, dtype=np.uint64)
    dest[rng.random(edges) < 0.2] = 0
    node_table = pa.table({"id": np.arange(nodes, dtype=np.uint64), "rank": rng.integers(0, 100, nodes)})
    edge_table = pa.table({
        "id": np.arange(edges, dtype=np.uint64),
        "src": rng.integers(0, nodes, edges, dtype=np.uint64),
        "dest": dest,
        "w": rng.integers(1, 10, edges, dtype=np.uint32),
    })
    print()
    print(f"  stream: breadth-first weighted_budget (budget 20, target 0), lazy Parquet graph of "
          f"{plural(edges, 'edge')}")
    with tempfile.TemporaryDirectory() as directory:
        node_path, edge_path = f"{directory}/nodes.parquet", f"{directory}/edges.parquet"
        pq.write_table(node_table, node_path)
        pq.write_table(edge_table, edge_path, row_group_size=100_000)
        graph = _quorvin.Graph.from_parquet(node_path, edge_path, payloads="lazy")
        params = {"weight_col": "w", "budget": 20, "target": 0}
        starts = list(range(1, 101))
        with graph.search_kernel_batches("weighted_budget", params, starts, max_depth=4, strategy="bfs",
                                         batch_size=1000) as stream:
            start = time.perf_counter()
            for count, batch in enumerate(stream, 1):
                elapsed = (time.perf_counter() - start) * 1000
                print(f"      batch {count}: {plural(len(batch), 'path')} after {elapsed:.1f} ms")
                if count == 3:
                    break
        stats = stream.stats
        print(f"      stopped after 3 batches: {plural(stats.lazy_payload_read_calls, 'Parquet read')}, "
              f"{plural(stats.materialized_edge_payloads, 'edge payload')} of {edges:,} read")
        graph.set_payloads(node_table.select(["rank"]), edge_table.select(["w"]))
        print("      stream closed by the with block; set_payloads on the same graph succeeded")


if __name__ == "__main__":
    main()
