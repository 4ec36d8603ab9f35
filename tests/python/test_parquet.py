import errno
import inspect
import os
import pathlib

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from _quorvin import Graph
from helpers import int_graph, u64

MODES = ["eager", "lazy"]

SET_PAYLOADS_DOC = (
    "set_payloads($self, nodes, edges)\n\n"
    "Replaces the payload tables in place, reusing the existing topology.\n\n"
    "Used by lazy graphs to have column-projected payload batches before a search.\n"
    "This is only used for optimizations, for example in cases where nodes/edges contain many columns\n"
    "and we want to lazily pull their payloads to reduce memory strain.\n"
    "Each table must have one row per node/edge in internal-ID order."
)


def write(directory, name, columns, row_group_size=None):
    path = directory / name
    pq.write_table(pa.table(columns), path, row_group_size=row_group_size)
    return str(path)


def edge_pairs(g, nodes):
    """Every edge as (source, destination), read back through the walks."""
    return sorted((u, v) for u in nodes for v in g.bfs(u, 1)[1:])


@pytest.fixture
def files(tmp_path):
    """A small integer graph 10 -> 20 -> 30 -> 10 with payload columns."""
    nodes = write(tmp_path, "nodes.parquet", {"id": u64([10, 20, 30]), "name": ["a", "b", "c"]})
    edges = write(
        tmp_path,
        "edges.parquet",
        {"id": u64([0, 1, 2]), "src": u64([10, 20, 30]), "dest": u64([20, 30, 10]), "w": [1.0, 2.0, 3.0]},
    )
    return nodes, edges


def error_text(call):
    with pytest.raises(ValueError) as info:
        call()
    return str(info.value)


# --- class surface -------------------------------------------------------------------------


def test_signatures_and_docstring():
    assert Graph.from_parquet.__doc__ == 'from_parquet($cls, nodes, edges, payloads="eager")'
    assert isinstance(inspect.getattr_static(Graph, "from_parquet"), classmethod)
    assert Graph.set_payloads.__doc__ == SET_PAYLOADS_DOC


# --- opening -------------------------------------------------------------------------------


@pytest.mark.parametrize("mode", MODES)
def test_opens_several_row_groups_with_columns_in_any_order(tmp_path, mode):
    ids = [f"n{i}" for i in range(10)]
    nodes = write(tmp_path, "nodes.parquet", {"w": list(range(10)), "id": ids}, row_group_size=3)
    edges = write(
        tmp_path,
        "edges.parquet",
        {"dest_id": ids[1:], "src_id": ids[:-1], "id": [f"e{j}" for j in range(9)]},
        row_group_size=4,
    )
    g = Graph.from_parquet(nodes, edges, payloads=mode)
    assert (g.node_count, g.edge_count) == (10, 9)
    assert g.bfs("n0") == ids
    assert g.out_degrees() == [1] * 9 + [0]


@pytest.mark.parametrize(
    "convert",
    [str, pathlib.Path, os.fsencode, lambda p: type("P", (), {"__fspath__": lambda self: p})()],
    ids=["str", "Path", "bytes", "PathLike"],
)
def test_paths_are_taken_as_os_fspath_takes_them(files, convert):
    nodes, edges = files
    g = Graph.from_parquet(convert(nodes), edges=convert(edges))
    assert g.bfs(10) == [10, 20, 30]


S, D = u64([10, 20, 30]), u64([20, 30, 10])  # the edges 10->20, 20->30, 30->10
OTHER = u64([30, 30, 30])  # a second candidate column, never the one to use


@pytest.mark.parametrize(
    "columns,expected",
    [
        (dict(id=u64([0, 1, 2]), src_id=S, src=OTHER, dest=D), [(10, 20), (20, 30), (30, 10)]),
        (dict(dest_id=D, dest=OTHER, src=S, id=u64([0, 1, 2])), [(10, 20), (20, 30), (30, 10)]),
        (dict(id=u64([0, 1, 2]), source=S, target=D), "edges parquet must contain 'src_id' or 'src'"),
        (dict(id=u64([0, 1, 2]), src=S, dest_ids=D), "edges parquet must contain 'dest_id' or 'dest'"),
    ],
    ids=["src_id over src", "dest_id over dest", "source and target", "no destination"],
)
@pytest.mark.parametrize("mode", MODES)
def test_edge_end_columns(tmp_path, mode, columns, expected):
    nodes = write(tmp_path, "nodes.parquet", {"id": u64([10, 20, 30])})
    edges = write(tmp_path, "edges.parquet", columns)
    if isinstance(expected, str):
        assert error_text(lambda: Graph.from_parquet(nodes, edges, payloads=mode)) == expected
    else:
        assert edge_pairs(Graph.from_parquet(nodes, edges, payloads=mode), [10, 20, 30]) == expected


@pytest.mark.parametrize(
    "mode,table,expected",
    [
        ("eager", "nodes", "validation failed for nodes table: Missing the 'id' column"),
        ("lazy", "nodes", "missing parquet column \"id\": Missing the 'id' column"),
        ("eager", "edges", "validation failed for edges table: Missing the 'id' column"),
        ("lazy", "edges", "missing parquet column \"id\": Missing the 'id' column"),
    ],
)
def test_missing_id_column(tmp_path, mode, table, expected):
    node_columns = {"id": u64([0, 1]), "w": [1, 2]}
    edge_columns = {"id": u64([0]), "src": u64([0]), "dest": u64([1])}
    if table == "nodes":
        del node_columns["id"]
    else:
        del edge_columns["id"]
    nodes = write(tmp_path, "nodes.parquet", node_columns)
    edges = write(tmp_path, "edges.parquet", edge_columns)
    assert error_text(lambda: Graph.from_parquet(nodes, edges, payloads=mode)) == expected


@pytest.mark.parametrize("mode", MODES)
def test_fifty_payload_columns(tmp_path, mode):
    n, m = 40, 39
    nodes = {"id": u64(range(n)), **{f"n{k}": [float(k)] * n for k in range(50)}}
    edges = {"id": u64(range(m)), "src": u64(range(m)), "dest": u64(range(1, n)), **{f"e{k}": ["x"] * m for k in range(50)}}
    g = Graph.from_parquet(write(tmp_path, "n.parquet", nodes, 16), write(tmp_path, "e.parquet", edges, 16), mode)
    assert (g.node_count, g.edge_count) == (n, m)
    assert g.shortest_path(0, n - 1) == list(range(n))


@pytest.mark.parametrize("mode", MODES)
def test_files_without_rows_give_an_empty_graph(tmp_path, mode):
    nodes = write(tmp_path, "nodes.parquet", {"id": u64([]), "w": pa.array([], pa.float64())})
    edges = write(tmp_path, "edges.parquet", {"id": u64([]), "src_id": u64([]), "dest_id": u64([])})
    g = Graph.from_parquet(nodes, edges, payloads=mode)
    assert (g.node_count, g.edge_count) == (0, 0)


# --- bad arguments -------------------------------------------------------------------------


@pytest.mark.parametrize("payloads", ["LAZY", "Eager", "", "lazy ", "topology"])
def test_payloads_other_than_eager_or_lazy(files, payloads):
    text = error_text(lambda: Graph.from_parquet(*files, payloads=payloads))
    assert text == f"payloads must be 'eager' or 'lazy', got \"{payloads}\""


def test_arguments_of_the_wrong_type_are_named(files):
    nodes, edges = files
    for call, name in [
        (lambda: Graph.from_parquet(3, edges), "nodes"),
        (lambda: Graph.from_parquet(nodes, None), "edges"),
        (lambda: Graph.from_parquet(nodes, edges, payloads=b"lazy"), "payloads"),
    ]:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value).startswith(f"argument '{name}': ")


# --- bad files -----------------------------------------------------------------------------


def truncated(path):
    data = open(path, "rb").read()
    bad = path + ".truncated"
    open(bad, "wb").write(data[: len(data) // 2])
    return bad


def with_garbled_ids(path):
    """The file with the pages of its first column chunk overwritten; the footer is intact."""
    chunk = pq.ParquetFile(path).metadata.row_group(0).column(0)
    start = chunk.dictionary_page_offset or chunk.data_page_offset
    data = bytearray(open(path, "rb").read())
    data[start : start + chunk.total_compressed_size] = b"\xff" * chunk.total_compressed_size
    bad = path + ".garbled"
    open(bad, "wb").write(data)
    return bad


def empty_file(path):
    bad = path + ".empty"
    open(bad, "wb").close()
    return bad


def csv_file(path):
    bad = path + ".csv"
    open(bad, "w").write("id,src,dest\n" + "0,0,1\n" * 100)
    return bad


@pytest.mark.parametrize(
    "spoil,context",
    [
        (os.path.dirname, "failed to open {}: "),
        (lambda p: p + ".missing", "failed to open {}: "),
        (empty_file, "failed to read parquet metadata from {}: "),
        (csv_file, "failed to read parquet metadata from {}: "),
        (truncated, "failed to read parquet metadata from {}: "),
        (with_garbled_ids, "failed to read parquet data from {}: "),
    ],
    ids=["directory", "missing", "empty", "csv", "truncated", "garbled pages"],
)
@pytest.mark.parametrize("which", ["nodes", "edges"])
@pytest.mark.parametrize("mode", MODES)
def test_unreadable_files_raise_value_error_naming_them(files, mode, which, spoil, context):
    paths = dict(zip(["nodes", "edges"], files))
    paths[which] = bad = spoil(paths[which])
    text = error_text(lambda: Graph.from_parquet(paths["nodes"], paths["edges"], payloads=mode))
    assert text.startswith(context.format(bad))


def test_a_missing_file_reports_the_operating_system_message(files):
    missing = files[0] + ".missing"
    text = error_text(lambda: Graph.from_parquet(missing, files[1]))
    assert text.startswith(f"failed to open {missing}: ")
    assert text.endswith(os.strerror(errno.ENOENT))


# --- set_payloads --------------------------------------------------------------------------


@pytest.mark.parametrize("opened", ["tables", "eager", "lazy"])
def test_set_payloads_accepts_entirely_different_columns(files, opened):
    g = int_graph([10, 20, 30], [(10, 20), (20, 30), (30, 10)]) if opened == "tables" else Graph.from_parquet(*files, opened)
    g.set_payloads(
        pa.table({"colour": ["r", "g", "b"], "size": [1, 2, 3]}),
        pa.table({"cost": pa.array([1, 2, 3], pa.int8()), "id": ["not", "an", "id"]}),
    )
    g.set_payloads(pa.table({"x": [None, None, None]}), pa.table({"y": [[1], [], None]}))
    assert g.set_payloads(nodes=pa.table({"x": [1, 2, 3]}), edges=pa.table({"y": [1, 2, 3]})) is None
    assert edge_pairs(g, [10, 20, 30]) == [(10, 20), (20, 30), (30, 10)]


def test_set_payloads_refusals_leave_the_graph_usable(files):
    g = Graph.from_parquet(*files, payloads="lazy")
    three, two = pa.table({"x": [1, 2, 3]}), pa.table({"x": [1, 2]})
    two_chunks = pa.concat_tables([two, two.slice(1)])
    for nodes, edges, error, text in [
        (pa.table({"x": [1, 2, 3, 4]}), three, ValueError, "projected nodes table has 4 rows but topology expects 3"),
        (three, two, ValueError, "projected edges table has 2 rows but topology expects 3"),
        (two_chunks, three, ValueError, "nodes must be a single Arrow record batch"),
        (three, two_chunks, ValueError, "edges must be a single Arrow record batch"),
        ({"x": [1, 2, 3]}, three, TypeError, "argument 'nodes': "),
        (three, [1, 2, 3], TypeError, "argument 'edges': "),
    ]:
        with pytest.raises(error) as info:
            g.set_payloads(nodes, edges)
        assert str(info.value).startswith(text)
    assert edge_pairs(g, [10, 20, 30]) == [(10, 20), (20, 30), (30, 10)]
    g.set_payloads(three, three)


def test_set_payloads_holds_the_graph_exclusively(files):
    g = Graph.from_parquet(*files)

    class Reentrant:
        def __arrow_c_stream__(self, requested_schema=None):
            g.bfs(10)

    with pytest.raises(RuntimeError):
        g.set_payloads(Reentrant(), pa.table({"x": [1, 2, 3]}))
    assert g.bfs(10) == [10, 20, 30]
