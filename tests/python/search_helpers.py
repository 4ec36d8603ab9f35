"""Small builders shared by the search tests."""

import polars as pl

import _quorvin

c = pl.col
TRUE = pl.lit(True)


def kernel(visit=TRUE, next_state=None, stop=TRUE, initial_state=None):
    return _quorvin.Kernel(visit, next_state or {}, stop, initial_state or {})


def search(graph, starts, **options):
    """Runs a Traversal built from `options`: kernel parts by name, the rest as given."""
    parts = {k: options.pop(k) for k in ("visit", "next_state", "stop", "initial_state") if k in options}
    return graph.search(_quorvin.Traversal(kernel(**parts), starts, **options))


def tuples(graph, starts, **options):
    return search(graph, starts, **options)._take_paths()
