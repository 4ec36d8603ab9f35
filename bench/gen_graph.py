"""Seeded random graphs as Arrow tables, shared by the benchmark and the demo.

The topology is two numpy arrays of node labels 0..n-1 (`src`, `dst`). The tables carry either
dense UInt64 IDs (node and edge IDs equal their row numbers) or string IDs "n<label>" whose
node rows are shuffled, so that row order and label order differ. Every step is vectorised.
"""

from dataclasses import dataclass

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc


@dataclass
class Topology:
    n: int
    m: int
    src: np.ndarray  # uint64 labels, one per edge
    dst: np.ndarray


def topology(n, m, seed=7):
    rng = np.random.default_rng(seed)
    src = rng.integers(0, n, size=m, dtype=np.uint64)
    dst = rng.integers(0, n, size=m, dtype=np.uint64)
    return Topology(n, m, src, dst)


def _payloads(rng, count, float_name, int_name):
    return {
        float_name: pa.array(rng.random(count)),
        int_name: pa.array(rng.integers(0, 1000, size=count, dtype=np.int64)),
    }


def dense_tables(topo, seed=11):
    """Tables whose IDs are row numbers."""
    rng = np.random.default_rng(seed)
    nodes = pa.table(
        {"id": pa.array(np.arange(topo.n, dtype=np.uint64)), **_payloads(rng, topo.n, "score", "rank")}
    )
    edges = pa.table(
        {
            "id": pa.array(np.arange(topo.m, dtype=np.uint64)),
            "src": pa.array(topo.src),
            "dest": pa.array(topo.dst),
            **_payloads(rng, topo.m, "weight", "capacity"),
        }
    )
    return nodes, edges


def _labels(prefix, count):
    digits = pc.cast(pa.array(np.arange(count, dtype=np.int64)), pa.string())
    return pc.binary_join_element_wise(prefix, digits, "")


def node_label(k):
    return f"n{k}"


def string_tables(topo, seed=11):
    """Tables with IDs "n<label>" for nodes (rows shuffled) and "e<row>" for edges."""
    rng = np.random.default_rng(seed)
    labels = _labels("n", topo.n)
    order = pa.array(rng.permutation(topo.n))
    nodes = pa.table({"id": labels.take(order), **_payloads(rng, topo.n, "score", "rank")})
    edges = pa.table(
        {
            "id": _labels("e", topo.m),
            "src": labels.take(pa.array(topo.src)),
            "dest": labels.take(pa.array(topo.dst)),
            **_payloads(rng, topo.m, "weight", "capacity"),
        }
    )
    return nodes, edges


def tables_nbytes(*tables):
    return sum(t.nbytes for t in tables)
