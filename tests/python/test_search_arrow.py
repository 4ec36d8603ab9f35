"""SearchResult.to_arrow and __arrow_c_stream__: the same records as _take_paths, as one table."""

import random

import duckdb
import polars as pl
import pyarrow as pa
import pytest

from helpers import int_graph_tables, str_graph_tables
from search_helpers import c, search

import _quorvin

# A state of every value kind; `hops`, `cost` and `drift` (unsigned, then signed) change per
# edge, `label` only on some.
INITIAL = {"hops": 0, "cost": 0.0, "flag": True, "tag": "t", "trail": [1, 2], "meta": {"a": 1, "b": "x"},
           "none": None, "drift": 1}
NEXT = {
    "hops": c("state.hops") + 1,
    "cost": c("state.cost") + c("edge.w"),
    "label": pl.when(c("edge.w") > 0.5).then(pl.lit("heavy")),
    "drift": c("state.drift") - 1,
}


def random_graph(string_ids, seed):
    rng = random.Random(seed)
    n, m = 40, 120
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    if string_ids:
        nodes, edges = str_graph_tables([f"n{i}" for i in range(n)], [(f"n{s}", f"n{d}") for s, d in pairs])
    else:
        nodes, edges = int_graph_tables(range(n), pairs, edge_ids=[1000 + j for j in range(m)])
    edges = edges.append_column("w", pa.array([rng.random() for _ in range(m)]))
    return _quorvin.Graph(nodes, edges), nodes.column("id").to_pylist()


def random_result(string_ids, seed, strategy, intermediate_states):
    g, ids = random_graph(string_ids, seed)
    return search(
        g,
        random.Random(seed).sample(ids, 3),
        next_state=NEXT,
        initial_state=INITIAL,
        stop=c("state.cost") > 1.5,
        max_depth=4,
        strategy=strategy,
        intermediate_states=intermediate_states,
    )


def rows_of(tuples):
    """The rows to_arrow should hold, from the tuples of _take_paths."""
    rows = []
    for nodes, edges, state, intermediate in tuples:
        row = {"nodes": nodes, "edges": edges, **state}
        if intermediate is not None:
            row["intermediate_states"] = intermediate
        rows.append(row)
    return rows


def with_all_keys(rows, keys):
    return [{key: row.get(key) for key in keys} for row in rows]


CASES = [(ids, seed, strategy, inter) for ids in (False, True) for seed in (1, 2) for strategy in ("dfs", "bfs")
         for inter in (False, True)]


@pytest.mark.parametrize("string_ids,seed,strategy,intermediate_states", CASES)
def test_to_arrow_holds_the_records_of_take_paths(string_ids, seed, strategy, intermediate_states):
    result = random_result(string_ids, seed, strategy, intermediate_states)
    table = result.to_arrow()
    tuples = result._take_paths()
    assert tuples, "the case should find paths"
    id_type = pa.string() if string_ids else pa.uint64()
    assert table.schema.field("nodes").type == pa.list_(id_type)
    assert table.schema.field("edges").type == pa.list_(id_type)
    assert table.schema.field("hops").type == pa.uint64() and table.schema.field("cost").type == pa.float64()
    assert table.schema.field("meta").type == pa.struct([("a", pa.uint64()), ("b", pa.string())])
    assert table.schema.field("drift").type == pa.int64()
    assert ("intermediate_states" in table.column_names) == intermediate_states
    want = rows_of(tuples)
    got = table.to_pylist()
    if intermediate_states:
        for row in got:
            row["intermediate_states"] = with_all_keys(row["intermediate_states"], INITIAL.keys() | {"label"})
        for row in want:
            row["intermediate_states"] = with_all_keys(row["intermediate_states"], INITIAL.keys() | {"label"})
    assert got == with_all_keys(want, table.column_names)
    # Once the paths are taken, the table is empty with the same columns.
    empty = result.to_arrow()
    assert empty.num_rows == 0 and empty.schema == table.schema


@pytest.mark.parametrize("string_ids", [False, True])
def test_dataframe_libraries_read_the_result_directly(string_ids):
    result = random_result(string_ids, 3, "bfs", True)
    table = result.to_arrow()
    frame = pl.DataFrame(result)
    assert frame.height == table.num_rows > 0
    assert frame.to_arrow().column("nodes").to_pylist() == table.column("nodes").to_pylist()
    assert duckdb.sql("select count(*), sum(hops) from result").fetchall() == [
        (table.num_rows, sum(table.column("hops").to_pylist()))]
    assert pa.table(result).equals(table)


def test_a_search_without_paths_has_the_id_columns():
    g, ids = random_graph(True, 1)
    result = search(g, ids[:2], stop=pl.lit(False), intermediate_states=True)
    table = result.to_arrow()
    assert table.num_rows == 0
    assert table.column_names == ["nodes", "edges", "intermediate_states"]
    assert table.schema.field("nodes").type == pa.list_(pa.string())
    assert pl.from_arrow(table).height == 0


@pytest.mark.parametrize(
    "next_state,initial,message",
    [
        ({"x": pl.when(c("dest.id") == 1).then(pl.lit("s")).otherwise(pl.lit(1))}, 0, 'state key "x": mixes'),
        ({"x": pl.when(c("dest.id") == 1).then(pl.lit([1])).otherwise(pl.lit(["s"]))}, 0, 'state key "x": list item'),
        ({"x": pl.when(c("dest.id") == 1).then(pl.lit(-1)).otherwise(c("state.x"))}, 2**63, "U64 values beyond I64"),
        ({"nodes": c("state.x")}, 0, 'state key "nodes" has the name of a path column'),
    ],
)
def test_keys_that_do_not_make_one_column_are_named(next_state, initial, message):
    g = _quorvin.Graph(*int_graph_tables(range(3), [(0, 1), (0, 2)]))
    result = search(g, [0], next_state=next_state, initial_state={"x": initial}, parallel=False)
    with pytest.raises(ValueError, match=message):
        result.to_arrow()
    with pytest.raises(ValueError, match=message):
        pl.DataFrame(result)
    assert len(result._take_paths()) == 2
    with pytest.raises(ValueError, match=message):
        result.to_arrow()


def test_native_kernel_results_have_tables_too():
    nodes, edges = int_graph_tables(range(4), [(0, 1), (1, 3), (0, 2), (2, 3)])
    edges = edges.append_column("w", pa.array([1, 2, 3, 4], pa.int64()))
    g = _quorvin.Graph(nodes, edges)
    result = g.search_kernel("weighted_budget", {"weight_col": "w", "budget": 10, "target": 3}, [0])
    table = result.to_arrow()
    assert table.to_pylist() == rows_of(result._take_paths())


def chain_with_loops(n, id_form):
    """A chain 0 -> 1 -> ... -> n-1 with a way back five nodes from every tenth node, its
    node and edge IDs in `id_form` ("dense" row numbers, "mapped" integers, "text"), and
    every path to the last node on which no node occurs more than twice: each way back
    taken or not, as (node IDs, edge IDs) pairs built here from the chain itself."""
    pairs = []
    for v in range(n - 1):
        if v % 10 == 0 and v >= 10:
            pairs.append((v, v - 5))
        pairs.append((v, v + 1))
    node_id = {"dense": lambda v: v, "mapped": lambda v: 7 * v + 3, "text": lambda v: f"n{v}"}[id_form]
    edge_id = {"dense": lambda j: j, "mapped": lambda j: 10**12 + j, "text": lambda j: f"e{j}"}[id_form]
    tables = str_graph_tables if id_form == "text" else int_graph_tables
    nodes, edges = tables([node_id(v) for v in range(n)], [(node_id(s), node_id(d)) for s, d in pairs],
                          [edge_id(j) for j in range(len(pairs))])
    row = {pair: j for j, pair in enumerate(pairs)}
    loops = [v for v in range(10, n - 1, 10)]
    expected = set()
    for mask in range(2 ** len(loops)):
        taken = {v for i, v in enumerate(loops) if mask >> i & 1}
        walk = [0]
        for v in range(n - 1):
            if v in taken:
                walk += [v - 5, v - 4, v - 3, v - 2, v - 1, v]
            walk.append(v + 1)
        expected.add((tuple(node_id(v) for v in walk),
                      tuple(edge_id(row[(a, b)]) for a, b in zip(walk, walk[1:]))))
    return _quorvin.Graph(nodes, edges), node_id(0), node_id(n - 1), expected


@pytest.mark.parametrize("id_form", ["dense", "mapped", "text"])
@pytest.mark.parametrize("strategy,parallel", [("dfs", False), ("bfs", False), ("dfs", True), ("bfs", True)])
def test_long_paths_keep_every_id_in_order(id_form, strategy, parallel):
    # Paths of up to 105 edges: well past the lengths the other cases reach.
    g, start, last, expected = chain_with_loops(70, id_form)
    result = search(g, [start], stop=c("dest.id") == last, next_state={"hops": c("state.hops") + 1},
                    initial_state={"hops": 0}, max_visits_per_node=2, strategy=strategy, parallel=parallel)
    table = result.to_arrow()
    tuples = result._take_paths()
    assert {(tuple(nodes), tuple(edges)) for nodes, edges, _, _ in tuples} == expected
    assert len(tuples) == len(expected) == 64
    assert max(len(edges) for _, edges, _, _ in tuples) == 69 + 6 * 6
    assert table.to_pylist() == rows_of(tuples)


@pytest.mark.parametrize("string_ids", [False, True])
def test_many_paths_keep_their_rows_in_order(string_ids):
    # 150 x 150 two-edge paths: more than one block of paths for the ID columns, with IDs
    # of every length so that a misplaced string shows.
    a = [f"a{'x' * (i % 7)}{i}" if string_ids else 1000 + i for i in range(150)]
    b = [f"b{'y' * (i % 5)}{i}" if string_ids else 5000 + 3 * i for i in range(150)]
    start = "s" if string_ids else 7
    pairs = [(start, x) for x in a] + [(x, y) for x in a for y in b]
    tables = str_graph_tables if string_ids else int_graph_tables
    g = _quorvin.Graph(*tables([start, *a, *b], pairs))
    result = search(g, [start], stop=c("state.hops") >= 2, next_state={"hops": c("state.hops") + 1},
                    initial_state={"hops": 0}, parallel=False)
    table = result.to_arrow()
    tuples = result._take_paths()
    assert len(tuples) == 150 * 150
    assert table.to_pylist() == rows_of(tuples)
