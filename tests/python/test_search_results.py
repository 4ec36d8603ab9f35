"""SearchResult, SearchPath and SearchStats: read-only copies, taken once."""

import gc

import pytest

import _quorvin
from helpers import int_graph, str_graph
from search_helpers import c, search

COUNTERS = _quorvin.SearchStats._fields


def diamond_result(**options):
    """0 -> 1 -> 3, 0 -> 2 -> 3, 3 -> 0; paths end at 3, the edge into 2 is rejected."""
    g = int_graph(range(4), [(0, 1), (1, 3), (0, 2), (2, 3), (3, 0)], edge_ids=[10, 13, 20, 23, 30])
    return search(
        g,
        [0],
        visit=c("dest.id") != 2,
        next_state={"hops": c("state.hops") + 1},
        initial_state={"hops": 0, "tag": "t"},
        stop=c("dest.id") == 3,
        parallel=False,
        **options,
    )


def stats_of(result):
    return {name: getattr(result.stats, name) for name in COUNTERS}


def test_stats_count_the_work_in_order():
    stats = stats_of(diamond_result())
    assert stats == {
        "start_nodes": 1,
        "path_entries": 3,
        "evaluated_edges": 3,
        "parallel_edges": 0,
        "accepted_edges": 2,
        "rejected_edges": 1,
        "skipped_revisits": 0,
        "stopped_paths": 1,
        "max_depth": 2,
        **{name: 0 for name in COUNTERS[9:]},
    }
    assert all(type(v) is int for v in stats.values())


def test_paths_and_take_paths_show_the_same_records():
    result = diamond_result(intermediate_states=True)
    (path,) = result.paths
    record = (path.nodes, path.edges, path.state, path.intermediate_states)
    expected = ([0, 1, 3], [10, 13], {"hops": 2, "tag": "t"}, [{"hops": h, "tag": "t"} for h in range(3)])
    assert record == expected
    assert result._take_paths() == [expected]


def test_take_paths_empties_the_result_once():
    result = diamond_result()
    before = stats_of(result)
    assert [t[0] for t in result._take_paths()] == [[0, 1, 3]]
    assert result.paths == []
    assert result._take_paths() == []
    assert stats_of(result) == before


def test_no_result_paths_but_counted_work():
    result = search(int_graph(range(2), [(0, 1)]), [0, 1], stop=c("dest.id") == 5)
    assert result.paths == [] and result._take_paths() == []
    assert (result.stats.start_nodes, result.stats.evaluated_edges, result.stats.stopped_paths) == (2, 1, 0)


def test_every_access_builds_new_objects():
    result = diamond_result(intermediate_states=True)
    first, second = result.paths, result.paths
    assert first is not second and first[0] is not second[0]
    path = first[0]
    for name in ("nodes", "edges", "state", "intermediate_states"):
        value = getattr(path, name)
        assert value == getattr(second[0], name)
        assert value is not getattr(path, name)
    path.nodes.append(99)
    path.state["hops"] = -1
    path.intermediate_states.clear()
    first.clear()
    assert result.paths[0].nodes == [0, 1, 3]
    assert result.paths[0].state == {"hops": 2, "tag": "t"}
    assert len(result.paths[0].intermediate_states) == 3
    assert result.stats is not result.stats


def test_intermediate_states_only_when_asked():
    assert diamond_result().paths[0].intermediate_states is None
    assert diamond_result()._take_paths()[0][3] is None


@pytest.mark.parametrize(
    "get, name",
    [(lambda r: r, "paths"), (lambda r: r, "stats"), (lambda r: r.stats, "max_depth")]
    + [(lambda r: r.paths[0], n) for n in ("nodes", "edges", "state", "intermediate_states")],
)
def test_attributes_are_read_only(get, name):
    obj = get(diamond_result())
    with pytest.raises(AttributeError):
        setattr(obj, name, None)


@pytest.mark.parametrize("cls", [_quorvin.SearchResult, _quorvin.SearchPath, _quorvin.SearchStats])
def test_no_constructor_from_python(cls):
    with pytest.raises(TypeError):
        cls()


def test_take_paths_documentation():
    doc = _quorvin.SearchResult._take_paths.__doc__
    assert doc.endswith("Consume the binding representation once at the high-level Python boundary.")


def outliving_graph(kind):
    """A two-edge path whose IDs are neither row numbers nor short strings."""
    if kind == "str":
        # Long string IDs, so that nothing fits a small-string buffer by chance.
        names = [f"node-with-a-long-name-{i}" for i in range(3)]
        edge_ids = ["edge-one-long", "edge-two-long"]
        return str_graph(names, [(names[0], names[1]), (names[1], names[2])], edge_ids=edge_ids), names, edge_ids
    names, edge_ids = [2**40 + 7, 5, 2**62 + 1], [2**63 + 5, 3]
    return int_graph(names, [(names[0], names[1]), (names[1], names[2])], edge_ids=edge_ids), names, edge_ids


READERS = {
    "paths": lambda r: [(p.nodes, p.edges) for p in r.paths],
    "take": lambda r: [(nodes, edges) for nodes, edges, *_ in r._take_paths()],
    "arrow": lambda r: [(row["nodes"], row["edges"]) for row in r.to_arrow().to_pylist()],
}


@pytest.mark.parametrize("kind", ["str", "int"])
@pytest.mark.parametrize("read", READERS.values(), ids=READERS.keys())
def test_results_outlive_their_graph(kind, read):
    g, names, edge_ids = outliving_graph(kind)
    result = search(g, [names[0]], stop=c("dest.id") == names[2])
    del g
    gc.collect()
    assert read(result) == [(names, edge_ids)]


def test_search_paths_outlive_their_result():
    g, names, edge_ids = outliving_graph("str")
    result = search(g, [names[0]], stop=c("dest.id") == names[2])
    del g
    (path,) = result.paths
    del result  # the SearchPath is a copy of its own
    gc.collect()
    assert (path.nodes, path.edges) == (names, edge_ids)


INT_IDS = [0, 1, 255, 256, 257, 1000, 2**32, 2**63 - 1, 2**63, 2**64 - 1]
# Lengths around the word sizes the conversion compares by, texts that differ in one byte
# only (first, middle, last), and non-ASCII ones.
STR_IDS = ["a", "b", "ab", "abc", "abd", "abcd", "abce", "abcdefg", "abcdefgh", "abcdefgi", "xbcdefgh",
           "abcdefghi", "abcdXfghi", "é", "naïve", "日本語のノード", "n" * 40, "n" * 39 + "m"]


@pytest.mark.parametrize("ids", [INT_IDS, STR_IDS], ids=["int", "str"])
def test_ids_repeated_across_paths_come_back_by_value_and_kind(ids):
    # Every two-edge simple path of a complete graph: each ID appears in many paths.
    pairs = [(s, d) for s in ids for d in ids if s != d]
    edge_ids = [(i * 7919) % 2**64 for i in range(len(pairs))] if ids is INT_IDS else [f"{s}->{d}" for s, d in pairs]
    g = (int_graph if ids is INT_IDS else str_graph)(ids, pairs, edge_ids=edge_ids)
    options = dict(next_state={"hops": c("state.hops") + 1}, initial_state={"hops": 0}, stop=c("state.hops") >= 2)
    expected = [(p.nodes, p.edges, p.state, p.intermediate_states) for p in search(g, ids, **options).paths]
    taken = search(g, ids, **options)._take_paths()
    assert len(taken) == len(ids) * (len(ids) - 1) * (len(ids) - 2)
    assert taken == expected
    kind = type(ids[0])
    assert all(type(i) is kind for nodes, edges, _, _ in taken for i in nodes + edges)
    edge_of = dict(zip(edge_ids, pairs))
    assert all([edge_of[e][0] for e in edges] + [edge_of[edges[-1]][1]] == nodes for nodes, edges, _, _ in taken)
