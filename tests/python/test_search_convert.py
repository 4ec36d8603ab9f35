"""Values and IDs crossing into the engine and back, seen through kernel states."""

import gc
import inspect
import math
import re
import sys
import tracemalloc

import pytest

import _quorvin
from helpers import int_graph, str_graph
from search_helpers import TRUE, c, kernel, search

GRAPH = None


def graph():
    global GRAPH
    if GRAPH is None:
        GRAPH = int_graph(range(2), [(0, 1)])
    return GRAPH


def round_trip(value):
    """The value as an initial-only state field of the one result path."""
    (path,) = search(graph(), [0], initial_state={"v": value}).paths
    return path.state["v"]


def engine_form(value):
    """The engine's debug form of the converted value: a non-boolean stop shows it."""
    with pytest.raises(RuntimeError) as error:
        search(graph(), [0], initial_state={"v": value}, stop=c("state.v"))
    return re.fullmatch(r"expected boolean expression, got (.*)", str(error.value)).group(1)


@pytest.mark.parametrize(
    "value, form",
    [
        (1, "U64(1)"),
        (2**64 - 1, "U64(18446744073709551615)"),
        (-1, "I64(-1)"),
        (-(2**63), "I64(-9223372036854775808)"),
        (2**64, "F64(1.8446744073709552e19)"),
        (-(2**63) - 1, "F64(-9.223372036854776e18)"),
        (1.5, "F64(1.5)"),
        (float("nan"), "F64(NaN)"),
        ("x", 'Str("x")'),
        ([1, None], "List([U64(1), Null])"),
        ({"b": 1, "a": "s"}, 'Struct([("b", U64(1)), ("a", Str("s"))])'),
    ],
)
def test_python_values_become_engine_values(value, form):
    assert engine_form(value) == form


@pytest.mark.parametrize(
    "value, expected",
    [
        (True, True),
        (False, False),
        (None, None),
        (7, 7),
        (-7, -7),
        (2**64, 1.8446744073709552e19),
        ("héllo", "héllo"),
        ([1, [2.5, "x"], []], [1, [2.5, "x"], []]),
        ({"b": {"c": [None]}, "a": 1}, {"b": {"c": [None]}, "a": 1}),
    ],
)
def test_values_come_back_as_they_went_in(value, expected):
    back = round_trip(value)
    assert back == expected
    assert type(back) is type(expected)
    if isinstance(value, dict):
        assert list(back) == list(value)  # struct fields keep the dict's order


def test_nan_and_infinity_pass_unchanged():
    assert math.isnan(round_trip(float("nan")))
    assert round_trip(float("-inf")) == float("-inf")


@pytest.mark.parametrize(
    "value, error, message",
    [
        ((1,), TypeError, "cannot convert tuple to DSL value"),
        ([1, (2,)], TypeError, "cannot convert tuple to DSL value"),
        ({"a": {3}}, TypeError, "cannot convert set to DSL value"),
        (b"x", TypeError, "cannot convert bytes to DSL value"),
        (object(), TypeError, "cannot convert object to DSL value"),
        (10**400, TypeError, "cannot convert int to DSL value"),
        ({1: 2}, TypeError, "struct keys must be strings"),
        ({"a": [{2: 1}]}, TypeError, "struct keys must be strings"),
    ],
)
def test_unconvertible_values(value, error, message):
    with pytest.raises(error) as raised:
        kernel(initial_state={"v": value})
    assert str(raised.value) == message


def test_self_containing_list_is_a_recursion_error_not_a_crash():
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        kernel(initial_state={"v": loop})


@pytest.mark.parametrize(
    "starts, error, message",
    [
        ([-1], TypeError, "argument 'start_nodes': graph IDs must be int or str"),
        ([0, 1.0], TypeError, "argument 'start_nodes': graph IDs must be int or str"),
        ([None], TypeError, "argument 'start_nodes': graph IDs must be int or str"),
        ("01", TypeError, "argument 'start_nodes': a str is not a sequence of graph IDs"),
        (0, TypeError, "argument 'start_nodes': 'int' object cannot be converted to 'Sequence'"),
    ],
)
def test_bad_start_nodes(starts, error, message):
    with pytest.raises(error) as raised:
        _quorvin.Traversal(kernel(), starts)
    assert str(raised.value) == message


@pytest.mark.parametrize("starts, nodes", [([True], [1, 0]), ((0,), [0, 1]), (range(1), [0, 1])])
def test_start_nodes_from_any_sequence_and_true_as_one(starts, nodes):
    g = int_graph([0, 1], [(0, 1), (1, 0)])
    (path,) = search(g, starts).paths
    assert path.nodes == nodes


def test_ids_come_back_by_the_kind_of_the_graph():
    g = str_graph(["a", "b"], [("a", "b")])
    assert search(g, ["a"])._take_paths() == [(["a", "b"], ["e0"], {}, None)]
    with pytest.raises(RuntimeError, match=r'^unknown start node "0"$'):
        search(g, ["0"])
    with pytest.raises(RuntimeError, match=r"^unknown start node 0$"):
        search(g, [0])


def test_state_values_repeated_across_paths_keep_their_values_and_kinds():
    # Values whose bits or text coincide with another's: -1 and 2**64 - 1 share their 64
    # bits, 0.0 and -0.0 compare equal, 1 and 1.0 and True are equal numbers.
    state = {"neg": -1, "top": 2**64 - 1, "zero": 0.0, "negzero": -0.0, "one": 1, "onef": 1.0, "yes": True,
             "big": 10**6, "nbig": -(10**6), "s": "word", "s2": "wore", "u": "ünï", "nan": float("nan")}
    g = int_graph(range(4), [(0, 1), (1, 2), (2, 3), (0, 2), (1, 3)])
    paths = search(g, [0, 1], initial_state=state, stop=c("dest.id") == 3, intermediate_states=True)._take_paths()
    states = [s for path in paths for s in [path[2], *path[3]]]
    assert len(paths) == 5 and len(states) == 20
    for got in states:
        assert got.keys() == state.keys()
        for name, value in state.items():
            assert type(got[name]) is type(value), name
            assert got[name] == value or math.isnan(value)
        assert math.copysign(1, got["zero"]) == 1 and math.copysign(1, got["negzero"]) == -1


def test_a_conversion_that_fails_midway_releases_every_object_it_made():
    # The state nests deeper than the recursion limit lets the conversion go, after the
    # first path's IDs (shared with the paths after it) are made.
    nested = 0
    for _ in range(120):
        nested = [nested]
    names = [f"node-{i}" for i in range(5)]
    g = str_graph(names, [(s, d) for s in names for d in names if s != d])

    def attempt():
        result = search(g, names, initial_state={"deep": nested, "f": 0.5, "s": "text"}, stop=c("state.f") > 0)
        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(len(inspect.stack()) + 60)
        try:
            result._take_paths()
        except RecursionError:
            return
        finally:
            sys.setrecursionlimit(limit)
        pytest.fail("the conversion did not fail")

    tracemalloc.start()
    try:
        for _ in range(30):  # caches of the interpreter and of pytest settle first
            attempt()
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(200):
            attempt()
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    # The interpreter alone drifts by some 10 kB here; each attempt makes a dozen objects.
    assert grown < 200 * 128, f"{grown} bytes left behind by 200 failed conversions"
