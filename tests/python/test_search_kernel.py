"""Kernel and Traversal: argument checks, expression serialization, thread affinity."""

import weakref

import pytest

import _quorvin
from helpers import int_graph, run_in_thread
from search_helpers import TRUE, c, kernel, search

STRATEGY_MESSAGE = "unknown traversal strategy {}; expected 'dfs' or 'bfs'"
NEGATIVE = "can't convert negative int to unsigned"


def arg(name, message):
    return f"argument '{name}': {message}"


def not_a(type_name, target):
    return f"'{type_name}' object cannot be converted to '{target}'"


def not_int(type_name):
    return f"'{type_name}' object cannot be interpreted as an integer"


class FakeExpr:
    """Anything with meta.serialize(format="json") serves as an expression."""

    def __init__(self, serialize):
        self.meta = type("Meta", (), {"serialize": staticmethod(serialize)})()


class Boom(Exception):
    pass


def raise_boom(**_):
    raise Boom("from serialize")


@pytest.mark.parametrize(
    "args, error, message",
    [
        ({"visit": 5}, TypeError, "expected a Polars Expr or serialized Polars expression JSON"),
        ({"stop": None}, TypeError, "expected a Polars Expr or serialized Polars expression JSON"),
        ({"next_state": {"a": 1.5}}, TypeError, "expected a Polars Expr or serialized Polars expression JSON"),
        ({"next_state": [("a", TRUE)]}, TypeError, arg("next_state", not_a("list", "dict"))),
        ({"initial_state": None}, TypeError, arg("initial_state", not_a("NoneType", "dict"))),
        ({"next_state": {1: TRUE}}, TypeError, "next_state keys must be strings"),
        ({"initial_state": {1: 0}}, TypeError, "initial_state keys must be strings"),
        ({"initial_state": {"a": (1,)}}, TypeError, "cannot convert tuple to DSL value"),
        ({"visit": FakeExpr(lambda **kw: b"{}")}, TypeError, not_a("bytes", "str")),
        # Steps run in order: next_state keys, initial_state, then visit and stop.
        ({"visit": 5, "next_state": {1: TRUE}}, TypeError, "next_state keys must be strings"),
        ({"visit": 5, "initial_state": {"a": (1,)}}, TypeError, "cannot convert tuple to DSL value"),
        ({"visit": "{}", "stop": 5}, TypeError, "expected a Polars Expr or serialized Polars expression JSON"),
    ],
)
def test_kernel_argument_errors(args, error, message):
    parts = {"visit": TRUE, "next_state": {}, "stop": TRUE, "initial_state": {}, **args}
    with pytest.raises(error) as raised:
        _quorvin.Kernel(**parts)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "args, prefix",
    [
        ({"visit": "{not json"}, "invalid visit expression: "),
        ({"next_state": {"a": "{}"}}, "invalid next_state expression: unsupported Polars expression JSON"),
        ({"stop": c("no_scope")}, 'invalid stop expression: column "no_scope" must use scope.field'),
        # A bad visit is reported before a bad stop.
        ({"visit": "[", "stop": "["}, "invalid visit expression: "),
    ],
)
def test_kernel_expression_errors_are_value_errors_with_their_context(args, prefix):
    parts = {"visit": TRUE, "next_state": {}, "stop": TRUE, "initial_state": {}, **args}
    with pytest.raises(ValueError) as raised:
        _quorvin.Kernel(**parts)
    assert str(raised.value).startswith(prefix)


def test_expressions_are_serialized_through_meta_with_json_format():
    calls = []

    def serialize(**kwargs):
        calls.append(kwargs)
        return TRUE.meta.serialize(format="json")

    g = int_graph(range(2), [(0, 1)])
    assert len(search(g, [0], visit=FakeExpr(serialize)).paths) == 1
    assert calls == [{"format": "json"}]
    # A string is the JSON itself; Polars is not asked.
    assert len(search(g, [0], visit=TRUE.meta.serialize(format="json")).paths) == 1


def test_errors_from_serialize_propagate_unchanged():
    with pytest.raises(Boom, match="from serialize"):
        kernel(visit=FakeExpr(raise_boom))


def test_empty_state_dicts_make_a_stateless_kernel():
    g = int_graph(range(2), [(0, 1)])
    assert search(g, [0], intermediate_states=True)._take_paths() == [([0, 1], [0], {}, [{}, {}])]


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"strategy": "DFS"}, ValueError, STRATEGY_MESSAGE.format('"DFS"')),
        ({"strategy": " bfs"}, ValueError, STRATEGY_MESSAGE.format('" bfs"')),
        ({"strategy": 'a"b\n'}, ValueError, STRATEGY_MESSAGE.format(r'"a\"b\n"')),
        ({"strategy": 1}, TypeError, arg("strategy", not_a("int", "str"))),
        ({"max_depth": "1"}, TypeError, arg("max_depth", not_int("str"))),
        ({"max_paths": 1.0}, TypeError, arg("max_paths", not_int("float"))),
        ({"max_depth": -1}, OverflowError, arg("max_depth", NEGATIVE)),
        ({"max_visits_per_node": -1}, OverflowError, arg("max_visits_per_node", NEGATIVE)),
        ({"max_visits_per_node": None}, TypeError, arg("max_visits_per_node", not_int("NoneType"))),
        ({"parallel": 1}, TypeError, arg("parallel", not_a("int", "bool"))),
        ({"intermediate_states": None}, TypeError, arg("intermediate_states", not_a("NoneType", "bool"))),
        ({"progress": "yes"}, TypeError, arg("progress", not_a("str", "bool"))),
        # Every argument is extracted before the strategy's value is judged.
        ({"strategy": "x", "max_visits_per_node": "1"}, TypeError, arg("max_visits_per_node", not_int("str"))),
    ],
)
def test_traversal_argument_errors(options, error, message):
    with pytest.raises(error) as raised:
        _quorvin.Traversal(kernel(), [0], **options)
    assert str(raised.value) == message


def test_traversal_needs_a_kernel_and_search_a_traversal():
    with pytest.raises(TypeError, match=r"^argument 'kernel': 'int' object cannot be converted to 'Kernel'$"):
        _quorvin.Traversal(5, [0])
    g = int_graph(range(2), [(0, 1)])
    with pytest.raises(TypeError, match=r"^argument 'traversal': 'Kernel' object cannot be converted to 'Traversal'$"):
        g.search(kernel())


def test_values_judged_only_when_searching():
    g = int_graph(range(2), [(0, 1)])
    never_searched = _quorvin.Traversal(kernel(), [], max_visits_per_node=0)
    with pytest.raises(RuntimeError, match=r"^max_visits_per_node must be at least 1$"):
        g.search(never_searched)
    assert search(g, []).paths == []
    with pytest.raises(RuntimeError, match=r"^unknown start node 7$"):
        search(g, [7])


def test_strategy_orders_the_results():
    # 0 -> 1 -> 3 and 0 -> 2; paths end anywhere but at node 1.
    g = int_graph(range(4), [(0, 1), (1, 3), (0, 2)])
    runs = {s: [p[0] for p in search(g, [0], stop=c("dest.id") != 1, strategy=s)._take_paths()] for s in ("dfs", "bfs")}
    assert runs == {"dfs": [[0, 1, 3], [0, 2]], "bfs": [[0, 2], [0, 1, 3]]}


def test_defaults_and_keywords():
    g = int_graph(range(3), [(0, 1), (1, 2), (2, 0)])
    k = kernel(stop=c("dest.id") == 0)
    # Defaults: no depth or path limit, simple paths only.
    assert [p.nodes for p in g.search(_quorvin.Traversal(k, [0])).paths] == []
    full = _quorvin.Traversal(kernel=k, start_nodes=[0], max_depth=None, max_paths=None, strategy="dfs",
                              parallel=True, intermediate_states=False, progress=False, max_visits_per_node=2)
    assert [p.nodes for p in g.search(traversal=full).paths] == [[0, 1, 2, 0]]
    assert g.search(_quorvin.Traversal(k, [0], max_depth=2, max_visits_per_node=2)).paths == []


def test_traversal_keeps_its_own_copy_of_the_kernel():
    g = int_graph(range(2), [(0, 1)])
    k = kernel(initial_state={"a": 1})
    traversal = _quorvin.Traversal(k, [0])
    del k
    assert [p.state for p in g.search(traversal).paths] == [{"a": 1}]
    assert [p.state for p in g.search(traversal).paths] == [{"a": 1}]


@pytest.mark.parametrize(
    "make",
    [
        lambda: kernel(),
        lambda: _quorvin.Traversal(kernel(), [0]),
        lambda: int_graph(range(2), [(0, 1)]).search(_quorvin.Traversal(kernel(), [0])),
    ],
)
def test_opaque_final_classes(make):
    obj = make()
    cls = type(obj)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        weakref.ref(obj)
    with pytest.raises(AttributeError):
        obj.anything = 1
    assert not hasattr(obj, "__dict__")


def test_class_signatures():
    assert _quorvin.Kernel.__text_signature__ == "(visit, next_state, stop, initial_state)"
    assert _quorvin.Traversal.__text_signature__ == (
        '(kernel, start_nodes, max_depth=None, max_paths=None, strategy="dfs", parallel=True, '
        "intermediate_states=False, progress=False, max_visits_per_node=1)"
    )
    assert _quorvin.Graph.search.__doc__ == "search($self, traversal)"
    assert [n for n in dir(_quorvin.Kernel) if not n.startswith("__")] == []
    assert [n for n in dir(_quorvin.Traversal) if not n.startswith("__")] == []


def assert_thread_failure(outcome):
    error = outcome["error"]
    assert not isinstance(error, Exception)
    assert "thread" in str(error)


def test_kernel_and_traversal_stay_on_their_thread():
    k = kernel()
    assert_thread_failure(run_in_thread(lambda: _quorvin.Traversal(k, [0])))
    traversal = _quorvin.Traversal(k, [0])
    assert_thread_failure(run_in_thread(lambda: int_graph(range(2), [(0, 1)]).search(traversal)))
    # Objects made on a worker thread serve that thread.
    outcome = run_in_thread(lambda: search(int_graph(range(2), [(0, 1)]), [0])._take_paths())
    assert outcome == {"value": [([0, 1], [0], {}, None)]}
