import os
import weakref

import pytest

import _quorvin
from _quorvin import Graph
from helpers import int_graph, str_graph


@pytest.fixture
def diamond():
    # 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3; IDs equal row numbers.
    return int_graph(range(4), [(0, 1), (0, 2), (1, 3), (2, 3)])


@pytest.fixture
def letters():
    return str_graph(["a", "b", "c", "5"], [("a", "b"), ("b", "c"), ("5", "a")])


def test_pool_thread_count_matches_available_processors():
    count = _quorvin.pool_thread_count()
    assert type(count) is int
    assert count == len(os.sched_getaffinity(0))


# --- class surface -------------------------------------------------------------------------


def test_graph_cannot_be_subclassed():
    with pytest.raises(TypeError):
        class Sub(Graph):  # noqa: F841
            pass


def test_graph_has_no_instance_dict(diamond):
    with pytest.raises(AttributeError):
        diamond.__dict__
    with pytest.raises(AttributeError):
        diamond.extra = 1


def test_graph_is_not_weakly_referenceable(diamond):
    with pytest.raises(TypeError):
        weakref.ref(diamond)


def test_counts_are_read_only(diamond):
    assert (diamond.node_count, diamond.edge_count) == (4, 4)
    assert type(diamond.node_count) is int and type(diamond.edge_count) is int
    with pytest.raises(AttributeError):
        diamond.node_count = 1
    with pytest.raises(AttributeError):
        diamond.edge_count = 1


@pytest.mark.parametrize(
    "member,signature",
    [
        ("bfs", "bfs($self, start, max_depth=None)"),
        ("dfs", "dfs($self, start, max_depth=None)"),
        ("reachable_nodes", "reachable_nodes($self, start)"),
        ("shortest_path", "shortest_path($self, source, target)"),
        ("weakly_connected_components", "weakly_connected_components($self)"),
        ("out_degrees", "out_degrees($self)"),
        ("in_degrees", "in_degrees($self)"),
        ("degrees", "degrees($self)"),
    ],
)
def test_method_docs_start_with_their_signature(member, signature):
    doc = getattr(Graph, member).__doc__
    assert doc is not None
    assert doc.startswith(signature)
    assert doc.splitlines()[0] == signature


def test_class_carries_only_the_constructor_signature():
    assert Graph.__text_signature__ == "(nodes, edges)"
    assert not Graph.__doc__


# --- ID arguments --------------------------------------------------------------------------

BAD_IDS = [1.0, 0.0, None, -1, -(2**70), 2**64, b"a", [0], (0,), {"a": 1}]
ID_ARGUMENTS = [
    ("bfs", "start", lambda g, v: g.bfs(v)),
    ("dfs", "start", lambda g, v: g.dfs(v)),
    ("reachable_nodes", "start", lambda g, v: g.reachable_nodes(v)),
    ("shortest_path", "source", lambda g, v: g.shortest_path(v, 0)),
    ("shortest_path", "target", lambda g, v: g.shortest_path(0, v)),
]


@pytest.mark.parametrize("bad", BAD_IDS, ids=repr)
@pytest.mark.parametrize(
    "call", ID_ARGUMENTS, ids=[f"{m}-{a}" for m, a, _ in ID_ARGUMENTS]
)
def test_bad_ids_raise_type_error_naming_the_argument(diamond, call, bad):
    _, argument, invoke = call
    with pytest.raises(TypeError) as info:
        invoke(diamond, bad)
    text = str(info.value)
    assert "graph IDs must be int or str" in text
    assert f"'{argument}'" in text


def test_bad_source_is_reported_before_bad_target(diamond):
    with pytest.raises(TypeError) as info:
        diamond.shortest_path(1.5, -1)
    assert "'source'" in str(info.value)


def test_arguments_by_keyword(diamond, letters):
    assert diamond.bfs(start=0, max_depth=1) == [0, 1, 2]
    assert diamond.dfs(max_depth=1, start=0) == [0, 1, 2]
    assert diamond.reachable_nodes(start=1) == [1, 3]
    assert diamond.shortest_path(target=3, source=0) == [0, 1, 3]
    assert letters.shortest_path(source="5", target="c") == ["5", "a", "b", "c"]


def test_largest_u64_id_round_trips():
    top = 2**64 - 1
    g = int_graph([top, 0, top - 1], [(top, top - 1), (top - 1, 0)], edge_ids=[top, 5])
    assert g.bfs(top) == [top, top - 1, 0]
    assert g.shortest_path(top, 0) == [top, top - 1, 0]
    assert g.weakly_connected_components() == [[top, top - 1, 0]]
    assert all(type(v) is int for v in g.dfs(top))


# --- unknown IDs and ID kinds --------------------------------------------------------------


def test_unknown_ids_on_an_integer_graph(diamond):
    for call in (diamond.bfs, diamond.dfs, diamond.reachable_nodes):
        with pytest.raises(ValueError) as info:
            call(4)
        assert str(info.value) == "node id 4 is not present in the graph"
        with pytest.raises(ValueError) as info:
            call("0")
        assert str(info.value) == 'node id "0" is not present in the graph'


def test_unknown_ids_in_shortest_path(diamond, letters):
    cases = [
        (diamond, (9, 8), "node id 9 is not present in the graph"),
        (diamond, (0, 8), "node id 8 is not present in the graph"),
        (diamond, (9, 0), "node id 9 is not present in the graph"),
        # An unknown ID is an error even when source and target are equal.
        (diamond, (9, 9), "node id 9 is not present in the graph"),
        (diamond, ("1", 1), 'node id "1" is not present in the graph'),
        (letters, ("x", "y"), 'node id "x" is not present in the graph'),
        (letters, ("a", "y"), 'node id "y" is not present in the graph'),
        (letters, (5, "a"), "node id 5 is not present in the graph"),
        (letters, ("a", 5), "node id 5 is not present in the graph"),
        (letters, (5, 5), "node id 5 is not present in the graph"),
    ]
    for graph, (source, target), expected in cases:
        with pytest.raises(ValueError) as info:
            graph.shortest_path(source, target)
        assert str(info.value) == expected, (source, target)


def test_unknown_string_ids_are_quoted_and_escaped(letters):
    with pytest.raises(ValueError) as info:
        letters.bfs("x")
    assert str(info.value) == 'node id "x" is not present in the graph'
    with pytest.raises(ValueError) as info:
        letters.dfs('say "hi"\\')
    assert str(info.value) == 'node id "say \\"hi\\"\\\\" is not present in the graph'


def test_string_graph_takes_strings_only(letters):
    with pytest.raises(ValueError) as info:
        letters.bfs(5)
    assert str(info.value) == "node id 5 is not present in the graph"
    assert letters.bfs("5") == ["5", "a", "b", "c"]
    assert letters.dfs("5") == ["5", "a", "b", "c"]
    assert letters.reachable_nodes("b") == ["b", "c"]
    assert all(type(v) is str for v in letters.bfs("5"))
    assert letters.weakly_connected_components() == [["a", "b", "5", "c"]]


def test_integer_results_are_ints(diamond):
    for result in (diamond.bfs(0), diamond.dfs(0), diamond.reachable_nodes(0), diamond.shortest_path(0, 3)):
        assert all(type(v) is int for v in result)
    assert all(type(v) is int for c in diamond.weakly_connected_components() for v in c)


def test_unusual_string_ids():
    ids = ["", "日本", "a b", 'q"uote', "back\\slash", "new\nline"]
    edges = list(zip(ids, ids[1:]))
    g = str_graph(ids, edges)
    assert g.bfs("") == ids
    assert g.shortest_path("", "new\nline") == ids


# --- ID kinds seen through behaviour -------------------------------------------------------


def test_dense_ids_are_row_numbers():
    g = int_graph(range(3), [(0, 1), (1, 2)])
    assert g.bfs(2) == [2]
    with pytest.raises(ValueError, match="^node id 3 is not present in the graph$"):
        g.bfs(3)
    with pytest.raises(ValueError, match="^node id 3 is not present in the graph$"):
        g.shortest_path(3, 3)


@pytest.mark.parametrize(
    "node_ids,edge_ids",
    [
        ([0, 1, 2], [5, 6]),  # dense nodes, other edge IDs
        ([1, 2, 3], [0, 1]),  # nodes not starting at 0
        ([2, 0, 1], [0, 1]),  # the right IDs in another row order
    ],
)
def test_mapped_integer_ids(node_ids, edge_ids):
    a, b, c = node_ids
    g = int_graph(node_ids, [(c, b), (b, a)], edge_ids=edge_ids)
    assert g.bfs(c) == [c, b, a]
    assert g.dfs(b) == [b, a]
    assert g.shortest_path(c, a) == [c, b, a]
    assert g.shortest_path(a, c) is None
    # Degree lists and components follow the nodes-table row order.
    assert g.out_degrees() == [0, 1, 1]
    assert g.in_degrees() == [1, 1, 0]
    assert g.weakly_connected_components() == [[a, b, c]]
    missing = max(node_ids) + 1
    with pytest.raises(ValueError, match=f"^node id {missing} is not present in the graph$"):
        g.bfs(missing)
    with pytest.raises(ValueError, match=f"^node id {missing} is not present in the graph$"):
        g.shortest_path(a, missing)


def test_rows_not_ids_decide_order():
    g = int_graph([30, 10, 20], [])
    assert g.weakly_connected_components() == [[30], [10], [20]]
    g = str_graph(["z", "a", "m"], [])
    assert g.weakly_connected_components() == [["z"], ["a"], ["m"]]


# --- max_depth -----------------------------------------------------------------------------


def test_max_depth_values(diamond):
    for walk in (diamond.bfs, diamond.dfs):
        assert walk(0, 0) == [0]
        assert walk(0, max_depth=0) == [0]
        assert walk(0, 1) == [0, 1, 2]
        assert walk(0, None) == walk(0)
        assert walk(0, 2**64 - 1) == walk(0)
    assert diamond.bfs(0, 2) == [0, 1, 2, 3]
    assert diamond.dfs(0, 2) == [0, 1, 3, 2]


@pytest.mark.parametrize("bad", [-1, -(2**65), 1.0, 1.5, "2", [1]], ids=repr)
@pytest.mark.parametrize("walk", ["bfs", "dfs"])
def test_bad_max_depth_names_the_argument(diamond, walk, bad):
    with pytest.raises((TypeError, OverflowError)) as info:
        getattr(diamond, walk)(0, bad)
    assert "'max_depth'" in str(info.value)


# --- walks: the small examples --------------------------------------------------------------


def test_diamond_walks(diamond):
    assert diamond.bfs(0) == [0, 1, 2, 3]
    assert diamond.dfs(0) == [0, 1, 3, 2]
    assert diamond.reachable_nodes(0) == [0, 1, 2, 3]
    assert diamond.reachable_nodes(3) == [3]


def test_cycle_is_walked_once():
    g = int_graph([0, 1], [(0, 1), (1, 0)])
    assert g.bfs(0) == [0, 1]
    assert g.dfs(1) == [1, 0]
    assert g.reachable_nodes(0) == [0, 1]


def test_dfs_depth_is_that_of_the_first_pop():
    g = int_graph(range(4), [(0, 1), (1, 2), (2, 3), (0, 2)])
    assert g.dfs(0, 2) == [0, 1, 2]
    assert g.bfs(0, 2) == [0, 1, 2, 3]
    assert g.dfs(0) == [0, 1, 2, 3]


def test_edges_are_expanded_in_row_order():
    # a -> c, b -> a, a -> b: node a expands c before b.
    g = str_graph(["a", "b", "c"], [("a", "c"), ("b", "a"), ("a", "b")])
    assert g.bfs("a") == ["a", "c", "b"]
    assert g.dfs("a") == ["a", "c", "b"]


def test_reachable_nodes_is_an_unlimited_bfs():
    g = int_graph(range(6), [(0, 2), (2, 4), (0, 1), (4, 5), (1, 3), (5, 0)])
    assert g.reachable_nodes(0) == g.bfs(0) == [0, 2, 1, 4, 3, 5]
    assert g.reachable_nodes(4) == [4, 5, 0, 2, 1, 3]


# --- shortest path -------------------------------------------------------------------------


def test_shortest_path_ties_follow_the_first_hop_in_row_order():
    g = int_graph(range(4), [(0, 2), (0, 1), (1, 3), (2, 3)])
    assert g.shortest_path(0, 3) == [0, 2, 3]
    g = int_graph(range(4), [(0, 1), (0, 2), (2, 3), (1, 3)])
    assert g.shortest_path(0, 3) == [0, 1, 3]


def test_shortest_path_prefers_fewer_edges():
    g = int_graph(range(5), [(0, 1), (1, 2), (2, 3), (3, 4), (0, 4)])
    assert g.shortest_path(0, 4) == [0, 4]
    assert g.shortest_path(1, 4) == [1, 2, 3, 4]


def test_shortest_path_to_self_and_unreachable(diamond, letters):
    assert diamond.shortest_path(2, 2) == [2]
    assert diamond.shortest_path(3, 0) is None
    assert letters.shortest_path("c", "c") == ["c"]
    assert letters.shortest_path("c", "a") is None
    g = int_graph([7], [(7, 7)])
    assert g.shortest_path(7, 7) == [7]


# --- degrees -------------------------------------------------------------------------------


def test_degrees_count_self_loops_and_parallel_edges():
    g = int_graph(range(4), [(0, 1), (0, 1), (1, 1), (2, 0), (0, 1)])
    assert g.out_degrees() == [3, 1, 1, 0]
    assert g.in_degrees() == [1, 4, 0, 0]
    assert g.degrees() == [4, 5, 1, 0]
    assert g.edge_count == 5


def test_degree_lists_are_fresh_each_call(diamond):
    for method in (diamond.out_degrees, diamond.in_degrees, diamond.degrees):
        first = method()
        expected = list(first)
        assert type(first) is list and all(type(v) is int for v in first)
        first[0] = 99
        first.append(1)
        second = method()
        assert second == expected
        assert second is not first


def test_degree_lists_in_any_call_order():
    edges = [(0, 1), (1, 2), (2, 0), (2, 2)]
    for order in (("degrees", "in_degrees", "out_degrees"), ("out_degrees", "in_degrees", "degrees")):
        g = int_graph(range(3), edges)
        got = {name: getattr(g, name)() for name in order}
        assert got == {"out_degrees": [1, 1, 2], "in_degrees": [1, 1, 2], "degrees": [2, 2, 4]}


def test_graph_without_edges():
    g = str_graph(["p", "q", "r"], [])
    assert (g.node_count, g.edge_count) == (3, 0)
    assert g.out_degrees() == g.in_degrees() == g.degrees() == [0, 0, 0]
    assert g.weakly_connected_components() == [["p"], ["q"], ["r"]]
    assert g.bfs("q") == ["q"]
    assert g.shortest_path("p", "q") is None


# --- weakly connected components -----------------------------------------------------------


def test_weakly_connected_components_ordering():
    g = int_graph(range(5), [(2, 0), (3, 4)])
    assert g.weakly_connected_components() == [[0, 2], [1], [3, 4]]


def test_components_list_outgoing_before_incoming_neighbours():
    # Node 0: outgoing 3, then incoming from 1 and 4 (incoming ordered by source row).
    g = int_graph(range(5), [(4, 0), (0, 3), (1, 0), (3, 2)])
    assert g.weakly_connected_components() == [[0, 3, 1, 4, 2]]


def test_node_with_only_incoming_edges_joins_its_predecessors():
    g = str_graph(["sink", "x", "y", "z"], [("x", "sink"), ("y", "sink")])
    assert g.weakly_connected_components() == [["sink", "x", "y"], ["z"]]


def test_walks_leave_the_graph_unchanged(diamond):
    first = (diamond.bfs(0), diamond.dfs(0), diamond.weakly_connected_components(), diamond.degrees())
    for _ in range(3):
        again = (diamond.bfs(0), diamond.dfs(0), diamond.weakly_connected_components(), diamond.degrees())
        assert again == first
