"""Ctrl-C stops long searches, streams and walks with KeyboardInterrupt and leaves the graph usable."""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Every start node is the hub, whose 20000 edges the kernels all reject: 2e10 edge
# evaluations with little memory, so only SIGINT ends the call.
CHILD = textwrap.dedent(
    """
    import sys, threading
    import polars as pl, pyarrow as pa
    import _quorvin

    mode = sys.argv[1]
    u64 = lambda values: pa.array(values, pa.uint64())
    n = 20001
    nodes = pa.table({"id": u64(range(n))})
    edges = pa.table({"id": u64(range(n - 1)), "src": u64([0] * (n - 1)), "dest": u64(range(1, n)),
                      "w": pa.array([1] * (n - 1), pa.int64())})
    g = _quorvin.Graph(nodes, edges)
    starts = [0] * 1_000_000
    reject = _quorvin.Kernel(pl.col("edge.w") < 0, {}, pl.lit(True), {})
    budget = {"weight_col": "w", "budget": 0, "target": 1}
    chain = _quorvin.Graph(pa.table({"id": u64(range(2_000_000))}),
                           pa.table({"id": u64(range(1_999_999)), "src": u64(range(1_999_999)),
                                     "dest": u64(range(1, 2_000_000))}))

    def run():
        if mode == "kernel":
            g.search_kernel("weighted_budget", budget, starts)
        elif mode == "stream":
            with g.search_kernel_batches("weighted_budget", budget, starts) as stream:
                for _ in stream:
                    pass
        elif mode == "walks":
            while True:
                chain.bfs(0), chain.dfs(0), chain.shortest_path(0, 1_999_999), chain.weakly_connected_components()
        else:
            strategy, parallel = mode.split("-")
            g.search(_quorvin.Traversal(reject, starts, strategy=strategy, parallel=parallel == "parallel"))

    print("ready", flush=True)
    try:
        run()
    except KeyboardInterrupt:
        assert threading.active_count() == 1
        assert g.bfs(0)[:3] == [0, 1, 2]
        assert len(g.search(_quorvin.Traversal(_quorvin.Kernel(pl.lit(True), {}, pl.lit(True), {}), [0])).paths) == n - 1
        print("interrupted", flush=True)
        sys.exit(0)
    sys.exit(3)
    """
)


@pytest.mark.parametrize("mode", ["dfs-serial", "dfs-parallel", "bfs-serial", "bfs-parallel", "kernel", "stream", "walks"])
def test_sigint_stops_the_call_with_keyboard_interrupt(mode):
    child = subprocess.Popen([sys.executable, "-c", CHILD, mode], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (child.returncode, out.strip()) == (0, "interrupted"), err
