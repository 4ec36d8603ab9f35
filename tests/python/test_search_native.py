"""Graph.search_kernel: native kernels by name over in-memory, eager and lazy Parquet graphs."""

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from _quorvin import Graph

SIGNATURE = (
    'search_kernel($self, name, params, start_nodes, max_depth=None, max_paths=None, strategy="dfs", '
    "parallel=True, intermediate_states=False, progress=False, max_visits_per_node=1)"
)
SOURCES = ["memory", "eager", "lazy"]

# 0 -> 1 -> 3, 0 -> 2 -> 3, 1 -> 2, 3 -> 4; the weight of 1 -> 2 is null.
EDGES = [(0, 1, 1), (0, 2, 4), (1, 2, None), (1, 3, 2), (2, 3, 1), (3, 4, 1)]


def ids(kind, values):
    return [f"n{v}" if kind == "str" else v for v in values]


def tables(kind, weights=None):
    id_type = pa.string() if kind == "str" else pa.uint64()
    edge_ids = [f"e{j}" if kind == "str" else j for j in range(len(EDGES))]
    nodes = pa.table({"id": pa.array(ids(kind, range(5)), id_type), "rank": pa.array([5, 4, 3, 2, 1])})
    edges = pa.table({
        "id": pa.array(edge_ids, id_type),
        "src": pa.array(ids(kind, [s for s, _, _ in EDGES]), id_type),
        "dest": pa.array(ids(kind, [d for _, d, _ in EDGES]), id_type),
        "w": weights if weights is not None else pa.array([w for _, _, w in EDGES], pa.uint32()),
        "other": pa.array([1.5] * len(EDGES)),
    })
    return nodes, edges


def write_files(directory, kind, weights=None):
    nodes, edges = tables(kind, weights)
    node_path, edge_path = directory / "nodes.parquet", directory / "edges.parquet"
    pq.write_table(nodes, node_path, row_group_size=2)
    pq.write_table(edges, edge_path, row_group_size=2)
    return str(node_path), str(edge_path)


def make_graph(source, kind, directory, weights=None):
    if source == "memory":
        return Graph(*tables(kind, weights))
    return Graph.from_parquet(*write_files(directory, kind, weights), payloads=source)


def params(target, budget=5, weight_col="w"):
    return {"weight_col": weight_col, "budget": budget, "target": target}


def summary(result):
    return [(p.nodes, p.edges, p.state) for p in result.paths]


def test_signature_and_docstring():
    doc = Graph.search_kernel.__doc__
    assert doc.splitlines()[0] == SIGNATURE
    assert "typed kernels are looked up first" in doc
    assert "no ID remapping happens here" in doc


@pytest.mark.parametrize("kind", ["int", "str"])
@pytest.mark.parametrize("strategy", ["dfs", "bfs"])
def test_same_paths_from_every_source(tmp_path, kind, strategy):
    results = {}
    for source in SOURCES:
        (tmp_path / source).mkdir()
        graph = make_graph(source, kind, tmp_path / source)
        results[source] = graph.search_kernel(
            "weighted_budget", params(ids(kind, [3])[0]), ids(kind, [0]), strategy=strategy,
            intermediate_states=True)
    paths = summary(results["memory"])
    # The typed form runs everywhere: the null weight of 1 -> 2 counts as 0.
    assert sorted(p[0] for p in paths) == sorted([ids(kind, n) for n in ([0, 1, 3], [0, 1, 2, 3], [0, 2, 3])])
    for source in SOURCES:
        assert summary(results[source]) == paths
        assert [p.intermediate_states for p in results[source].paths] == \
            [p.intermediate_states for p in results["memory"].paths]
    first = results["memory"].paths[0]
    assert first.intermediate_states[0] == {"spent": 0}
    assert first.intermediate_states[-1] == first.state

    memory, lazy = results["memory"].stats, results["lazy"].stats
    assert memory.lazy_payload_read_calls == 0 and memory.materialized_edge_payloads == 0
    assert lazy.materialized_node_payloads == 0
    assert 0 < lazy.materialized_edge_payloads <= len(EDGES)
    assert lazy.lazy_payload_requested_rows == lazy.materialized_edge_payloads
    assert lazy.lazy_payload_selected_rows >= lazy.lazy_payload_requested_rows
    assert lazy.lazy_payload_row_groups >= 1
    if strategy == "dfs":
        assert lazy.lazy_payload_read_calls == lazy.lazy_payload_requested_rows


PARAM_ERRORS = [
    (None, "weighted_budget: missing string param 'weight_col'"),
    ({"budget": 1, "target": 1}, "weighted_budget: missing string param 'weight_col'"),
    ({"weight_col": "w", "budget": 10.0, "target": 1}, "weighted_budget: missing u64 param 'budget'"),
    ({"weight_col": "w", "budget": -1, "target": 1}, "weighted_budget: missing u64 param 'budget'"),
    ({"weight_col": "w", "budget": 1, "target": -1}, "weighted_budget: 'target' number must be a u64"),
    ({"weight_col": "w", "budget": 1, "target": 7.0}, "weighted_budget: 'target' number must be a u64"),
    ({"weight_col": "w", "budget": 1, "target": True}, "weighted_budget: 'target' must be a u64 or string node id"),
    ({"weight_col": "w", "budget": 1, "target": [1]}, "weighted_budget: 'target' must be a u64 or string node id"),
    ({"weight_col": "w", "budget": 1, "target": None}, "weighted_budget: 'target' must be a u64 or string node id"),
]


@pytest.mark.parametrize("max_depth, rows", [(1, 2), (2, 5)])
def test_lazy_breadth_first_reads_only_levels_it_expands(tmp_path, max_depth, rows):
    # From 0 the levels are {0} (edges 0, 1), {1, 2} (edges 2, 3, 4), {2, 3, 3} (never
    # expanded at depth 2); a level at the depth limit is not read ahead.
    graph = make_graph("lazy", "int", tmp_path)
    result = graph.search_kernel("weighted_budget", params(4, budget=100), [0], max_depth=max_depth, strategy="bfs")
    stats = result.stats
    assert stats.lazy_payload_requested_rows == stats.materialized_edge_payloads == rows
    assert stats.lazy_payload_read_calls == max_depth


@pytest.mark.parametrize("source", SOURCES)
def test_parameter_errors_are_value_errors(tmp_path, source):
    graph = make_graph(source, "int", tmp_path)
    for bad, message in PARAM_ERRORS:
        with pytest.raises(ValueError) as info:
            graph.search_kernel("weighted_budget", bad, [0])
        assert str(info.value) == message


def test_unknown_kernels(tmp_path):
    memory = make_graph("memory", "int", tmp_path)
    with pytest.raises(ValueError) as info:
        memory.search_kernel('no "such" kernel', {}, [0])
    assert str(info.value) == (
        'unknown kernel "no \\"such\\" kernel"; no legacy or typed native kernel is registered with that name')
    with pytest.raises(ValueError, match="^unknown kernel \"Weighted_Budget\""):
        memory.search_kernel("Weighted_Budget", params(3), [0])
    for source in ["eager", "lazy"]:
        (tmp_path / source).mkdir()
        graph = make_graph(source, "int", tmp_path / source)
        with pytest.raises(ValueError) as info:
            graph.search_kernel("nope", {}, [0])
        assert str(info.value) == 'file-backed graph search requires a typed native kernel; "nope" is not registered as typed'


def test_argument_checks():
    graph = Graph(*tables("int"))
    with pytest.raises(ValueError) as info:
        graph.search_kernel("weighted_budget", params(3), [0], strategy="DFS")
    assert str(info.value) == "unknown traversal strategy \"DFS\"; expected 'dfs' or 'bfs'"
    with pytest.raises(TypeError):
        graph.search_kernel("weighted_budget", params(3), "0")
    with pytest.raises(TypeError):
        graph.search_kernel(7, params(3), [0])
    with pytest.raises(RuntimeError) as info:
        graph.search_kernel("weighted_budget", params(3), [0], max_visits_per_node=0)
    assert str(info.value) == "max_visits_per_node must be at least 1"
    result = graph.search_kernel(name="weighted_budget", params=params(3), start_nodes=[0], max_paths=1,
                                 parallel=False)
    assert len(result.paths) == 1


SEARCH_ERRORS = [
    # (weights, weight_col, message in memory and eager, message when lazy)
    (None, "nope", "missing payload column \"nope\": Missing the 'nope' column",
     "missing parquet column \"nope\": Missing the 'nope' column"),
    (pa.array([1, -1, 1, 1, 1, 1], pa.int32()), "w", "cannot read negative value -1 as u64", None),
    (pa.array([1.0] * 6), "w", "\"weight\" must be an integer column, got Float64", None),
]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("weights,column,message,lazy_message", SEARCH_ERRORS)
def test_search_errors_are_runtime_errors(tmp_path, source, weights, column, message, lazy_message):
    graph = make_graph(source, "int", tmp_path, weights)
    with pytest.raises(RuntimeError) as info:
        graph.search_kernel("weighted_budget", params(3, weight_col=column), [0])
    assert str(info.value) == (lazy_message if source == "lazy" and lazy_message else message)
    # The graph stays usable, and the failure is not remembered as a result.
    with pytest.raises(RuntimeError) as again:
        graph.search_kernel("weighted_budget", params(3, weight_col=column), [0])
    assert str(again.value) == str(info.value)
    assert graph.bfs(0) == [0, 1, 2, 3, 4]
    if weights is None:
        with pytest.raises(RuntimeError) as info:
            graph.search_kernel("weighted_budget", params(3), [0, 99], strategy="bfs")
        assert str(info.value) == "unknown start node 99"
        assert len(graph.search_kernel("weighted_budget", params(3), [0]).paths) == 3


def test_cached_payloads_follow_set_payloads():
    graph = Graph(*tables("int"))
    before = summary(graph.search_kernel("weighted_budget", params(4), [0]))
    assert summary(graph.search_kernel("weighted_budget", params(4), [0])) == before
    heavier = pa.table({"w": pa.array([9] * len(EDGES), pa.uint64())})
    graph.set_payloads(pa.table({"rank": [0] * 5}), heavier)
    assert summary(graph.search_kernel("weighted_budget", params(4), [0])) == []
    assert len(graph.search_kernel("weighted_budget", params(3, budget=18), [0]).paths) == 2


def test_lazy_graph_keeps_reading_its_files_after_set_payloads(tmp_path):
    graph = make_graph("lazy", "int", tmp_path)
    before = summary(graph.search_kernel("weighted_budget", params(4), [0]))
    graph.set_payloads(pa.table({"rank": [0] * 5}), pa.table({"w": pa.array([9] * len(EDGES), pa.uint64())}))
    assert summary(graph.search_kernel("weighted_budget", params(4), [0])) == before


@pytest.mark.parametrize("damage", ["deleted", "garbage", "truncated", "fewer rows"])
def test_files_changed_after_opening(tmp_path, damage):
    node_path, edge_path = write_files(tmp_path, "int")
    graph = Graph.from_parquet(node_path, edge_path, payloads="lazy")
    original = open(edge_path, "rb").read()
    if damage == "deleted":
        (tmp_path / "edges.parquet").unlink()
        expected = f"failed to open {edge_path}: "
    elif damage == "garbage":
        (tmp_path / "edges.parquet").write_bytes(b"not a parquet file at all")
        expected = f"failed to read parquet metadata from {edge_path}: "
    elif damage == "truncated":
        (tmp_path / "edges.parquet").write_bytes(original[: len(original) // 2])
        expected = f"failed to read parquet metadata from {edge_path}: "
    else:
        pq.write_table(pa.table({"w": pa.array([1, 2], pa.uint64())}), edge_path)
        expected = "native edge payload length 2 does not match graph edge count 6"
    with pytest.raises(RuntimeError) as info:
        graph.search_kernel("weighted_budget", params(3), [0])
    assert str(info.value).startswith(expected)
    (tmp_path / "edges.parquet").write_bytes(original)
    assert len(graph.search_kernel("weighted_budget", params(3), [0]).paths) == 3
