"""Kernels written with the pinned Polars, one operator family at a time, and the serialized
shapes of older Polars releases giving the same searches."""

import pathlib

import polars as pl
import pyarrow as pa
import pytest

from helpers import int_graph_tables
from search_helpers import c, search

import _quorvin

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "data" / "polars"
el = pl.element


def one_edge_graph():
    """Node 0 -> node 1 over edge 0, with payloads for every operator family."""
    nodes, edges = int_graph_tables([0, 1], [(0, 1)])
    node_payloads = {
        "kind": pa.array(["a", "b"]),
        "age": pa.array([40, 30]),
        "label": pa.array([None, None], pa.string()),
        "tags": pa.array([[3, 1, 3, None], [1, 5]], pa.list_(pa.int64())),
        "flags": pa.array([[True, None], [False]], pa.list_(pa.bool_())),
        "names": pa.array([["x", None, "y"], []], pa.list_(pa.string())),
    }
    for name, values in node_payloads.items():
        nodes = nodes.append_column(name, values)
    edge_payloads = {
        "w": pa.array([4]),
        "active": pa.array([True]),
        "blocked": pa.array([False]),
        "info": pa.array([{"w": 1, "x": "a"}]),
    }
    for name, values in edge_payloads.items():
        edges = edges.append_column(name, values)
    return _quorvin.Graph(nodes, edges)


def value_of(expr, **initial_state):
    """The state field computed by `expr` over the graph's one edge."""
    (path,) = search(one_edge_graph(), [0], next_state={"x": expr}, initial_state=initial_state).paths
    return path.state["x"]


FAMILIES = {
    "columns": [
        (c("src.id"), 0),
        (c("dest.kind"), "b"),
        (c("edge.w"), 4),
        (c("state.seen"), None),
    ],
    "literals": [
        (pl.lit(-5, dtype=pl.Int8), -5),
        (pl.lit(5, dtype=pl.UInt16), 5),
        (pl.lit(2**64 - 1, dtype=pl.UInt64), 2**64 - 1),
        (pl.lit(1.5, dtype=pl.Float32), 1.5),
        (pl.lit("s", dtype=pl.String), "s"),
        (pl.lit(None, dtype=pl.Int64), None),
        (pl.lit([1, None]), [1, None]),
    ],
    "arithmetic": [
        (c("edge.w") - 10, -6),
        (c("edge.w") + pl.lit(2**64 - 5, dtype=pl.UInt64), 2**64 - 1),
        (c("edge.w") * 2.5, 10.0),
        (c("edge.w") / 8, 0.5),
        (c("edge.w") % 3, 1),
    ],
    "comparisons": [
        (c("edge.w") < pl.lit(5, dtype=pl.UInt8), True),
        (c("src.age") > c("dest.age"), True),
        (c("src.id") == c("dest.id"), False),
        (c("dest.label") < "x", None),
    ],
    "logic and null tests": [
        ((c("edge.w") > 1) & c("edge.active"), True),
        (c("edge.blocked") | c("dest.label").is_null(), True),
        (~c("edge.blocked"), True),
        (c("dest.kind").is_not_null(), True),
    ],
    "casts": [
        (c("edge.w").cast(pl.String), "4"),
        (c("edge.w").cast(pl.Float32), 4.0),
        (c("edge.w").cast(pl.UInt8), 4),
        (c("edge.active").cast(pl.Boolean), True),
    ],
    "conditionals": [
        (pl.when(c("edge.w") > 10).then(pl.lit("big")).otherwise(pl.lit("small")), "small"),
        (pl.when(c("dest.label").is_null()).then(1), 1),
        ((c("edge.w") + 1).alias("ignored"), 5),
    ],
    "lists": [
        (c("src.tags").list.unique(), [3, 1, None]),
        (c("src.tags").list.unique(maintain_order=True), [3, 1, None]),
        (c("src.tags").list.reverse(), [None, 3, 1, 3]),
        (c("src.tags").list.n_unique(), 3),
        (c("src.tags").list.len(), 4),
        (c("src.tags").list.sum(), 7),
        (c("src.tags").list.min(), 1),
        (c("src.tags").list.arg_max(), 0),
        (c("src.tags").list.sort(nulls_last=True), [1, 3, 3, None]),
        (c("src.tags").list.first(), 3),
        (c("src.tags").list.last(), None),
        (c("src.tags").list.slice(1, 2), [1, 3]),
        (c("src.tags").list.shift(1), [None, 3, 1, 3]),
        (c("src.tags").list.contains(c("dest.tags").list.get(0)), True),
        (c("src.tags").list.count_matches(3), 2),
        (c("src.tags").list.drop_nulls(), [3, 1, 3]),
        (c("src.tags").list.set_union(c("dest.tags")), [3, 1, None, 5]),
        (c("src.tags").list.set_intersection(c("dest.tags")), [1]),
        (c("src.tags").list.concat(c("dest.id")), [3, 1, 3, None, 1]),
        (c("src.tags").list.to_struct(fields=["a", "b"]), {"a": 3, "b": 1}),
        (c("src.flags").list.all(), True),
        (c("src.flags").list.any(ignore_nulls=False), True),
        (c("src.names").list.join("-"), "x-y"),
        (c("dest.names").explode(), []),
        (c("src.tags").list.eval(el() * 2), [6, 2, 6, None]),
        (c("src.tags").list.filter(el() > 1), [3, 3]),
        (c("src.tags").list.eval(el().reverse()), [None, 3, 1, 3]),
    ],
    "strings": [
        (c("dest.kind").str.starts_with("b"), True),
        (c("dest.kind").str.ends_with("x"), False),
        (c("dest.kind").str.contains("."), False),
    ],
    "structs": [
        (c("edge.info").struct.field("w"), 1),
        (c("edge.info").struct.rename_fields(["p", "q"]), {"p": 1, "q": "a"}),
        (c("edge.info").struct.with_fields(pl.lit(9).alias("w")), {"w": 9, "x": "a"}),
        (c("edge.info").struct.json_encode(), '{"w":1,"x":"a"}'),
    ],
}
CASES = [(family, expr, expected) for family, cases in FAMILIES.items() for expr, expected in cases]


@pytest.mark.parametrize("family, expr, expected", CASES, ids=[f"{f}-{i}" for i, (f, _, _) in enumerate(CASES)])
def test_operator_families_with_the_pinned_polars(family, expr, expected):
    assert value_of(expr) == expected


# Expressions whose JSON differs between the committed releases, with the state they compute.
CHANGED_SHAPES = [
    ("list_unique", [3, 1, None]),
    ("list_unique_maintain_order", [3, 1, None]),
    ("list_reverse", [None, 3, 1, 3]),
    ("list_n_unique", 3),
    ("struct_with_fields", {"w": 5, "tag": "t"}),
]


@pytest.mark.parametrize("name, expected", CHANGED_SHAPES, ids=[name for name, _ in CHANGED_SHAPES])
def test_every_release_shape_gives_the_same_search(name, expected):
    texts = {release.name: (release / f"{name}.json").read_text() for release in FIXTURES.iterdir()}
    assert len(set(texts.values())) > 1, "the releases should write this expression differently"
    for release, text in sorted(texts.items()):
        assert value_of(text, acc={"w": 0, "tag": "s"}) == expected, release
