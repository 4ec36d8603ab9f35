"""Expression kernels end to end: state updates, stop, keys, payloads and errors."""

import pyarrow as pa
import pytest

from helpers import int_graph_tables, str_graph
from search_helpers import c, search

import _quorvin


def chain(length, **edge_payloads):
    """0 -> 1 -> ... -> length, edge j from j to j + 1, with optional edge payload columns."""
    nodes, edges = int_graph_tables(range(length + 1), [(j, j + 1) for j in range(length)])
    for name, values in edge_payloads.items():
        edges = edges.append_column(name, pa.array(values))
    return _quorvin.Graph(nodes, edges)


def states_along(graph, **kernel):
    """Every recorded state of the single result path."""
    (path,) = search(graph, [0], intermediate_states=True, **kernel).paths
    return path.intermediate_states


def test_next_state_is_a_simultaneous_assignment():
    states = states_along(
        chain(2),
        next_state={"a": c("state.b"), "b": c("state.a")},
        initial_state={"a": 1, "b": 2},
        stop=c("dest.id") == 2,
    )
    assert states == [{"a": 1, "b": 2}, {"a": 2, "b": 1}, {"a": 1, "b": 2}]


def test_stop_sees_the_state_just_computed():
    states = states_along(chain(5), next_state={"n": c("state.n") + 1}, initial_state={"n": 0}, stop=c("state.n") >= 2)
    assert states == [{"n": 0}, {"n": 1}, {"n": 2}]


def test_missing_keys_start_null_and_initial_only_keys_stay():
    states = states_along(
        chain(2),
        next_state={"seen": c("edge.id"), "copy": c("state.seen")},
        initial_state={"tag": "x"},
        stop=c("dest.id") == 2,
    )
    assert states == [
        {"copy": None, "seen": None, "tag": "x"},
        {"copy": None, "seen": 0, "tag": "x"},
        {"copy": 0, "seen": 1, "tag": "x"},
    ]


def test_state_keys_are_sorted_bytewise():
    (path,) = search(chain(1), [0], initial_state={"b": 1, "a": 2, "B": 3, "_": 4}).paths
    assert list(path.state) == ["B", "_", "a", "b"]


def test_many_state_keys_behave_like_few():
    keys = [f"k{i:02d}" for i in range(12)]
    states = states_along(
        chain(3),
        next_state={k: c(f"state.{k}") + i for i, k in enumerate(keys)},
        initial_state={k: 0 for k in keys},
        stop=c("dest.id") == 3,
    )
    assert states[-1] == {k: 3 * i for i, k in enumerate(keys)}
    assert [list(s) for s in states] == [keys] * 4


def test_null_visit_rejects_without_error():
    g = chain(2, w=[None, 5])
    result = search(g, [1, 0], visit=c("edge.w") > 0)
    assert [p.nodes for p in result.paths] == [[1, 2]]
    assert result.stats.rejected_edges == 1


@pytest.mark.parametrize(
    "kernel, message",
    [
        ({"stop": __import__("polars").lit(1)}, "expected boolean expression, got I64(1)"),
        ({"visit": c("edge.w")}, "expected boolean expression, got F64(0.5)"),
        ({"stop": c("state.s"), "initial_state": {"s": "x"}}, 'expected boolean expression, got Str("x")'),
    ],
)
def test_non_boolean_visit_or_stop_fails_the_search(kernel, message):
    with pytest.raises(RuntimeError) as raised:
        search(chain(1, w=[0.5]), [0], **kernel)
    assert str(raised.value) == message


def test_missing_payload_column_fails_before_start_nodes_are_looked_at():
    with pytest.raises(RuntimeError, match=r'^column "nope" is missing$'):
        search(chain(1), [99], visit=c("edge.nope") > 1)
    with pytest.raises(RuntimeError, match=r"^unknown start node 99$"):
        search(chain(1), [99])


def test_payloads_of_source_destination_and_edge():
    nodes, edges = int_graph_tables(range(3), [(0, 1), (1, 2)])
    nodes = nodes.append_column("name", pa.array(["a", "b", "c"]))
    edges = edges.append_column("w", pa.array([1.5, 2.0]))
    g = _quorvin.Graph(nodes, edges)
    states = states_along(
        g,
        next_state={"from": c("src.name"), "to": c("dest.name"), "cost": c("state.cost") + c("edge.w")},
        initial_state={"cost": 0.0},
        stop=c("dest.name") == "c",
    )
    assert states[1:] == [{"cost": 1.5, "from": "a", "to": "b"}, {"cost": 3.5, "from": "b", "to": "c"}]


def test_string_id_graphs_return_their_strings():
    g = str_graph(["x", "y", "z"], [("x", "y"), ("y", "z")], edge_ids=["xy", "yz"])
    result = search(g, ["x"], stop=c("dest.id") == "z")
    assert [(p.nodes, p.edges) for p in result.paths] == [(["x", "y", "z"], ["xy", "yz"])]
