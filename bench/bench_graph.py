"""Graph construction and classic walks: quorvin next to rustworkx and python-igraph.

All three libraries get the same random directed graph (default 1M nodes, 10M edges, seeded).
quorvin reads it from Arrow tables, once with dense UInt64 IDs and once with shuffled string
IDs, each carrying two payload columns per table; the peers get the edges as numpy arrays and
their times include the conversion from numpy and building the Python result lists.

Operations run in the order listed, each repeat on a freshly built graph, so the first
operation that needs predecessors (`degrees`) pays for quorvin's lazily built incoming
adjacency, which the peers build up front during construction.

The table prints the median over --repeat runs and the ratio of quorvin's time to the
fastest peer's (below 1 means quorvin is faster). A separate fresh process measures quorvin's
peak memory for building the dense graph.

    python bench/bench_graph.py [--scale 0.2] [--repeat 5]
"""

import argparse
import gc
import importlib.util
import json
import pathlib
import resource
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("gen_graph", HERE / "gen_graph.py")
gen_graph = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_graph)

import _quorvin  # noqa: E402

OPS = ["build", "out_degrees", "degrees", "bfs", "dfs", "shortest_path", "wcc"]
FULL_NODES = 1_000_000
FULL_EDGES = 10_000_000


def timed(fn):
    gc.collect()
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


# --- one repeat per library; each returns {op: seconds} ------------------------------------


def run_quorvin(nodes, edges, start, target):
    times = {}
    times["build"], g = timed(lambda: _quorvin.Graph(nodes, edges))
    times["out_degrees"], _ = timed(g.out_degrees)
    times["degrees"], _ = timed(g.degrees)
    times["bfs"], visited = timed(lambda: g.bfs(start))
    times["dfs"], _ = timed(lambda: g.dfs(start))
    times["shortest_path"], path = timed(lambda: g.shortest_path(start, target))
    times["wcc"], _ = timed(g.weakly_connected_components)
    return times, {"bfs": len(visited), "path": len(path) if path else 0}


def run_rustworkx(topo, start, target):
    import rustworkx as rx

    def build():
        g = rx.PyDiGraph(node_count_hint=topo.n, edge_count_hint=topo.m)
        g.add_nodes_from(range(topo.n))
        g.extend_from_edge_list(list(zip(topo.src.tolist(), topo.dst.tolist())))
        return g

    def flatten(layers):
        return [v for layer in layers for v in layer]

    times = {}
    times["build"], g = timed(build)
    times["out_degrees"], _ = timed(lambda: [g.out_degree(v) for v in range(topo.n)])
    times["degrees"], _ = timed(lambda: [g.in_degree(v) + g.out_degree(v) for v in range(topo.n)])
    times["bfs"], visited = timed(lambda: flatten(rx.digraph_bfs_layers(g, [start])))
    times["dfs"], _ = timed(lambda: [start] + [v for _, v in rx.digraph_dfs_edges(g, start)])
    def shortest_path():
        paths = rx.digraph_dijkstra_shortest_paths(g, start, target=target)
        return list(paths[target]) if target in paths else None

    times["shortest_path"], path = timed(shortest_path)
    times["wcc"], _ = timed(lambda: [list(c) for c in rx.weakly_connected_components(g)])
    return times, {"bfs": len(visited), "path": len(path) if path else 0}


def run_igraph(topo, start, target):
    import igraph as ig

    def build():
        edge_list = list(zip(topo.src.tolist(), topo.dst.tolist()))
        return ig.Graph(n=topo.n, edges=edge_list, directed=True)

    times = {}
    times["build"], g = timed(build)
    times["out_degrees"], _ = timed(g.outdegree)
    times["degrees"], _ = timed(g.degree)
    times["bfs"], visited = timed(lambda: g.bfs(start, mode="out")[0])
    times["dfs"], _ = timed(lambda: g.dfs(start, mode="out")[0])
    times["shortest_path"], path = timed(lambda: g.get_shortest_path(start, target, mode="out"))
    times["wcc"], _ = timed(lambda: [list(c) for c in g.connected_components(mode="weak")])
    return times, {"bfs": len(visited), "path": len(path)}


def medians(runs):
    return {op: statistics.median(run[op] for run in runs) for op in OPS}


def repeat(count, fn, *args):
    runs, checks = [], None
    for _ in range(count):
        times, checks = fn(*args)
        runs.append(times)
        gc.collect()
    return medians(runs), checks


# --- memory probe (runs in a fresh interpreter) --------------------------------------------


def memory_probe(n, m, seed):
    topo = gen_graph.topology(n, m, seed)
    nodes, edges = gen_graph.dense_tables(topo)
    del topo
    gc.collect()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    g = _quorvin.Graph(nodes, edges)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(json.dumps({
        "before": before,
        "after": after,
        "nodes": g.node_count,
        "edges": g.edge_count,
        "tables": gen_graph.tables_nbytes(nodes, edges),
    }))


def measure_memory(n, m, seed):
    """Lines describing quorvin's peak memory for the dense graph, from a fresh process."""
    out = subprocess.run(
        [sys.executable, __file__, "--memory-probe", str(n), str(m), str(seed)],
        check=True, capture_output=True, text=True,
    )
    probe = json.loads(out.stdout.strip().splitlines()[-1])
    increase = probe["after"] - probe["before"]
    csr = 4 * (n + 1) + 8 * m
    mib = 1024 * 1024
    return [
        f"peak memory, dense graph of {n:,} nodes and {m:,} edges (fresh process, ru_maxrss):",
        f"  input tables (nbytes)          {probe['tables'] / mib:10.1f} MiB",
        f"  peak before Graph(...)         {probe['before'] / mib:10.1f} MiB",
        f"  peak after Graph(...)          {probe['after'] / mib:10.1f} MiB",
        f"  increase                       {increase / mib:10.1f} MiB",
        f"  CSR arrays 4(n+1)+8m           {csr / mib:10.1f} MiB",
        f"  increase / CSR                 {increase / csr:10.2f}",
        f"  increase / (CSR + tables)      {increase / (csr + probe['tables']):10.2f}",
    ]


# --- report --------------------------------------------------------------------------------


def print_table(title, ours, peers):
    print()
    print(title)
    header = f"{'op':<14}{'quorvin':>11}{'rustworkx':>11}{'igraph':>11}{'ours/fastest':>14}"
    print(header)
    print("-" * len(header))
    for op in OPS:
        fastest = min(p[op] for p in peers.values())
        cells = "".join(f"{t[op] * 1000:>9.1f}ms" for t in (ours, peers["rustworkx"], peers["igraph"]))
        print(f"{op:<14}{cells}{ours[op] / fastest:>13.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of 1M nodes / 10M edges")
    parser.add_argument("--repeat", type=int, default=5, help="runs per library; medians are shown")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--memory-probe", nargs=3, type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_probe:
        memory_probe(*args.memory_probe)
        return

    n = max(2, int(FULL_NODES * args.scale))
    m = max(1, int(FULL_EDGES * args.scale))
    print(f"graph: {n:,} nodes, {m:,} edges, seed {args.seed}; medians of {args.repeat} runs; "
          f"{_quorvin.pool_thread_count()} pool threads")

    # First, while this process is still small: a child's ru_maxrss can start from its
    # parent's high-water mark.
    memory_report = [] if args.skip_memory else measure_memory(n, m, args.seed)

    topo = gen_graph.topology(n, m, args.seed)
    dense = gen_graph.dense_tables(topo)
    strings = gen_graph.string_tables(topo)

    # Start at label 0 and walk to the last node the BFS discovers, which lies in the deepest
    # layer; labels are node indices for the peers and "n<label>" for the string graph.
    probe = _quorvin.Graph(*dense)
    start = 0
    target = probe.bfs(start)[-1]
    depth = len(probe.shortest_path(start, target)) - 1
    del probe
    print(f"walks start at label {start}; shortest path to label {target} has {depth} edges")

    ours_dense, check_dense = repeat(args.repeat, run_quorvin, *dense, start, target)
    ours_str, check_str = repeat(
        args.repeat, run_quorvin, *strings, gen_graph.node_label(start), gen_graph.node_label(target)
    )
    del dense, strings
    gc.collect()
    peers, peer_checks = {}, {}
    peers["rustworkx"], peer_checks["rustworkx"] = repeat(args.repeat, run_rustworkx, topo, start, target)
    peers["igraph"], peer_checks["igraph"] = repeat(args.repeat, run_igraph, topo, start, target)

    for name, check in [("quorvin dense", check_dense), ("quorvin strings", check_str), *peer_checks.items()]:
        if check != check_dense:
            print(f"warning: {name} visited {check}, quorvin dense visited {check_dense}")

    print_table("dense UInt64 IDs (ids = row numbers)", ours_dense, peers)
    print_table("shuffled string IDs (peers: same topology as integer indices)", ours_str, peers)
    if memory_report:
        print()
        print("\n".join(memory_report))


if __name__ == "__main__":
    main()
