import threading

import pyarrow as pa
import _quorvin


def u64(values):
    return pa.array(values, pa.uint64())


def int_graph_tables(node_ids, edges, edge_ids=None):
    """Tables of an integer graph; `edges` is a list of (src, dest) pairs."""
    if edge_ids is None:
        edge_ids = list(range(len(edges)))
    nodes = pa.table({"id": u64(node_ids)})
    edge_table = pa.table(
        {
            "id": u64(edge_ids),
            "src": u64([s for s, _ in edges]),
            "dest": u64([d for _, d in edges]),
        }
    )
    return nodes, edge_table


def str_graph_tables(node_ids, edges, edge_ids=None):
    """Tables of a string graph; `edges` is a list of (src, dest) pairs."""
    if edge_ids is None:
        edge_ids = [f"e{j}" for j in range(len(edges))]
    nodes = pa.table({"id": pa.array(node_ids, pa.string())})
    edge_table = pa.table(
        {
            "id": pa.array(edge_ids, pa.string()),
            "src": pa.array([s for s, _ in edges], pa.string()),
            "dest": pa.array([d for _, d in edges], pa.string()),
        }
    )
    return nodes, edge_table


def int_graph(node_ids, edges, edge_ids=None):
    return _quorvin.Graph(*int_graph_tables(node_ids, edges, edge_ids))


def str_graph(node_ids, edges, edge_ids=None):
    return _quorvin.Graph(*str_graph_tables(node_ids, edges, edge_ids))


def run_in_thread(fn):
    """Calls fn on a new thread; returns {"value": ...} or {"error": ...}."""
    outcome = {}

    def body():
        try:
            outcome["value"] = fn()
        except BaseException as error:  # noqa: BLE001 - the point is to see what escapes
            outcome["error"] = error

    worker = threading.Thread(target=body)
    worker.start()
    worker.join()
    return outcome
