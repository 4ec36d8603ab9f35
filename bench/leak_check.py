"""Memory growth of repeated graph work: prints the resident-set growth per iteration of each phase.

Each phase runs its body many times; the first tenth is warm-up (allocator pools, caches, lazy
imports), then the resident set size is sampled and the growth from the end of warm-up to the end
is divided by the measured iterations. A phase passes when that growth stays under 1 KiB per
iteration. A last check builds a large graph, keeps a search result, drops the graph and
requires the graph's memory to come back while the result is still alive and readable.

    python bench/leak_check.py [--scale 0.1]

Exits with status 1 when any phase or the lifetime check fails.
"""

import argparse
import ctypes
import gc
import os
import pathlib
import sys
import tempfile

import pyarrow as pa
import pyarrow.parquet as pq

import _quorvin

LIMIT_BYTES = 1024
PAGE = os.sysconf("SC_PAGE_SIZE")
LIBC = ctypes.CDLL("libc.so.6")


def rss():
    """Resident set size after handing free heap pages back, so that only live memory counts."""
    gc.collect()
    LIBC.malloc_trim(0)
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def tables(nodes, fanout, prefix=""):
    """A string-ID graph: node i has edges to i+1 .. i+fanout (mod nodes), each with a weight."""
    ids = [f"{prefix}n{i}" for i in range(nodes)]
    src = [ids[i] for i in range(nodes) for _ in range(fanout)]
    dest = [ids[(i + k) % nodes] for i in range(nodes) for k in range(1, fanout + 1)]
    edge_count = len(src)
    node_table = pa.table({"id": ids, "score": pa.array(range(nodes), pa.int64())})
    edge_table = pa.table(
        {
            "id": [f"{prefix}e{j}" for j in range(edge_count)],
            "src": src,
            "dest": dest,
            "w": pa.array([1 + j % 3 for j in range(edge_count)], pa.int64()),
        }
    )
    return node_table, edge_table


def hop_kernel():
    import polars as pl

    return _quorvin.Kernel(
        pl.col("edge.w") < 3,
        {"hops": pl.col("state.hops") + 1},
        pl.col("state.hops") >= 3,
        {"hops": 0},
    )


class Setup:
    """Shared inputs, built once before the phases run."""

    def __init__(self, scale, folder):
        nodes = max(50, int(2000 * scale))
        self.node_table, self.edge_table = tables(nodes, 3)
        self.graph = _quorvin.Graph(self.node_table, self.edge_table)
        self.traversal = _quorvin.Traversal(hop_kernel(), ["n0", "n1", "n2", "n3"], max_depth=3, strategy="bfs")
        self.node_path = str(folder / "nodes.parquet")
        self.edge_path = str(folder / "edges.parquet")
        pq.write_table(self.node_table, self.node_path, row_group_size=max(1, nodes // 4))
        pq.write_table(self.edge_table, self.edge_path, row_group_size=max(1, nodes))
        self.lazy = _quorvin.Graph.from_parquet(self.node_path, self.edge_path, payloads="lazy")


def search_one_graph(setup):
    setup.graph.search(setup.traversal)


def build_and_drop(setup):
    _quorvin.Graph(setup.node_table, setup.edge_table)


def parquet_eager(setup):
    _quorvin.Graph.from_parquet(setup.node_path, setup.edge_path)


def parquet_lazy(setup):
    _quorvin.Graph.from_parquet(setup.node_path, setup.edge_path, payloads="lazy")


def weighted_budget_lazy(setup):
    setup.lazy.search_kernel(
        "weighted_budget", {"weight_col": "w", "budget": 6, "target": "n4"}, ["n0", "n1"], max_depth=4, strategy="bfs"
    )


# The phases, in running order: (label, iterations, body). A new kind of resource that must not
# leak (a stream opened and abandoned after one batch, say) is one more entry here.
PHASES = [
    ("searches on one graph", 10_000, search_one_graph),
    ("graphs built and dropped", 1_000, build_and_drop),
    ("Parquet graphs opened and dropped, eager", 1_000, parquet_eager),
    ("Parquet graphs opened and dropped, lazy", 1_000, parquet_lazy),
    ("search_kernel weighted_budget on a lazy Parquet graph", 1_000, weighted_budget_lazy),
]


def measure(setup, iterations, body):
    """(bytes per iteration after warm-up, RSS at the end of warm-up, RSS at the end)."""
    warmup = max(1, iterations // 10)
    for _ in range(warmup):
        body(setup)
    start = rss()
    for _ in range(iterations - warmup):
        body(setup)
    end = rss()
    return (end - start) / (iterations - warmup), start, end


def lifetime_check(scale):
    """RSS growth of a big graph with a live result, and how much of it dropping the graph gives back.

    The input tables stay alive throughout, so what is measured is the graph's own memory (ID
    maps, ID strings, adjacency) and not the Python objects that built the tables.
    """
    node_table, edge_table = tables(max(1000, int(400_000 * scale)), 4, prefix="big-")
    traversal = _quorvin.Traversal(hop_kernel(), ["big-n0"], max_depth=3, strategy="dfs")
    # warm-up: the first big graph leaves the heap larger than it found it, later ones do not
    _quorvin.Graph(node_table, edge_table).search(traversal)
    before = rss()
    graph = _quorvin.Graph(node_table, edge_table)
    result = graph.search(traversal)
    held = rss()
    del graph
    after = rss()
    paths = result.paths
    readable = bool(paths) and all(node.startswith("big-n") for node in paths[0].nodes)
    return held - before, held - after, readable


def mib(n):
    return f"{n / 2**20:8.1f} MiB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scale", type=float, default=1.0, help="size of the graphs (default 1.0)")
    args = parser.parse_args()
    # Arrow buffers come from malloc like the engine's own memory, so freed buffers show in RSS
    pa.set_memory_pool(pa.system_memory_pool())
    ok = True
    with tempfile.TemporaryDirectory(prefix="quorvin-leak-") as folder:
        setup = Setup(args.scale, pathlib.Path(folder))
        print(f"{'phase':56} {'iterations':>10} {'B/iteration':>12} {'RSS after warm-up':>18} {'RSS at end':>12}")
        for label, iterations, body in PHASES:
            growth, start, end = measure(setup, iterations, body)
            verdict = "ok" if growth < LIMIT_BYTES else "GROWS"
            ok &= growth < LIMIT_BYTES
            print(f"{label:56} {iterations:>10} {growth:>12.1f} {mib(start):>18} {mib(end):>12}  {verdict}")
        del setup
    grown, freed, readable = lifetime_check(args.scale)
    # allocator slack keeps a little back; the graph's bulk must return
    returned = freed >= 0.9 * grown
    ok &= returned and readable
    print(
        f"big graph: RSS grew {mib(grown)} while built with a result; dropping the graph gave back {mib(freed)}"
        f" ({freed / max(grown, 1):.0%}); result still readable: {readable}  {'ok' if returned and readable else 'FAIL'}"
    )
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
