import gc
import sys

import polars as pl
import pyarrow as pa
import pytest

from _quorvin import Graph
from helpers import int_graph_tables, str_graph_tables, u64


def s(values, type_=pa.string()):
    return pa.array(values, type_)


def i64(values):
    return pa.array(values, pa.int64())


def table(**columns):
    return pa.table(columns)


GOOD_INT_NODES = dict(id=u64([0, 1, 2]))
GOOD_INT_EDGES = dict(id=u64([0, 1]), src=u64([0, 1]), dest=u64([1, 2]))
GOOD_STR_NODES = dict(id=s(["a", "b", "c"]))
GOOD_STR_EDGES = dict(id=s(["x", "y"]), src=s(["a", "b"]), dest=s(["b", "c"]))


def int_case(nodes=None, edges=None, **edge_overrides):
    n = dict(GOOD_INT_NODES) if nodes is None else nodes
    e = dict(GOOD_INT_EDGES) if edges is None else edges
    e.update(edge_overrides)
    return table(**n), table(**{k: v for k, v in e.items() if v is not None})


def str_case(nodes=None, edges=None, **edge_overrides):
    n = dict(GOOD_STR_NODES) if nodes is None else nodes
    e = dict(GOOD_STR_EDGES) if edges is None else edges
    e.update(edge_overrides)
    return table(**n), table(**{k: v for k, v in e.items() if v is not None})


NODES_CTX = "validation failed for nodes table: "
EDGES_CTX = "validation failed for edges table: "
DICT_STR = pa.array(["p", "q", "p"]).dictionary_encode()

# (name, (nodes, edges), full exception text). Several cases contain more than one fault
# and pin which check runs first.
VALIDATION_CASES = [
    # Type columns are checked before anything else, nodes first.
    ("nodes_type_int", int_case(nodes=dict(GOOD_INT_NODES, type=pa.array([1, 2, 3], pa.int32()))),
     "validation failed for nodes table: 'type' must be a string when present"),
    ("nodes_type_int_before_missing_id", int_case(nodes=dict(type=pa.array([1, 2, 3], pa.int32()))),
     "validation failed for nodes table: 'type' must be a string when present"),
    ("nodes_type_dictionary", int_case(nodes=dict(GOOD_INT_NODES, type=DICT_STR)),
     "validation failed for nodes table: 'type' must be a string when present"),
    ("nodes_type_before_edges_type",
     int_case(nodes=dict(GOOD_INT_NODES, type=i64([1, 2, 3])), type=i64([1, 2])),
     "validation failed for nodes table: 'type' must be a string when present"),
    ("edges_type_int", int_case(type=pa.array([1, 2], pa.int32())),
     "validation failed for edges table: 'type' must be a string when present"),
    ("edges_type_before_nodes_id",
     int_case(nodes=dict(name=s(["a", "b", "c"])), type=i64([1, 2])),
     "validation failed for edges table: 'type' must be a string when present"),
    # Node ID column.
    ("nodes_id_missing", int_case(nodes=dict(name=s(["a", "b", "c"]))),
     NODES_CTX + "Missing the 'id' column"),
    ("nodes_id_case_sensitive", int_case(nodes=dict(ID=u64([0, 1, 2]))),
     NODES_CTX + "Missing the 'id' column"),
    ("nodes_id_missing_before_edges_id", int_case(nodes=dict(name=s(["a", "b", "c"])), id=None),
     NODES_CTX + "Missing the 'id' column"),
    ("nodes_id_int64", int_case(nodes=dict(id=i64([0, 1, 2]))),
     NODES_CTX + "'id' must be UInt64 or string (actual type: Int64)"),
    # Edge ID columns, in the order id, src, dest.
    ("edges_id_missing", int_case(id=None),
     EDGES_CTX + "Missing the 'id' column"),
    ("edges_id_int64", int_case(id=i64([0, 1])),
     EDGES_CTX + "'id' must be UInt64 or string (actual type: Int64)"),
    ("edges_id_other_kind", int_case(id=s(["0", "1"])),
     EDGES_CTX + "'id' must use the same ID type as nodes.id"),
    ("edges_id_before_src", int_case(id=s(["0", "1"]), src=None),
     EDGES_CTX + "'id' must use the same ID type as nodes.id"),
    ("edges_src_missing", int_case(src=None),
     EDGES_CTX + "Missing the 'src' column"),
    ("edges_src_id_not_accepted", int_case(src=None, src_id=u64([0, 1])),
     EDGES_CTX + "Missing the 'src' column"),
    ("edges_src_int64", int_case(src=i64([0, 1])),
     EDGES_CTX + "'src' must be UInt64 or string (actual type: Int64)"),
    ("edges_src_string_on_int_graph", int_case(src=s(["0", "1"])),
     EDGES_CTX + "'src' must use the same ID type as nodes.id"),
    ("edges_src_u64_on_string_graph", str_case(src=u64([0, 1])),
     EDGES_CTX + "'src' must use the same ID type as nodes.id"),
    ("edges_src_before_dest", int_case(src=None, dest=None),
     EDGES_CTX + "Missing the 'src' column"),
    ("edges_dest_missing", int_case(dest=None),
     EDGES_CTX + "Missing the 'dest' column"),
    ("edges_dest_missing_dest_id_given", str_case(dest=None, dest_id=s(["b", "c"])),
     EDGES_CTX + "Missing the 'dest' column"),
    ("edges_dest_u64_on_string_graph", str_case(dest=u64([1, 2])),
     EDGES_CTX + "'dest' must use the same ID type as nodes.id"),
    # Node rows, in row order; within a row the null check comes first.
    ("nodes_null_id", int_case(nodes=dict(id=u64([0, None, 2]))),
     "nodes row 1 has null id"),
    ("nodes_null_string_id", str_case(nodes=dict(id=s(["a", "b", None]))),
     "nodes row 2 has null id"),
    ("nodes_duplicate_int", int_case(nodes=dict(id=u64([0, 1, 1]))),
     "duplicate node id 1"),
    ("nodes_duplicate_before_later_null", int_case(nodes=dict(id=u64([1, 1, None]))),
     "duplicate node id 1"),
    ("nodes_null_before_later_duplicate", int_case(nodes=dict(id=u64([None, 1, 1]))),
     "nodes row 0 has null id"),
    ("nodes_duplicate_string_quoted", str_case(nodes=dict(id=s(["a", "b", "a"]))),
     'duplicate node id "a"'),
    ("nodes_duplicate_string_escaped", str_case(nodes=dict(id=s(['q"\\', "b", 'q"\\']))),
     'duplicate node id "q\\"\\\\"'),
    ("nodes_duplicate_digit_string", str_case(nodes=dict(id=s(["5", "b", "5"]))),
     'duplicate node id "5"'),
    ("node_rows_before_edge_rows", int_case(nodes=dict(id=u64([0, 1, 1])), id=u64([None, 1])),
     "duplicate node id 1"),
    # Edge rows: null id, null src, null dest, duplicate id, missing src, missing dest.
    ("edges_null_id", int_case(id=u64([None, 1])),
     "edges row 0 has null id"),
    ("edges_null_src", int_case(src=u64([0, None])),
     "edges row 1 has null src"),
    ("edges_null_dest", int_case(dest=u64([None, 2])),
     "edges row 0 has null dest"),
    ("edges_null_id_before_null_src", int_case(id=u64([0, None]), src=u64([0, None])),
     "edges row 1 has null id"),
    ("edges_null_src_before_null_dest", int_case(src=u64([None, 1]), dest=u64([None, 2])),
     "edges row 0 has null src"),
    ("edges_null_src_before_duplicate_id", int_case(id=u64([0, 0]), src=u64([0, None])),
     "edges row 1 has null src"),
    ("edges_duplicate_id", int_case(id=u64([7, 7])),
     "duplicate edge id 7"),
    ("edges_duplicate_string_id", str_case(id=s(["e", "e"])),
     'duplicate edge id "e"'),
    ("edges_duplicate_id_before_missing_src", int_case(id=u64([3, 3]), src=u64([0, 9])),
     "duplicate edge id 3"),
    ("edges_missing_src", int_case(src=u64([0, 9])),
     "edge row 1 references missing src 9"),
    ("edges_missing_dest", int_case(dest=u64([7, 2])),
     "edge row 0 references missing dest 7"),
    ("edges_missing_src_before_dest", int_case(src=u64([8, 1]), dest=u64([9, 2])),
     "edge row 0 references missing src 8"),
    ("edges_missing_src_string_quoted", str_case(src=s(["zz", "b"])),
     'edge row 0 references missing src "zz"'),
    ("edges_missing_dest_digit_string", str_case(dest=s(["b", "5"])),
     'edge row 1 references missing dest "5"'),
    ("edges_earlier_row_first", int_case(id=u64([0, None]), dest=u64([7, 2])),
     "edge row 0 references missing dest 7"),
    ("edges_max_u64_missing", int_case(dest=u64([1, 2**64 - 1])),
     "edge row 1 references missing dest 18446744073709551615"),
]


@pytest.mark.parametrize(
    "tables,expected",
    [pytest.param(t, e, id=name) for name, t, e in VALIDATION_CASES],
)
def test_validation_failures(tables, expected):
    with pytest.raises(ValueError) as info:
        Graph(*tables)
    assert str(info.value) == expected


@pytest.mark.parametrize(
    "ids",
    [
        pa.array([0, 1, 2], pa.int32()),
        pa.array([0, 1, 2], pa.uint32()),
        pa.array([0.0, 1.0, 2.0]),
        pa.array([b"a", b"b", b"c"]),
        DICT_STR,
        pa.array([True, False, True]),
    ],
    ids=lambda a: str(a.type),
)
def test_unaccepted_id_types(ids):
    with pytest.raises(ValueError) as info:
        Graph(table(id=ids), table(**GOOD_INT_EDGES))
    text = str(info.value)
    assert text.startswith(NODES_CTX + "'id' must be UInt64 or string (actual type: ")
    assert text.endswith(")")


def test_string_layouts_mix_freely():
    nodes = table(id=s(["a", "b", "c"], pa.large_string()), type=s(["t", None, "u"], pa.string_view()))
    edges = table(
        id=s(["x", "y"], pa.string_view()),
        src=s(["a", "b"], pa.large_string()),
        dest=s(["b", "c"]),
        type=s(["k", "k"], pa.large_string()),
    )
    g = Graph(nodes, edges)
    assert (g.node_count, g.edge_count) == (3, 2)
    assert g.bfs("a") == ["a", "b", "c"]


def test_payload_columns_of_any_type_are_accepted():
    nodes = table(
        id=u64([0, 1, 2]),
        type=s(["p", "q", None]),
        weight=pa.array([1.5, None, 3.0]),
        tags=pa.array([["x"], [], None], pa.list_(pa.string())),
        info=pa.array([{"a": 1}, {"a": 2}, None]),
        label=DICT_STR,
    )
    edges = table(
        **GOOD_INT_EDGES,
        cost=pa.array([1, 2], pa.int8()),
        when=pa.array([0, 1], pa.timestamp("us")),
    )
    g = Graph(nodes, edges)
    assert (g.node_count, g.edge_count) == (3, 2)
    assert g.dfs(0) == [0, 1, 2]


def test_keyword_arguments():
    nodes, edges = int_graph_tables([0, 1], [(0, 1)])
    g = Graph(edges=edges, nodes=nodes)
    assert g.bfs(0) == [0, 1]


def test_record_batches_are_accepted():
    nodes, edges = int_graph_tables([0, 1, 2], [(0, 1), (1, 2)])
    g = Graph(nodes.to_batches()[0], edges.to_batches()[0])
    assert g.bfs(0) == [0, 1, 2]


def test_polars_frames():
    nodes = pl.DataFrame({"id": pl.Series([0, 1, 2], dtype=pl.UInt64), "w": [1.0, 2.0, 3.0]})
    edges = pl.DataFrame(
        {
            "id": pl.Series([0, 1], dtype=pl.UInt64),
            "src": pl.Series([2, 1], dtype=pl.UInt64),
            "dest": pl.Series([1, 0], dtype=pl.UInt64),
        }
    )
    g = Graph(nodes, edges)
    assert g.bfs(2) == [2, 1, 0]

    # Polars exports its strings as Utf8View.
    snodes = pl.DataFrame({"id": ["a", "b", "c"], "type": ["t", "t", "u"]})
    sedges = pl.DataFrame({"id": ["x", "y"], "src": ["c", "b"], "dest": ["b", "a"]})
    g = Graph(snodes, sedges)
    assert g.bfs("c") == ["c", "b", "a"]


def test_polars_validation_uses_the_same_messages():
    nodes = pl.DataFrame({"id": pl.Series([0, 1], dtype=pl.Int64)})
    edges = pl.DataFrame({"id": ["x"], "src": ["a"], "dest": ["b"]})
    with pytest.raises(ValueError) as info:
        Graph(nodes, edges)
    assert str(info.value) == NODES_CTX + "'id' must be UInt64 or string (actual type: Int64)"


def two_chunks(t):
    half = t.num_rows // 2
    out = pa.concat_tables([t.slice(0, half), t.slice(half)])
    assert out.column(0).num_chunks == 2
    return out


def test_tables_must_be_a_single_record_batch():
    nodes, edges = int_graph_tables([0, 1, 2, 3], [(0, 1), (1, 2), (2, 3)])
    with pytest.raises(ValueError) as info:
        Graph(two_chunks(nodes), edges)
    assert str(info.value) == "nodes must be a single Arrow record batch"
    with pytest.raises(ValueError) as info:
        Graph(nodes, two_chunks(edges))
    assert str(info.value) == "edges must be a single Arrow record batch"
    with pytest.raises(ValueError) as info:
        Graph(two_chunks(nodes), two_chunks(edges))
    assert str(info.value) == "nodes must be a single Arrow record batch"

    g = Graph(two_chunks(nodes).combine_chunks(), two_chunks(edges).combine_chunks())
    assert g.bfs(0) == [0, 1, 2, 3]


def test_the_single_batch_rule_comes_before_validation():
    bad_nodes = pa.concat_tables([table(id=i64([0])), table(id=i64([1]))])
    with pytest.raises(ValueError) as info:
        Graph(bad_nodes, table(**GOOD_INT_EDGES))
    assert str(info.value) == "nodes must be a single Arrow record batch"


@pytest.mark.parametrize("which", ["nodes", "edges"])
@pytest.mark.parametrize("bad", [[1, 2], {"id": [0]}, None, "id", 3])
def test_non_arrow_arguments_raise_type_error_naming_them(which, bad):
    nodes, edges = int_graph_tables([0, 1], [(0, 1)])
    args = {"nodes": nodes, "edges": edges, which: bad}
    with pytest.raises(TypeError) as info:
        Graph(**args)
    assert f"'{which}'" in str(info.value)


def empty_tables_polars():
    nodes = pl.DataFrame({"id": pl.Series([], dtype=pl.UInt64)})
    edges = pl.DataFrame({n: pl.Series([], dtype=pl.UInt64) for n in ("id", "src", "dest")})
    return nodes, edges


def empty_tables_pyarrow():
    return int_graph_tables([], [])


@pytest.mark.parametrize("make", [empty_tables_polars, empty_tables_pyarrow], ids=["polars", "pyarrow"])
def test_empty_graph(make):
    # pyarrow exports an empty table as a stream without batches; that is still an empty
    # table with a schema, not a chunked one.
    g = Graph(*make())
    assert (g.node_count, g.edge_count) == (0, 0)
    assert g.out_degrees() == g.in_degrees() == g.degrees() == []
    assert g.weakly_connected_components() == []
    with pytest.raises(ValueError, match="^node id 0 is not present in the graph$"):
        g.bfs(0)


def test_empty_edges_are_validated_too():
    nodes = table(id=u64([0, 1]))
    edges = pa.table({"id": pa.array([], pa.int64()), "src": u64([]), "dest": u64([])})
    with pytest.raises(ValueError) as info:
        Graph(nodes, edges)
    assert str(info.value) == EDGES_CTX + "'id' must be UInt64 or string (actual type: Int64)"


def test_topology_only_string_tables():
    nodes, edges = str_graph_tables(["a", "b"], [("a", "b"), ("a", "b")])
    g = Graph(nodes, edges)
    assert (g.node_count, g.edge_count) == (2, 2)


def current_rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_failed_construction_keeps_nothing_alive():
    # The fault sits in the last edge row, so each attempt builds the whole node index and
    # most of the edge list before giving up.
    n = 50_000
    nodes = table(id=pa.array([f"node-{k}" for k in range(n)]), payload=pa.array(range(n), pa.int64()))
    src = [f"node-{k}" for k in range(n)]
    dest = [f"node-{(k + 1) % n}" for k in range(n)]
    dest[-1] = "nowhere"
    edges = table(id=pa.array([f"edge-{k}" for k in range(n)]), src=pa.array(src), dest=pa.array(dest))
    expected = f'edge row {n - 1} references missing dest "nowhere"'

    refs = (sys.getrefcount(nodes), sys.getrefcount(edges))
    for _ in range(5):
        with pytest.raises(ValueError, match=expected):
            Graph(nodes, edges)
    gc.collect()
    before = current_rss_bytes()
    for _ in range(60):
        try:
            Graph(nodes, edges)
        except ValueError:
            pass
    gc.collect()
    grown = current_rss_bytes() - before
    assert (sys.getrefcount(nodes), sys.getrefcount(edges)) == refs
    # One attempt holds several MB of index and lists; leaking them would show here.
    assert grown < 24 * 1024 * 1024, f"RSS grew by {grown} bytes"


def test_repeated_column_names_use_the_first():
    nodes = pa.Table.from_arrays([u64([0, 1]), i64([5, 6])], names=["id", "id"])
    edges = pa.Table.from_arrays(
        [u64([0]), u64([0]), u64([1]), s(["x"])], names=["id", "src", "dest", "src"]
    )
    g = Graph(nodes, edges)
    assert g.bfs(0) == [0, 1]

    nodes = pa.Table.from_arrays([i64([0, 1]), u64([0, 1])], names=["id", "id"])
    with pytest.raises(ValueError) as info:
        Graph(nodes, edges)
    assert str(info.value) == NODES_CTX + "'id' must be UInt64 or string (actual type: Int64)"
