"""Random graphs and expression kernels: Graph.search, serial and parallel, against search_oracle.

QUORVIN_ORACLE_EXAMPLES sets the number of examples (and draws them at random instead of from the
fixed sequence used by default).
"""

import functools
import math
import os
from collections import Counter

import pyarrow as pa
from hypothesis import HealthCheck, given, reject, settings
from hypothesis import strategies as st

import _quorvin
import search_oracle as oracle
from search_oracle import BOOL, F64, I64, NULL_V, STR, U64, OracleError, TooMuchWork

LONG_RUN = os.environ.get("QUORVIN_ORACLE_EXAMPLES")
EXAMPLES = int(LONG_RUN or 300)
WORK_BUDGET = 4000
WIDE_WORK_BUDGET = 20000

# (name, Arrow type, value kind, cell values)
small_int = st.integers(-6, 12)
NODE_COLUMNS = [
    ("ni", pa.int64(), I64, st.one_of(small_int, st.integers(-(2**63), 2**63 - 1))),
    ("nu", pa.uint64(), U64, st.one_of(st.integers(0, 12), st.integers(0, 2**64 - 1))),
    ("nf", pa.float64(), F64, st.one_of(st.floats(-8, 8), st.floats())),
    ("f32", pa.float32(), F64, st.floats(width=32, allow_nan=False)),
    ("nb", pa.bool_(), BOOL, st.booleans()),
    ("ns", pa.string(), STR, st.text("ab\"é", max_size=3)),
]
EDGE_COLUMNS = [
    ("w", pa.int64(), I64, st.one_of(small_int, st.integers(-(2**63), 2**63 - 1))),
    ("i8", pa.int8(), I64, st.integers(-128, 127)),
    ("u", pa.uint64(), U64, st.one_of(st.integers(0, 12), st.integers(0, 2**64 - 1))),
    ("f", pa.float64(), F64, st.one_of(st.floats(-8, 8), st.floats())),
    ("b", pa.bool_(), BOOL, st.booleans()),
    ("s", pa.large_string(), STR, st.text("ab\"é", max_size=3)),
]
text_ids = st.text('ab"\\é7', max_size=4)


def payload(draw, columns, rows):
    """Arrow columns and the oracle's value lists for one payload table."""
    arrays, values = {}, {}
    for name, arrow_type, kind, cells in columns:
        cells = draw(st.lists(st.none() | cells, min_size=rows, max_size=rows))
        arrays[name] = pa.array(cells, arrow_type)
        values[name] = [NULL_V if cell is None else (kind, cell) for cell in cells]
    return arrays, values


def ids(draw, kind, count, dense_allowed):
    if kind == "str":
        return draw(st.lists(text_ids, min_size=count, max_size=count, unique=True))
    if dense_allowed and draw(st.booleans()):
        return list(range(count))
    return draw(st.lists(st.integers(0, 2**64 - 1), min_size=count, max_size=count, unique=True))


@st.composite
def graphs(draw):
    """(engine graph, oracle graph, ID kind)."""
    kind = draw(st.sampled_from(["int", "str"]))
    n = draw(st.sampled_from([5, 3, 6, 4, 7, 2, 1]))
    node_ids = ids(draw, kind, n, True)
    rows = draw(
        st.lists(st.tuples(st.integers(0, n - 1), st.integers(0, n - 1)), min_size=min(14, draw(st.sampled_from([2 * n, n, 2 * n, 0]))), max_size=14)
    )
    edge_ids = ids(draw, kind, len(rows), True)
    edges = [(node_ids[s], node_ids[d]) for s, d in rows]
    id_type = pa.uint64() if kind == "int" else pa.string()
    node_arrays, node_values = payload(draw, NODE_COLUMNS, n)
    edge_arrays, edge_values = payload(draw, EDGE_COLUMNS, len(rows))
    nodes = pa.table({"id": pa.array(node_ids, id_type), **node_arrays})
    edge_table = pa.table(
        {
            "id": pa.array(edge_ids, id_type),
            "src": pa.array([s for s, _ in edges], id_type),
            "dest": pa.array([d for _, d in edges], id_type),
            **edge_arrays,
        }
    )
    model = oracle.Graph(node_ids, edges, edge_ids, node_values, edge_values)
    return _quorvin.Graph(nodes, edge_table), model, kind


# ---------------------------------------------------------------- kernel grammar

STATE_KEYS = {"n": "int", "x": "float", "t": "str", "ok": "bool"}
LITERALS = {
    "int": st.one_of(
        st.builds(lambda v: (I64, v), st.one_of(small_int, st.integers(-(2**63), -1))),
        st.builds(lambda v: (U64, v), st.one_of(st.integers(0, 12), st.integers(2**63 - 2, 2**64 - 1))),
    ),
    "float": st.builds(lambda v: (F64, v), st.one_of(st.floats(-8, 8), st.floats(allow_nan=False, allow_infinity=False))),
    "bool": st.builds(lambda v: (BOOL, v), st.booleans()),
    "str": st.builds(lambda v: (STR, v), st.text("ab\"é", max_size=3)),
}
COLUMNS = {
    "int": ["edge.w", "edge.i8", "edge.u", "src.ni", "dest.nu", "state.n"],
    "float": ["edge.f", "src.nf", "dest.f32", "state.x"],
    "bool": ["edge.b", "dest.nb", "state.ok"],
    "str": ["edge.s", "src.ns", "state.t"],
}
ID_COLUMNS = ["src.id", "dest.id", "edge.id", "edge.src", "edge.dest"]
KINDS = ("int", "float", "bool", "str")


def leaf(kind, id_kind, columns=None):
    columns = list((dict(columns) if columns else COLUMNS)[kind]) + (ID_COLUMNS if kind == id_kind else [])
    return st.one_of(
        st.builds(lambda v: ("lit", v), LITERALS[kind]),
        st.sampled_from(columns).map(lambda name: ("col", name)),
        st.just(("lit", NULL_V)) | st.just(("col", "state.missing")),
    )


@functools.lru_cache(maxsize=None)
def expr(kind, depth, id_kind, columns=None, scalar=False):
    """Expressions that mostly evaluate to `kind`; some operands are of any kind, to reach type errors.

    `columns` replaces COLUMNS (as a tuple of (kind, names) pairs). With `scalar` no number or
    boolean expression can give a string: no string casts, and the branches of a ternary or
    mask_if_any keep their kind."""
    if kind == "any":
        return st.one_of(*(expr(k, depth, id_kind, columns, scalar) for k in KINDS))
    base = leaf(kind, "int" if id_kind == "int" else "str", columns)
    if depth == 0:
        return base

    def sub(k):
        return st.deferred(lambda: expr(k, depth - 1, id_kind, columns, scalar))

    def operand(k):
        return st.one_of(*[sub(k)] * 7, sub("any"))

    number = st.one_of(operand("int"), operand("float"))

    def binary(ops, left, right):
        return st.builds(lambda op, a, b: ("bin", op, a, b), st.sampled_from(ops), left, right)

    branch = sub if scalar else operand

    def ternary(k):
        return st.builds(lambda p, a, b: ("ternary", p, a, b), operand("bool"), branch(k), branch(k))

    composite = {
        "bool": [
            binary(oracle.COMPARISONS, number, number),
            binary(oracle.COMPARISONS, operand("str"), operand("str")),
            binary(oracle.COMPARISONS, operand("bool"), operand("bool")),
            binary(("And", "Or"), operand("bool"), operand("bool")),
            st.builds(lambda tag, x: (tag, x), st.sampled_from(["not", "is_null", "is_not_null"]), operand("bool")),
            st.builds(lambda x: ("cast", "Boolean", x), operand("bool")),
            ternary("bool"),
        ],
        "int": [
            binary(oracle.ARITHMETIC + ("Modulus",) + oracle.BITWISE, operand("int"), operand("int")),
            st.builds(lambda dtype, x: ("cast", dtype, x), st.sampled_from(["Int64", "UInt64"]), operand("int")),
            st.builds(lambda v, m, t: ("mask_if_any", v, m, t), operand("int"), operand("int"), branch("int")),
            ternary("int"),
        ],
        "float": [
            binary(oracle.ARITHMETIC, operand("float"), number),
            binary(("Divide",), number, number),
            st.builds(lambda x: ("cast", "Float64", x), number),
            ternary("float"),
        ],
        "str": [ternary("str")] if scalar else [st.builds(lambda x: ("cast", "String", x), sub("any")), ternary("str")],
    }[kind]
    aliased = st.builds(lambda x: ("alias", "a", x), sub(kind))
    return st.one_of(base, *composite, aliased)


def arrival(id_kind):
    """Stops at one node: a stop expression that fires on some paths and not on others."""
    node = st.sampled_from([1, 2, 3, 4, 0, 5, 6]) if id_kind == "int" else text_ids
    kind = U64 if id_kind == "int" else STR
    return st.builds(lambda v: ("bin", "Eq", ("col", "dest.id"), ("lit", (kind, v))), node)


INITIAL_VALUES = {
    "int": st.one_of(small_int, st.integers(-(2**63), 2**64 - 1)),
    "float": st.floats(),
    "str": st.text("ab", max_size=2),
    "bool": st.booleans(),
}


@st.composite
def kernels(draw, id_kind):
    """(engine Kernel, oracle Kernel)."""
    true = st.just(("lit", (BOOL, True)))
    visit = draw(st.one_of(true, expr("bool", 1, id_kind), true, expr("bool", 2, id_kind)))
    stop = draw(st.one_of(true, arrival(id_kind), expr("bool", 1, id_kind), arrival(id_kind), expr("bool", 2, id_kind)))
    keys = draw(st.lists(st.sampled_from(sorted(STATE_KEYS)), unique=True, max_size=3))
    next_state = {key: draw(expr(STATE_KEYS[key], 2, id_kind)) for key in keys}
    initial_keys = draw(st.lists(st.sampled_from(sorted(STATE_KEYS)), unique=True, max_size=3))
    initial = {key: draw(st.none() | INITIAL_VALUES[STATE_KEYS[key]]) for key in initial_keys}
    engine = _quorvin.Kernel(
        oracle.to_json(visit), {k: oracle.to_json(e) for k, e in next_state.items()}, oracle.to_json(stop), initial
    )
    model = oracle.Kernel(visit, next_state, stop, {k: oracle.py_to_value(v) for k, v in initial.items()})
    return engine, model


@st.composite
def start_lists(draw, model, kind):
    known = st.sampled_from(model.node_ids)
    unknown = st.sampled_from([7, "7", 2**64 - 1, "zz"]).filter(lambda node: node not in model.row_of)
    if draw(st.sampled_from(range(10))) == 9:
        # wide frontiers: breadth-first searches evaluate them on the thread pool
        return draw(st.lists(known, min_size=512, max_size=530)), True
    starts = draw(st.lists(known, min_size=draw(st.sampled_from([1, 1, 1, 2, 3, 0])), max_size=5))
    if draw(st.sampled_from(range(10))) == 9:
        starts.insert(draw(st.integers(0, len(starts))), draw(unknown))
    return starts, False


@st.composite
def cases(draw):
    graph, model, kind = draw(graphs())
    engine_kernel, model_kernel = draw(kernels(kind))
    starts, wide = draw(start_lists(model, kind))
    options = {
        "strategy": draw(st.sampled_from(["dfs", "bfs"])),
        "max_depth": draw(st.sampled_from([None, 2, 1, 2, 0] if wide else [None, None, 3, 1, 2, 4, 0])),
        "max_paths": draw(st.sampled_from([None, None, None, None, 2, 1, 3, 5, 64, 67, 0])),
        "max_visits_per_node": draw(st.sampled_from([1, 1, 1, 1, 2, 2, 3, 0])),
        "intermediate_states": draw(st.booleans()),
    }
    if options["max_visits_per_node"] > 1 and options["max_depth"] is None:
        options["max_depth"] = 4
    return graph, engine_kernel, model, model_kernel, starts, wide, options


# ---------------------------------------------------------------- comparison


def canonical(value):
    """Exact, hashable form of a Python value from a path: keeps bool apart from int, -0.0 from 0.0."""
    if isinstance(value, float):
        return ("float", "nan" if math.isnan(value) else repr(value))
    if isinstance(value, dict):
        return tuple((key, canonical(v)) for key, v in value.items())
    if isinstance(value, list):
        return tuple(canonical(v) for v in value)
    if value is None:
        return None
    return (type(value).__name__, value)


def run_model(model, kernel, starts, options, budget, **overrides):
    try:
        search = oracle.Search(model, kernel, starts, **{**options, **overrides}, work_budget=budget)
        paths, counters = search.run()
    except OracleError as error:
        return error
    except TooMuchWork:
        reject()
    return [canonical(list(path)) for path in paths], counters


def run_engine(graph, kernel, starts, options, parallel):
    traversal = _quorvin.Traversal(kernel, starts, parallel=parallel, **options)
    try:
        result = graph.search(traversal)
    except RuntimeError as error:
        return error
    stats = result.stats
    counters = {name: getattr(stats, name) for name in oracle.COUNTERS}
    others = {name: getattr(stats, name) for name in LAZY_COUNTERS}
    assert others == dict.fromkeys(LAZY_COUNTERS, 0)
    return [canonical(list(path)) for path in result._take_paths()], counters, stats.parallel_edges


LAZY_COUNTERS = (
    "materialized_node_payloads",
    "materialized_edge_payloads",
    "lazy_payload_read_calls",
    "lazy_payload_requested_rows",
    "lazy_payload_selected_rows",
    "lazy_payload_row_groups",
)


def assert_same_error(engine, expected):
    assert isinstance(engine, RuntimeError), f"expected the error {expected.message!r}, got {engine!r}"
    if expected.message is not None:
        assert expected.message in str(engine)


def check_serial(engine, expected):
    if isinstance(expected, OracleError):
        assert_same_error(engine, expected)
        return
    assert not isinstance(engine, Exception), f"unexpected error {engine!r}"
    paths, counters, parallel_edges = engine
    assert paths == expected[0]
    assert counters == expected[1]
    assert parallel_edges == 0


def check_parallel(engine, expected, full, starts, options, max_out_degree):
    """`expected`: the serial model; `full`: the model without a path limit (or the same one)."""
    strategy, max_paths = options["strategy"], options["max_paths"]
    limited = max_paths is not None
    workers = strategy == "dfs" and len(starts) >= _quorvin.pool_thread_count() and (not limited or max_paths >= 64)
    if strategy == "dfs" and not workers:
        check_serial(engine, expected)
        return
    if isinstance(engine, RuntimeError):
        # a path limit may end a parallel search before or after the serial one's failing edge
        assert isinstance(expected, OracleError) or (limited and isinstance(full, OracleError)), repr(engine)
        return
    assert not isinstance(engine, Exception), f"unexpected error {engine!r}"
    assert not isinstance(expected, OracleError) or (workers and limited), f"expected the error {expected.message!r}"
    paths, counters, parallel_edges = engine
    if strategy == "bfs":
        assert paths == expected[0]
        exact = ("start_nodes", "path_entries", "accepted_edges", "stopped_paths", "max_depth")
        assert {k: counters[k] for k in exact} == {k: expected[1][k] for k in exact}
        for name in ("evaluated_edges", "rejected_edges", "skipped_revisits"):
            assert counters[name] == expected[1][name] if not limited else counters[name] >= expected[1][name]
        assert parallel_edges <= counters["evaluated_edges"]
        if counters["path_entries"] < 512 and counters["path_entries"] * max_out_degree < 8192:
            assert parallel_edges == 0
        return
    assert parallel_edges == counters["evaluated_edges"]
    if not limited:
        assert Counter(paths) == Counter(expected[0])
        assert counters == expected[1]
    elif not isinstance(full, OracleError):
        assert len(paths) == min(max_paths, len(full[0]))
        assert not Counter(paths) - Counter(full[0])
    else:
        assert len(paths) <= max_paths


@settings(
    max_examples=EXAMPLES,
    deadline=None,
    derandomize=not LONG_RUN,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)
@given(cases())
def test_searches_agree_with_the_model(case):
    graph, engine_kernel, model, model_kernel, starts, wide, options = case
    budget = WIDE_WORK_BUDGET if wide else WORK_BUDGET
    expected = run_model(model, model_kernel, starts, options, budget)
    full = expected
    if options["max_paths"] is not None:
        full = run_model(model, model_kernel, starts, options, budget, max_paths=None)
    check_serial(run_engine(graph, engine_kernel, starts, options, False), expected)
    max_out_degree = max(len(edges) for edges in model.outgoing)
    parallel = run_engine(graph, engine_kernel, starts, options, True)
    check_parallel(parallel, expected, full, starts, options, max_out_degree)
