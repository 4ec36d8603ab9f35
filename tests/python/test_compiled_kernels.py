"""Compiled expression kernels against the interpreter, on random graphs and kernels.

Every search runs twice, through Graph.search (compiled where the kernel allows it) and through
the private Graph._search_interpreted, and both must give the same paths, final and intermediate
states (with their Arrow types, which tell I64 from U64), counters and error messages. One test
draws kernels from a grammar that always compiles and checks that it did, so the comparison
cannot quietly become interpreter against interpreter; the other draws from the search oracle's
grammar, whose string state keys and string casts stay interpreted.

QUORVIN_COMPILED_EXAMPLES sets the number of examples of each test (and draws them at random
instead of from the fixed sequence used by default).
"""

import os
from collections import Counter

import pyarrow as pa
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _quorvin
import search_oracle as oracle
import test_search_oracle as grammar
from search_oracle import BOOL, F64, I64, STR, U64

LONG_RUN = os.environ.get("QUORVIN_COMPILED_EXAMPLES")
EXAMPLES = int(LONG_RUN or 250)

small_int = st.integers(-6, 12)
# The oracle's columns plus the narrow widths, and columns that never hold a null (read
# without a validity test once compiled).
NODE_COLUMNS = grammar.NODE_COLUMNS + [
    ("nu32", pa.uint32(), U64, st.integers(0, 2**32 - 1)),
    ("ni16", pa.int16(), I64, st.integers(-(2**15), 2**15 - 1)),
]
EDGE_COLUMNS = grammar.EDGE_COLUMNS + [
    ("u8", pa.uint8(), U64, st.integers(0, 255)),
    ("i32", pa.int32(), I64, st.integers(-(2**31), 2**31 - 1)),
]
DENSE_NODE_COLUMNS = [("dn", pa.int64(), I64, small_int), ("ds", pa.string(), STR, st.text("ab", max_size=2))]
DENSE_EDGE_COLUMNS = [("dw", pa.uint32(), U64, st.integers(0, 9)), ("df", pa.float32(), F64, st.floats(-4, 4, width=32))]

COLUMNS = {
    "int": grammar.COLUMNS["int"] + ["dest.nu32", "src.ni16", "edge.u8", "edge.i32", "src.dn", "edge.dw"],
    "float": grammar.COLUMNS["float"] + ["edge.df"],
    "bool": grammar.COLUMNS["bool"],
    "str": grammar.COLUMNS["str"] + ["dest.ds"],
}


def dense(draw, columns, rows):
    return {
        name: pa.array(draw(st.lists(cells, min_size=rows, max_size=rows)), arrow_type)
        for name, arrow_type, _, cells in columns
    }


@st.composite
def graphs(draw):
    """(graph, ID kind, node IDs)."""
    kind = draw(st.sampled_from(["int", "str"]))
    n = draw(st.sampled_from([5, 3, 6, 4, 7, 2, 1]))
    node_ids = grammar.ids(draw, kind, n, True)
    # a ring through every node (so even the simplest draw has paths to grow) plus random edges
    ring = [(i, (i + 1) % n) for i in range(n)]
    extra = draw(st.lists(st.tuples(st.integers(0, n - 1), st.integers(0, n - 1)), max_size=10))
    rows = [edge for pair in zip(ring, extra) for edge in pair] + ring[len(extra):] + extra[len(ring):]
    edge_ids = grammar.ids(draw, kind, len(rows), True)
    id_type = pa.uint64() if kind == "int" else pa.string()
    node_arrays, _ = grammar.payload(draw, NODE_COLUMNS, n)
    edge_arrays, _ = grammar.payload(draw, EDGE_COLUMNS, len(rows))
    nodes = pa.table({"id": pa.array(node_ids, id_type), **node_arrays, **dense(draw, DENSE_NODE_COLUMNS, n)})
    edges = pa.table({
        "id": pa.array(edge_ids, id_type),
        "src": pa.array([node_ids[s] for s, _ in rows], id_type),
        "dest": pa.array([node_ids[d] for _, d in rows], id_type),
        **edge_arrays,
        **dense(draw, DENSE_EDGE_COLUMNS, len(rows)),
    })
    return _quorvin.Graph(nodes, edges), kind, node_ids


COLUMN_TUPLE = tuple((kind, tuple(names)) for kind, names in COLUMNS.items())


def expr(kind, depth, id_kind):
    """The oracle's grammar over these graphs' columns, without what stays interpreted."""
    return grammar.expr(kind, depth, id_kind, COLUMN_TUPLE, True)


SCALAR_KEYS = {"n": "int", "x": "float", "ok": "bool", "m": "int"}


def accumulate(key, kind, id_kind):
    """A next-state expression that mostly builds on the key's own previous value."""
    if kind == "bool":
        return expr("bool", 2, id_kind)
    ops = oracle.ARITHMETIC if kind == "float" else oracle.ARITHMETIC + ("Modulus",) + oracle.BITWISE
    grown = st.builds(lambda op, e: ("bin", op, ("col", f"state.{key}"), e), st.sampled_from(ops),
                      expr(kind, 1, id_kind))
    return st.one_of(grown, grown, expr(kind, 2, id_kind), expr(kind, 3, id_kind))


def arrival(id_kind, node_ids):
    """Stops at one node of the graph."""
    kind = U64 if id_kind == "int" else STR
    return st.builds(lambda v: ("bin", "Eq", ("col", "dest.id"), ("lit", (kind, v))), st.sampled_from(node_ids))


@st.composite
def compiled_kernels(draw, id_kind, node_ids):
    """Kernels inside the compiled subset: scalar state keys only. Visit and stop lean towards
    accepting and stopping, so most searches emit paths whose states can differ."""
    true = ("lit", (BOOL, True))
    boolean = st.one_of(expr("bool", 1, id_kind), expr("bool", 2, id_kind), expr("bool", 3, id_kind))
    mostly_true = st.builds(lambda e: ("bin", "Or", e, true), boolean)
    visit = draw(st.one_of(
        mostly_true,
        st.just(true),
        st.builds(lambda e: ("is_not_null", e), expr("any", 2, id_kind)),
        mostly_true,
        boolean,
        mostly_true,
    ))
    stop = draw(st.one_of(
        st.builds(lambda a, e: ("bin", "Or", a, e), arrival(id_kind, node_ids), boolean),
        st.just(true),
        arrival(id_kind, node_ids),
        mostly_true,
        boolean,
    ))
    keys = draw(st.lists(st.sampled_from(sorted(SCALAR_KEYS)), unique=True, max_size=4))
    next_state = {key: draw(accumulate(key, SCALAR_KEYS[key], id_kind)) for key in keys}
    # most updated keys start from a value, so the values they grow are not all null
    initial_keys = [key for key in keys if draw(st.integers(0, 4)) > 0]
    unused = sorted(set(SCALAR_KEYS) - set(keys))
    if unused:
        initial_keys += draw(st.lists(st.sampled_from(unused), unique=True, max_size=2))
    initial = {key: draw(grammar.INITIAL_VALUES[SCALAR_KEYS[key]] | st.none()) for key in initial_keys}
    return _quorvin.Kernel(
        oracle.to_json(visit), {k: oracle.to_json(e) for k, e in next_state.items()}, oracle.to_json(stop), initial
    )


@st.composite
def oracle_kernels(draw, id_kind):
    """The oracle test's kernels, string state keys and casts included."""
    engine, _ = draw(grammar.kernels(id_kind))
    return engine


@st.composite
def starts_and_options(draw, node_ids):
    known = st.sampled_from(node_ids)
    starts = draw(st.lists(known, min_size=draw(st.sampled_from([1, 1, 2, 3, 0])), max_size=5))
    if draw(st.sampled_from(range(10))) == 9:
        starts.insert(draw(st.integers(0, len(starts))), draw(st.sampled_from([7, "zz"])))
    options = {
        "strategy": draw(st.sampled_from(["dfs", "bfs"])),
        "max_depth": draw(st.sampled_from([None, 3, 2, 4, 1, None, 3, 0])),
        "max_paths": draw(st.sampled_from([None, None, None, None, 2, 1, 5, 0])),
        "max_visits_per_node": draw(st.sampled_from([1, 1, 1, 2, 3])),
        "intermediate_states": draw(st.booleans()),
    }
    if options["max_visits_per_node"] > 1 and options["max_depth"] is None:
        options["max_depth"] = 4
    return starts, options


def outcome(graph, kernel, starts, options, parallel, interpreted):
    """Everything a search shows: the error text, or paths, counters and the Arrow schema."""
    traversal = _quorvin.Traversal(kernel, starts, parallel=parallel, **options)
    try:
        result = graph._search_interpreted(traversal) if interpreted else graph.search(traversal)
    except RuntimeError as error:
        return ("error", str(error))
    try:
        schema = result.to_arrow().schema
    except Exception as error:  # a state key whose values mix kinds is refused by name
        schema = (type(error).__name__, str(error))
    stats = result.stats
    counters = {name: getattr(stats, name) for name in dir(stats) if not name.startswith("_")}
    paths = [grammar.canonical(list(path)) for path in result._take_paths()]
    return ("ok", paths, counters, schema)


def assert_same(graph, kernel, starts, options):
    serial = outcome(graph, kernel, starts, options, False, False)
    assert serial == outcome(graph, kernel, starts, options, False, True)
    if options["max_paths"] is not None:
        return  # a path limit may end a parallel search at another point each run
    compiled = outcome(graph, kernel, starts, options, True, False)
    interpreted = outcome(graph, kernel, starts, options, True, True)
    if options["strategy"] == "dfs" and compiled[0] == "ok" and interpreted[0] == "ok":
        # parallel depth-first searches give the same set of paths in an order of their own
        compiled = (compiled[0], Counter(compiled[1]), *compiled[2:])
        interpreted = (interpreted[0], Counter(interpreted[1]), *interpreted[2:])
    assert compiled == interpreted


SETTINGS = settings(
    max_examples=EXAMPLES,
    deadline=None,
    derandomize=not LONG_RUN,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)


@st.composite
def compiled_cases(draw):
    graph, kind, node_ids = draw(graphs())
    kernel = draw(compiled_kernels(kind, node_ids))
    return graph, kernel, *draw(starts_and_options(node_ids))


@st.composite
def oracle_cases(draw):
    graph, kind, node_ids = draw(graphs())
    kernel = draw(oracle_kernels(kind))
    return graph, kernel, *draw(starts_and_options(node_ids))


@SETTINGS
@given(compiled_cases())
def test_compiled_kernels_match_the_interpreter(case):
    graph, kernel, starts, options = case
    traversal = _quorvin.Traversal(kernel, starts)
    assert graph._kernel_execution(traversal).startswith("compiled:"), graph._kernel_execution(traversal)
    assert_same(graph, kernel, starts, options)


@SETTINGS
@given(oracle_cases())
def test_any_kernel_runs_the_same_either_way(case):
    graph, kernel, starts, options = case
    assert_same(graph, kernel, starts, options)


def test_progress_names_the_way_the_kernel_runs(capfd):
    import polars as pl

    nodes = pa.table({"id": pa.array([0, 1], pa.uint64()), "kind": ["a", "b"]})
    edges = pa.table({"id": pa.array([0], pa.uint64()), "src": pa.array([0], pa.uint64()),
                      "dest": pa.array([1], pa.uint64()), "w": pa.array([3], pa.uint32())})
    graph = _quorvin.Graph(nodes, edges)
    cost = pl.col("state.cost") + pl.col("edge.w")
    compiled = _quorvin.Kernel(visit=cost <= 5, next_state={"cost": cost}, stop=pl.lit(True), initial_state={"cost": 0})
    named = _quorvin.Kernel(visit=pl.lit(True), next_state={"k": pl.col("dest.kind")}, stop=pl.lit(True),
                            initial_state={})
    for kernel, line in [
        (compiled, "quorvin search: kernel compiled: "),
        (named, "quorvin search: kernel interpreted: a state key that may hold a string\n"),
    ]:
        graph.search(_quorvin.Traversal(kernel, [0], progress=True))
        assert line in capfd.readouterr().err
    graph._search_interpreted(_quorvin.Traversal(compiled, [0], progress=True))
    assert "quorvin search: kernel interpreted: asked for\n" in capfd.readouterr().err
