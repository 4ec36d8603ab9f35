"""Native-kernel searches as streams of batches next to the whole search, in one run.

Three comparisons, each printed as a ratio with the limit it is held to:

  time      every path of a weighted_budget search on an in-memory random graph (node 0 is
            the target, one edge in five leads to it), streamed in batches of 1024 and
            converted, against search_kernel plus _take_paths; median of --repeat runs of
            each, target at most 1.2
  memory    a depth-first weighted_budget search with 1M result paths on a complete graph
            of 13 nodes, streamed in batches of 1024 whose lists are dropped at once,
            against search_kernel holding the whole result; peak resident memory above the
            graph, each in a fresh process; target at most 0.10
  first     the first batch of 1024 paths of a breadth-first search of the same kind as
            `time` on a graph opened from Parquet with lazy payloads (default 10M edges),
            against the whole search_kernel on that graph; reported, no target

    python bench/bench_stream.py [--edges 10000000] [--repeat 3]
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import time

CACHE = pathlib.Path("/tmp/quorvin-bench-stream")


def random_tables(nodes, edges, seed):
    import numpy as np
    import pyarrow as pa

    rng = np.random.default_rng(seed)
    dest = rng.integers(0, nodes, edges, dtype=np.uint64)
    dest[rng.random(edges) < 0.2] = 0
    node_table = pa.table({"id": np.arange(nodes, dtype=np.uint64)})
    edge_table = pa.table({
        "id": np.arange(edges, dtype=np.uint64),
        "src": rng.integers(0, nodes, edges, dtype=np.uint64),
        "dest": dest,
        "w": rng.integers(1, 10, edges, dtype=np.uint32),
    })
    return node_table, edge_table


def budget_params(budget):
    return {"weight_col": "w", "budget": budget, "target": 0}


# --- time ----------------------------------------------------------------------------------


def time_ratio(repeat):
    import _quorvin

    graph = _quorvin.Graph(*random_tables(20_000, 200_000, 3))
    starts = list(range(1, 201))
    options = dict(max_depth=5, parallel=False)
    params = budget_params(16)

    def whole():
        return len(graph.search_kernel("weighted_budget", params, starts, **options)._take_paths())

    def streamed():
        return sum(len(batch) for batch in
                   graph.search_kernel_batches("weighted_budget", params, starts, batch_size=1024, **options))

    whole()  # decodes the payloads once into the graph's cache, as both then reuse them
    times = {"whole": [], "stream": []}
    counts = set()
    for _ in range(repeat):
        for name, fn in (("whole", whole), ("stream", streamed)):
            start = time.perf_counter()
            counts.add(fn())
            times[name].append(time.perf_counter() - start)
    assert len(counts) == 1
    medians = {name: statistics.median(values) for name, values in times.items()}
    return counts.pop(), medians


# --- memory --------------------------------------------------------------------------------


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def memory_child(mode):
    import pyarrow as pa

    import _quorvin

    n = 13
    pairs = [(s, d) for s in range(n) for d in range(n) if s != d]
    nodes = pa.table({"id": pa.array(range(n), pa.uint64())})
    edges = pa.table({"id": pa.array(range(len(pairs)), pa.uint64()),
                      "src": pa.array([s for s, _ in pairs], pa.uint64()),
                      "dest": pa.array([d for _, d in pairs], pa.uint64()),
                      "w": pa.array([1] * len(pairs), pa.uint64())})
    graph = _quorvin.Graph(nodes, edges)
    params = {"weight_col": "w", "budget": 100, "target": n - 1}
    options = dict(max_depth=8, max_paths=1_000_000, parallel=False)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    base = status_kib("VmRSS:")
    if mode == "whole":
        result = graph.search_kernel("weighted_budget", params, [0], **options)
        paths = result.stats.stopped_paths
    else:
        paths = 0
        for batch in graph.search_kernel_batches("weighted_budget", params, [0], batch_size=1024, **options):
            paths += len(batch)
            del batch
    print(json.dumps({"paths": paths, "peak_mib": (status_kib("VmHWM:") - base) / 1024}))


def in_child(*args):
    out = subprocess.run([sys.executable, __file__, "--child", *args], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


# --- first batch ---------------------------------------------------------------------------


def parquet_files(edges):
    import pyarrow.parquet as pq

    nodes = edges // 10
    directory = CACHE / f"{nodes}-{edges}"
    node_path, edge_path = directory / "nodes.parquet", directory / "edges.parquet"
    if not edge_path.exists():
        directory.mkdir(parents=True, exist_ok=True)
        node_table, edge_table = random_tables(nodes, edges, 7)
        pq.write_table(node_table, node_path)
        pq.write_table(edge_table, edge_path, row_group_size=1_000_000)
    return str(node_path), str(edge_path)


def first_batch(edges):
    import _quorvin

    node_path, edge_path = parquet_files(edges)
    graph = _quorvin.Graph.from_parquet(node_path, edge_path, payloads="lazy")
    starts = list(range(1, 101))
    # Breadth-first: each level's payload rows come in one read per file.
    options = dict(max_depth=4, strategy="bfs")
    params = budget_params(20)
    start = time.perf_counter()
    with graph.search_kernel_batches("weighted_budget", params, starts, batch_size=1024, **options) as stream:
        first = next(stream)
    first_seconds = time.perf_counter() - start
    start = time.perf_counter()
    whole = graph.search_kernel("weighted_budget", params, starts, **options)
    whole_seconds = time.perf_counter() - start
    return len(first), first_seconds, len(whole.paths), whole_seconds


# --- driver --------------------------------------------------------------------------------


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        memory_child(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--edges", type=int, default=10_000_000, help="edges of the lazy Parquet graph")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    paths, medians = time_ratio(args.repeat)
    ratio = medians["stream"] / medians["whole"]
    print(f"time    {paths:,} paths: whole {medians['whole']:.3f} s, streamed {medians['stream']:.3f} s, "
          f"ratio {ratio:.2f} (target <= 1.2)")

    whole, streamed = in_child("whole"), in_child("stream")
    assert whole["paths"] == streamed["paths"]
    ratio = streamed["peak_mib"] / whole["peak_mib"]
    print(f"memory  {whole['paths']:,} paths: whole peak {whole['peak_mib']:.1f} MiB, "
          f"streamed peak {streamed['peak_mib']:.1f} MiB, ratio {ratio:.3f} (target <= 0.10)")

    first, first_seconds, total, whole_seconds = first_batch(args.edges)
    print(f"first   lazy Parquet, {args.edges:,} edges: first batch of {first:,} paths in "
          f"{first_seconds * 1000:.1f} ms, whole search of {total:,} paths in {whole_seconds * 1000:.1f} ms, "
          f"ratio {first_seconds / whole_seconds:.3f}")


if __name__ == "__main__":
    main()
