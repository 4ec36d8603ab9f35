"""Opening a graph from Parquet: quorvin's two modes next to reading the files with pyarrow.

A seeded random graph (default 1M nodes, 10M edges, dense UInt64 IDs) is written once to
/tmp/quorvin-bench-parquet, each file with 20 payload columns (floats, integers, strings) in
several row groups, and reused while its parameters stay the same. Three ways to open it:

  topology   Graph.from_parquet(nodes, edges, payloads="lazy"): only the ID columns
  eager      Graph.from_parquet(nodes, edges): every column
  pyarrow    pyarrow.parquet.read_table of both files, combine_chunks, `src_id`/`dest_id`
             renamed, then Graph(nodes, edges)

Every run happens in a fresh process, which reports its time and its peak resident memory
above what it held right after the imports. The table shows the median time over --repeat
runs and the largest peak; then the ratios the loader is held to:

  eager / pyarrow                   time, target at most 1.1
  eager / topology                  time, target at least 3
  topology peak / (topology + chunk) target at most 1, where the topology is the decoded ID
                                    columns plus the adjacency built from them, and the chunk
                                    the largest uncompressed ID column chunk in the files

    python bench/bench_parquet.py [--scale 0.1] [--repeat 3]
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys

CACHE = pathlib.Path("/tmp/quorvin-bench-parquet")
FULL_NODES = 1_000_000
FULL_EDGES = 10_000_000
PAYLOAD_COLUMNS = 20
ROW_GROUPS = 8
MODES = ["topology", "eager", "pyarrow"]


# --- data ----------------------------------------------------------------------------------


def payload_columns(rng, rows):
    import numpy as np
    import pyarrow as pa
    import pyarrow.compute as pc

    words = pa.array([f"w{k:03d}" for k in range(500)])
    columns = {}
    for k in range(PAYLOAD_COLUMNS):
        kind = k % 5
        if kind in (0, 1):
            columns[f"f{k}"] = pa.array(rng.random(rows))
        elif kind == 2:
            columns[f"i{k}"] = pa.array(rng.integers(0, 1_000_000, size=rows, dtype=np.int64))
        elif kind == 3:
            columns[f"u{k}"] = pa.array(rng.integers(0, 1000, size=rows, dtype=np.int32))
        else:
            columns[f"s{k}"] = pc.take(words, pa.array(rng.integers(0, len(words), size=rows)))
    return columns


def write_files(n, m, seed):
    """The two files for these parameters, written unless a previous run left them."""
    directory = CACHE / f"n{n}-m{m}-s{seed}"
    nodes, edges = directory / "nodes.parquet", directory / "edges.parquet"
    if nodes.exists() and edges.exists():
        return str(nodes), str(edges)
    import numpy as np
    import pyarrow as pa
    import pyarrow.parquet as pq

    directory.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(seed)
    node_table = pa.table({"id": pa.array(np.arange(n, dtype=np.uint64)), **payload_columns(rng, n)})
    pq.write_table(node_table, nodes.with_suffix(".tmp"), row_group_size=-(-n // ROW_GROUPS))
    del node_table
    edge_table = pa.table(
        {
            "id": pa.array(np.arange(m, dtype=np.uint64)),
            "src_id": pa.array(rng.integers(0, n, size=m, dtype=np.uint64)),
            "dest_id": pa.array(rng.integers(0, n, size=m, dtype=np.uint64)),
            **payload_columns(rng, m),
        }
    )
    pq.write_table(edge_table, edges.with_suffix(".tmp"), row_group_size=-(-m // ROW_GROUPS))
    del edge_table
    nodes.with_suffix(".tmp").rename(nodes)
    edges.with_suffix(".tmp").rename(edges)
    return str(nodes), str(edges)


def id_column_sizes(nodes, edges):
    """Bytes of the decoded ID columns, and the largest uncompressed ID column chunk."""
    import pyarrow.parquet as pq

    total, largest = 0, 0
    for path, names in [(nodes, {"id"}), (edges, {"id", "src_id", "dest_id"})]:
        meta = pq.ParquetFile(path).metadata
        total += 8 * meta.num_rows * len(names)
        for g in range(meta.num_row_groups):
            group = meta.row_group(g)
            for c in range(group.num_columns):
                if group.column(c).path_in_schema in names:
                    largest = max(largest, group.column(c).total_uncompressed_size)
    return total, largest


# --- one run in a fresh process ------------------------------------------------------------


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def child(mode, nodes, edges):
    import time

    import pyarrow.parquet as pq

    import _quorvin

    # Peak from here on: the imports are not the loader's.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    base = resident_kib()
    start = time.perf_counter()
    if mode == "topology":
        g = _quorvin.Graph.from_parquet(nodes, edges, payloads="lazy")
    elif mode == "eager":
        g = _quorvin.Graph.from_parquet(nodes, edges)
    else:
        node_table = pq.read_table(nodes).combine_chunks()
        edge_table = pq.read_table(edges).combine_chunks()
        renamed = {"src_id": "src", "dest_id": "dest"}
        edge_table = edge_table.rename_columns([renamed.get(c, c) for c in edge_table.column_names])
        g = _quorvin.Graph(node_table, edge_table)
    seconds = time.perf_counter() - start
    report = {
        "seconds": seconds,
        "peak_mib": (peak_kib() - base) / 1024,
        "held_mib": (resident_kib() - base) / 1024,
        "nodes": g.node_count,
        "edges": g.edge_count,
    }
    print(json.dumps(report))


def run(mode, nodes, edges):
    out = subprocess.run(
        [sys.executable, __file__, "--child", mode, nodes, edges], check=True, capture_output=True, text=True
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


# --- driver --------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of 1M nodes / 10M edges")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--child", nargs=3, metavar=("MODE", "NODES", "EDGES"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(*args.child)
        return

    n, m = max(1, int(FULL_NODES * args.scale)), max(1, int(FULL_EDGES * args.scale))
    nodes, edges = write_files(n, m, args.seed)
    print(f"graph: {n} nodes, {m} edges, {PAYLOAD_COLUMNS} payload columns per file, {ROW_GROUPS} row groups")
    print(f"files: {nodes} ({pathlib.Path(nodes).stat().st_size >> 20} MiB), "
          f"{edges} ({pathlib.Path(edges).stat().st_size >> 20} MiB)")

    results = {mode: [] for mode in MODES}
    for _ in range(args.repeat):
        for mode in MODES:
            results[mode].append(run(mode, nodes, edges))
    for mode in MODES:
        counts = {(r["nodes"], r["edges"]) for r in results[mode]}
        assert counts == {(n, m)}, (mode, counts)

    time_of = {mode: statistics.median(r["seconds"] for r in results[mode]) for mode in MODES}
    peak_of = {mode: max(r["peak_mib"] for r in results[mode]) for mode in MODES}
    held_of = {mode: statistics.median(r["held_mib"] for r in results[mode]) for mode in MODES}
    print(f"\n{'mode':<10} {'median s':>9} {'peak MiB':>9} {'held MiB':>9}")
    for mode in MODES:
        print(f"{mode:<10} {time_of[mode]:>9.3f} {peak_of[mode]:>9.0f} {held_of[mode]:>9.0f}")

    id_bytes, chunk_bytes = id_column_sizes(nodes, edges)
    adjacency_bytes = 4 * (n + 1) + 8 * m  # offsets, targets and edge IDs, all u32
    bound_mib = (id_bytes + adjacency_bytes + chunk_bytes) / 2**20
    print(f"\ntopology: ID columns {id_bytes / 2**20:.0f} MiB + adjacency {adjacency_bytes / 2**20:.0f} MiB; "
          f"largest ID column chunk {chunk_bytes / 2**20:.1f} MiB")
    print(f"eager / pyarrow time:                {time_of['eager'] / time_of['pyarrow']:.2f}  (target <= 1.1)")
    print(f"eager / topology time:               {time_of['eager'] / time_of['topology']:.2f}  (target >= 3)")
    print(f"topology peak / (topology + chunk):  {peak_of['topology'] / bound_mib:.2f}  (target <= 1)")
    print(f"eager peak / pyarrow peak:           {peak_of['eager'] / peak_of['pyarrow']:.2f}")


if __name__ == "__main__":
    main()
