"""Graph.search_kernel_batches and SearchStream over in-memory, eager and lazy Parquet graphs."""

import gc
import random
import sys
import threading
import time

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

import _quorvin
from _quorvin import Graph

SOURCES = ["memory", "eager", "lazy"]
SIGNATURE = (
    'search_kernel_batches($self, name, params, start_nodes, max_depth=None, max_paths=None, strategy="dfs", '
    "parallel=True, intermediate_states=False, progress=False, max_visits_per_node=1, batch_size=1024)"
)
N = 40


def tables(weights=None, seed=3):
    rng = random.Random(seed)
    pairs = [(rng.randrange(N), rng.randrange(N)) for _ in range(240)]
    nodes = pa.table({"id": pa.array([f"n{i}" for i in range(N)]), "rank": pa.array(range(N))})
    edges = pa.table({
        "id": pa.array([f"e{j}" for j in range(len(pairs))]),
        "src": pa.array([f"n{s}" for s, _ in pairs]),
        "dest": pa.array([f"n{d}" for _, d in pairs]),
        "w": weights if weights is not None else pa.array([1 + rng.randrange(3) for _ in pairs], pa.uint32()),
    })
    return nodes, edges


def make_graph(source, directory, weights=None):
    nodes, edges = tables(weights)
    if source == "memory":
        return Graph(nodes, edges)
    pq.write_table(nodes, directory / "nodes.parquet", row_group_size=8)
    pq.write_table(edges, directory / "edges.parquet", row_group_size=32)
    return Graph.from_parquet(str(directory / "nodes.parquet"), str(directory / "edges.parquet"), payloads=source)


PARAMS = {"weight_col": "w", "budget": 6, "target": "n7"}
STARTS = ["n0", "n1", "n2"]


def batches(graph, **options):
    return graph.search_kernel_batches("weighted_budget", PARAMS, STARTS, **options)


def stats_of(stats):
    return {name: getattr(stats, name) for name in stats._fields}


def fails_then_stops(stream, error, match):
    """The pull raises, and closes the stream: the next one stops the iteration."""
    with pytest.raises(error, match=match):
        next(stream)
    with pytest.raises(StopIteration):
        next(stream)


def payloads():
    nodes, edges = tables()
    return nodes.select(["rank"]), edges.select(["w"])


def test_signatures_and_class_order():
    assert Graph.search_kernel_batches.__doc__.splitlines()[0] == SIGNATURE
    stream_type = _quorvin.SearchStream
    assert stream_type.close.__doc__.splitlines()[0] == "close($self)"
    assert stream_type.__enter__.__doc__.splitlines()[0] == "__enter__($self)"
    assert stream_type.__exit__.__doc__.splitlines()[0] == "__exit__($self, _ty, _value, _traceback)"
    assert stream_type._set_path_factory.__doc__.splitlines()[0] == "_set_path_factory($self, factory)"
    with pytest.raises(TypeError):
        stream_type()
    classes = [name for name, value in vars(_quorvin).items()
               if isinstance(value, type) and not issubclass(value, BaseException)]
    assert classes == ["Graph", "Kernel", "Traversal", "SearchResult", "SearchStream", "SearchStats", "SearchPath"]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("strategy", ["dfs", "bfs"])
def test_batches_concatenate_to_the_whole_search(tmp_path, source, strategy):
    graph = make_graph(source, tmp_path)
    options = dict(max_depth=6, strategy=strategy, intermediate_states=True)
    whole = graph.search_kernel("weighted_budget", PARAMS, STARTS, **options)
    expected = whole._take_paths()
    assert len(expected) > 20
    for batch_size in [1, 7, 5000]:
        stream = batches(graph, batch_size=batch_size, **options)
        assert set(stats_of(stream.stats).values()) == {0}
        got = []
        for batch in stream:
            assert isinstance(batch, list) and 0 < len(batch) <= batch_size
            got.extend(batch)
        assert got == expected
        assert stats_of(stream.stats) == stats_of(whole.stats)
        assert stats_of(stream.stats)["stopped_paths"] == len(expected)
        with pytest.raises(StopIteration):
            next(stream)
        stream.close()
        assert stats_of(stream.stats) == stats_of(whole.stats)


def test_no_work_before_the_first_next_and_none_after_close(tmp_path):
    graph = make_graph("lazy", tmp_path)
    edges = tmp_path / "edges.parquet"
    original = edges.read_bytes()
    edges.unlink()
    # Started without the file: nothing is opened or read before the first pull.
    stream = batches(graph)
    assert set(stats_of(stream.stats).values()) == {0}
    stream.close()
    stream.close()
    assert set(stats_of(stream.stats).values()) == {0}
    with pytest.raises(StopIteration):
        next(stream)
    graph.set_payloads(*payloads())

    # The same missing file fails at the first pull, closes the stream and leaves the
    # graph usable.
    stream = batches(graph)
    fails_then_stops(stream, RuntimeError, f"^failed to open {edges}")
    edges.write_bytes(original)
    assert sum(len(batch) for batch in batches(graph)) == len(
        graph.search_kernel("weighted_budget", PARAMS, STARTS).paths)


@pytest.mark.parametrize("source", SOURCES)
def test_set_payloads_waits_for_every_open_stream(tmp_path, source):
    graph = make_graph(source, tmp_path)
    refused = "cannot replace payloads while a search stream is open"
    first, second = batches(graph, batch_size=1), batches(graph, batch_size=1)
    next(first)
    for _ in first:  # exhausted
        pass
    with pytest.raises(RuntimeError, match=refused):
        graph.set_payloads(*payloads())
    second.close()
    graph.set_payloads(*payloads())

    with batches(graph) as stream:
        for batch in stream:
            assert batch
            break
        with pytest.raises(RuntimeError, match=refused):
            graph.set_payloads(*payloads())
    graph.set_payloads(*payloads())

    # Dropped without close, even when its factory refers back to it.
    stream = batches(graph)
    next(stream)
    stream._set_path_factory(lambda *path, keep=stream: path)
    del stream
    gc.collect()
    graph.set_payloads(*payloads())


def test_with_block_that_raises_closes_and_reraises(tmp_path):
    graph = make_graph("lazy", tmp_path)
    with pytest.raises(KeyError, match="inside"):
        with batches(graph, batch_size=2) as stream:
            assert stream.__enter__() is stream and iter(stream) is stream
            next(stream)
            raise KeyError("inside")
    assert stats_of(stream.stats)["lazy_payload_read_calls"] > 0
    with pytest.raises(StopIteration):
        next(stream)
    graph.set_payloads(*payloads())


def test_path_factories(tmp_path):
    graph = make_graph("memory", tmp_path)
    expected = graph.search_kernel("weighted_budget", PARAMS, STARTS)._take_paths()

    stream = batches(graph, batch_size=4)
    stream._set_path_factory(lambda nodes, edges, state, intermediate: len(nodes))
    assert [n for batch in stream for n in batch] == [len(p[0]) for p in expected]

    def raising(*path):
        raise ValueError("factory failed")

    stream = batches(graph, batch_size=4)
    stream._set_path_factory(raising)
    fails_then_stops(stream, ValueError, "factory failed")

    for reentrant in [lambda *path: next(stream), lambda *path: stream.close(), lambda *path: stream.stats]:
        stream = batches(graph, batch_size=4)
        stream._set_path_factory(reentrant)
        fails_then_stops(stream, RuntimeError, "^Already (mutably )?borrowed$")
    graph.set_payloads(*payloads())


def test_a_failing_batch_raises_and_ends_the_stream(tmp_path):
    weights = pa.array([1, -1] + [1] * 238, pa.int32())
    graph = make_graph("memory", tmp_path, weights)
    stream = batches(graph)
    fails_then_stops(stream, RuntimeError, "^cannot read negative value -1 as u64$")
    graph.set_payloads(*payloads())
    stream = graph.search_kernel_batches("weighted_budget", PARAMS, ["n0", "nowhere"], strategy="bfs")
    fails_then_stops(stream, RuntimeError, '^unknown start node "nowhere"$')
    graph.set_payloads(*payloads())


def test_argument_checks(tmp_path):
    graph = make_graph("memory", tmp_path)
    for batch_size, visits, message in [(0, 0, "batch_size must be at least 1"),
                                        (0, 1, "batch_size must be at least 1"),
                                        (5, 0, "max_visits_per_node must be at least 1")]:
        with pytest.raises(ValueError) as info:
            # Bad params and strategy too: the two counts are checked first.
            graph.search_kernel_batches("weighted_budget", object(), STARTS, strategy="DFS",
                                        max_visits_per_node=visits, batch_size=batch_size)
        assert str(info.value) == message
    with pytest.raises(OverflowError):
        batches(graph, batch_size=-1)
    with pytest.raises(TypeError):
        batches(graph, batch_size="1")
    with pytest.raises(ValueError) as info:
        graph.search_kernel_batches('no "such"', {}, STARTS)
    assert str(info.value) == 'unknown kernel "no \\"such\\""'
    with pytest.raises(ValueError, match="^weighted_budget: missing string param 'weight_col'$"):
        graph.search_kernel_batches("weighted_budget", None, STARTS)
    with pytest.raises(ValueError, match="^unknown traversal strategy \"DFS\""):
        batches(graph, strategy="DFS")
    eager = make_graph("eager", tmp_path)
    with pytest.raises(ValueError) as info:
        eager.search_kernel_batches("nope", {}, STARTS)
    assert str(info.value) == 'file-backed graph search requires a typed native kernel; "nope" is not registered as typed'
    graph.set_payloads(*payloads())
    eager.set_payloads(*payloads())


def test_stream_is_bound_to_its_thread(tmp_path):
    stream = batches(make_graph("memory", tmp_path))
    caught = []

    def use():
        try:
            next(stream)
        except BaseException as error:  # noqa: B036 - the binding layer's internal failure
            caught.append(error)

    thread = threading.Thread(target=use)
    thread.start()
    thread.join()
    assert type(caught[0]).__name__ == "InternalFailure"
    assert len(next(stream)) > 0


def test_other_threads_run_while_a_batch_is_computed(tmp_path):
    # A dense graph with millions of depth-first paths: every batch is long.
    nodes = pa.table({"id": pa.array(range(12), pa.uint64())})
    pairs = [(s, d) for s in range(12) for d in range(12) if s != d]
    edges = pa.table({"id": pa.array(range(len(pairs)), pa.uint64()),
                      "src": pa.array([s for s, _ in pairs], pa.uint64()),
                      "dest": pa.array([d for _, d in pairs], pa.uint64()),
                      "w": pa.array([1] * len(pairs), pa.uint64())})
    graph = Graph(nodes, edges)
    stream = graph.search_kernel_batches("weighted_budget", {"weight_col": "w", "budget": 100, "target": 11},
                                         [0], max_depth=8, batch_size=20000, parallel=False)
    stream._set_path_factory(lambda *path: None)
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1
            # Gives the lock back at once, without waiting for the switch interval.
            time.sleep(0)

    # With this interval the main thread never hands the lock over on its own: the
    # counter can only advance while the main thread waits without it.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    thread = threading.Thread(target=counter)
    try:
        thread.start()
        advanced = False
        for _ in range(10):
            before = count[0]
            if next(stream, None) is None:
                break
            advanced = advanced or count[0] > before
        assert advanced
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
        stream.close()


def test_a_batch_ends_where_a_step_budget_ends():
    # Without a full batch or the path limit, a depth-first batch holds the paths one
    # step budget found: examined edges plus entries left. Children at the depth limit
    # count as entries left, so on this dense graph the boundaries fall where they do.
    rng = random.Random(5)
    n, m = 300, 6000
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    nodes = pa.table({"id": pa.array(range(n), pa.uint64())})
    edges = pa.table({
        "id": pa.array(range(m), pa.uint64()),
        "src": pa.array([s for s, _ in pairs], pa.uint64()),
        "dest": pa.array([d for _, d in pairs], pa.uint64()),
        "w": pa.array([1 + rng.randrange(5) for _ in pairs], pa.uint32()),
    })
    graph = Graph(nodes, edges)
    params = {"weight_col": "w", "budget": 30, "target": 5}
    stream = graph.search_kernel_batches("weighted_budget", params, list(range(64)), max_depth=2, batch_size=1000)
    assert [len(batch) for batch in stream] == [11, 11, 7, 8, 9, 6, 6]
