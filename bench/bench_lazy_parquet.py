"""The weighted_budget kernel over a graph whose payloads stay in their Parquet files.

The files of bench_parquet.py (here 100k nodes and 1M edges, 20 payload columns each, 8 row
groups) are searched by Graph.search_kernel("weighted_budget", ...) with the integer payload
column `u3` as weights, once breadth-first and once depth-first, over a lazily opened graph;
the same breadth-first search also runs over the eagerly opened graph. The searches touch
about 1 % of the edges. Every run happens in a fresh process, so that peaks do not mix; each
reports its time, its peak resident memory above what it held after the imports and a
warm-up on a graph a thousandth of the size, and the search statistics. Printed: the fraction of edge payload rows the lazy store decoded (target
at most 5 % breadth-first; rows between the selected ones are skipped, not decoded), the rows
of the row groups those reads spanned, and the lazy peak as a fraction of the eager one
(target at most 20 %). Depth-first reads one row per call by design; its row is there to show
that cost.

    python bench/bench_lazy_parquet.py [--starts 8] [--depth 3] [--budget 1500]
"""

import argparse
import json
import subprocess
import sys

from bench_parquet import peak_kib, resident_kib, write_files

NODES = 100_000
EDGES = 1_000_000
SEED = 11
MODES = [("lazy", "bfs"), ("lazy", "dfs"), ("eager", "bfs")]


def child(payloads, strategy, starts, depth, budget):
    import time

    import _quorvin

    nodes, edges = write_files(NODES, EDGES, SEED)
    # The first graph a process opens also maps the reader's code and sets up the
    # allocator; a graph of the same shape but a thousandth of the size pays for that
    # before the baseline is taken, so the peak is what the graph itself costs.
    small_nodes, small_edges = write_files(NODES // 1000, EDGES // 1000, SEED)
    small = _quorvin.Graph.from_parquet(small_nodes, small_edges, payloads=payloads)
    small.search_kernel("weighted_budget", {"weight_col": "u3", "budget": budget, "target": 1}, [0],
                        max_depth=depth, strategy=strategy, parallel=False)
    del small
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    base = resident_kib()
    start = time.perf_counter()
    graph = _quorvin.Graph.from_parquet(nodes, edges, payloads=payloads)
    params = {"weight_col": "u3", "budget": budget, "target": NODES // 3}
    start_nodes = [(7919 * (i + 1)) % NODES for i in range(starts)]
    result = graph.search_kernel("weighted_budget", params, start_nodes, max_depth=depth, strategy=strategy,
                                 parallel=False)
    seconds = time.perf_counter() - start
    stats = result.stats
    fields = ["evaluated_edges", "skipped_revisits", "accepted_edges", "materialized_edge_payloads",
              "lazy_payload_read_calls", "lazy_payload_requested_rows", "lazy_payload_selected_rows",
              "lazy_payload_row_groups"]
    report = {name: getattr(stats, name) for name in fields}
    report.update(seconds=seconds, peak_kib=peak_kib() - base, paths=len(result.paths))
    print(json.dumps(report))


def run(payloads, strategy, args):
    command = [sys.executable, __file__, "--child", payloads, strategy, "--starts", str(args.starts), "--depth",
               str(args.depth), "--budget", str(args.budget)]
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--starts", type=int, default=8)
    parser.add_argument("--depth", type=int, default=3)
    parser.add_argument("--budget", type=int, default=1500)
    parser.add_argument("--child", nargs=2, metavar=("PAYLOADS", "STRATEGY"))
    args = parser.parse_args()
    if args.child:
        child(*args.child, args.starts, args.depth, args.budget)
        return
    write_files(NODES, EDGES, SEED)
    print(f"weighted_budget over Parquet: {NODES:,} nodes, {EDGES:,} edges, 20 payload columns, 8 row groups; "
          f"{args.starts} start nodes, depth <= {args.depth}, budget {args.budget}")
    reports = {(payloads, strategy): run(payloads, strategy, args) for payloads, strategy in MODES}
    eager = reports[("eager", "bfs")]
    for (payloads, strategy), r in reports.items():
        assert r["paths"] == eager["paths"], f"{payloads} {strategy} found {r['paths']} paths, eager {eager['paths']}"
        touched = (r["evaluated_edges"] + r["skipped_revisits"]) / EDGES
        line = (f"  {payloads:<5} {strategy}  {r['seconds'] * 1e3:8.1f} ms  peak {r['peak_kib'] / 1024:7.1f} MiB  "
                f"{r['paths']} paths  edges touched {touched:.2%}")
        if payloads == "lazy":
            line += (f"  edge rows decoded {r['lazy_payload_requested_rows'] / EDGES:.2%} "
                     f"({r['lazy_payload_read_calls']:,} reads spanning {r['lazy_payload_row_groups']:,} row groups "
                     f"of {r['lazy_payload_selected_rows'] / EDGES:.0%} of the rows)  "
                     f"peak / eager {r['peak_kib'] / eager['peak_kib']:.1%}")
        print(line)
    print("  targets, breadth-first: edge rows decoded at most 5%, peak / eager at most 20%")


if __name__ == "__main__":
    main()
