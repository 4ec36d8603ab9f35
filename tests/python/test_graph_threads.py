"""A Graph stays on the thread that created it."""

import sys
import threading

import pytest

from helpers import int_graph, run_in_thread


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.bfs(0),
        lambda g: g.shortest_path(0, 1),
        lambda g: g.degrees(),
        lambda g: g.weakly_connected_components(),
        lambda g: g.node_count,
    ],
)
def test_use_from_another_thread_is_an_internal_failure(call):
    g = int_graph(range(2), [(0, 1)])
    error = run_in_thread(lambda: call(g))["error"]
    # Derives from BaseException only, so `except Exception` in user code does not hide it.
    assert not isinstance(error, Exception)
    assert "thread" in str(error)
    # The owning thread is unaffected.
    assert call(g) is not None


def test_release_on_another_thread_is_reported_not_freed(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: reported.append(info.exc_value))
    holder = run_in_thread(lambda: int_graph(range(2), [(0, 1)]))
    graph = holder.pop("value")
    del graph  # the last reference dies here, on the main thread
    assert len(reported) == 1
    assert isinstance(reported[0], RuntimeError)
    assert "another thread" in str(reported[0])


def test_graphs_built_on_worker_threads_serve_those_threads():
    outcome = run_in_thread(lambda: int_graph(range(3), [(0, 1), (1, 2)]).bfs(0))
    assert outcome == {"value": [0, 1, 2]}
