"""A slow, independent model of expression-kernel searches, used to judge the engine's answers.

Values are (kind, payload) pairs; expressions are small tuples that render to the Polars JSON the
engine reads. Everything here follows the documented behaviour of searches and scalar operators;
nothing is shared with the engine.
"""

import json
import math
from collections import deque
from decimal import Decimal

NULL, BOOL, I64, U64, F64, STR = "null", "bool", "i64", "u64", "f64", "str"
NULL_V = (NULL, None)
INTS = (I64, U64)
NUMBERS = (I64, U64, F64)
COMPARISONS = ("Eq", "NotEq", "Lt", "LtEq", "Gt", "GtEq")
ARITHMETIC = ("Plus", "Minus", "Multiply")
BITWISE = ("BitAnd", "BitOr", "BitXor")
CASTS = {"Boolean": BOOL, "Int64": I64, "UInt64": U64, "Float64": F64, "String": STR}
COUNTERS = (
    "start_nodes",
    "path_entries",
    "evaluated_edges",
    "accepted_edges",
    "rejected_edges",
    "skipped_revisits",
    "stopped_paths",
    "max_depth",
)


class OracleError(Exception):
    """A search error. `message` is None when only the fact of failing is fixed, not the text."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class TooMuchWork(Exception):
    """The modelled search would evaluate more edges than the caller's budget allows."""


# ---------------------------------------------------------------- values


def py_to_value(obj):
    if obj is None:
        return NULL_V
    if isinstance(obj, bool):
        return (BOOL, obj)
    if isinstance(obj, int):
        return (U64, obj) if obj >= 0 else (I64, obj)
    if isinstance(obj, float):
        return (F64, obj)
    return (STR, obj)


def value_to_py(value):
    return value[1]


def wrap_u64(n):
    return n % (1 << 64)


def wrap_i64(n):
    n = wrap_u64(n)
    return n - (1 << 64) if n >= 1 << 63 else n


def wrap_i128(n):
    n %= 1 << 128
    return n - (1 << 128) if n >= 1 << 127 else n


def plain_float_text(x):
    """Round-trip digits without exponent and without a trailing .0.

    Integral values print all their digits (2^55 as 36028797018963968): as long as any other
    round-trip text of that magnitude, and the form the documented examples use.
    """
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if x == int(x):
        return str(int(x)) if x or math.copysign(1, x) > 0 else "-0"
    text = format(Decimal(repr(x)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def debug_float(x):
    """Debug form of a double; second item tells whether that text is fully pinned down."""
    if math.isnan(x):
        return "NaN", True
    if math.isinf(x):
        return ("inf" if x > 0 else "-inf"), True
    exact = x == 0 or 1e-4 <= abs(x) < 1e16
    text = repr(x)
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = f"{mantissa}e{int(exponent)}"
    return text, exact


def debug(value):
    """The debug form of a value and whether it is exact (float exponent thresholds are not)."""
    kind, v = value
    if kind == NULL:
        return "Null", True
    if kind == BOOL:
        return f"Bool({'true' if v else 'false'})", True
    if kind == I64:
        return f"I64({v})", True
    if kind == U64:
        return f"U64({v})", True
    if kind == F64:
        text, exact = debug_float(v)
        return f"F64({text})", exact
    return f"Str({quoted(v)})", all(ord(ch) >= 0x20 for ch in v)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def expected_boolean(value):
    text, exact = debug(value)
    return OracleError(f"expected boolean expression, got {text}" if exact else None)


def as_double(value):
    return float(value[1])


def compare(a, b):
    """-1, 0 or 1, or OracleError("cannot compare values")."""
    ka, kb = a[0], b[0]
    if ka == BOOL and kb == BOOL:
        x, y = a[1], b[1]
    elif ka in NUMBERS and kb in NUMBERS:
        x, y = as_double(a), as_double(b)
        if math.isnan(x) or math.isnan(y):
            raise OracleError("cannot compare values")
    elif ka == STR and kb == STR:
        x, y = a[1].encode(), b[1].encode()
    else:
        raise OracleError("cannot compare values")
    return (x > y) - (x < y)


def eq_value(a, b):
    ka, kb = a[0], b[0]
    if ka in NUMBERS and kb in NUMBERS:
        return as_double(a) == as_double(b)
    if ka != kb:
        return False
    return a[1] == b[1]


def is_unsigned(value):
    return value[0] == U64 or (value[0] == I64 and value[1] >= 0)


def arithmetic(op, a, b):
    if a[0] == NULL or b[0] == NULL:
        return NULL_V
    if a[0] == F64 or b[0] == F64:
        if a[0] not in NUMBERS or b[0] not in NUMBERS:
            raise OracleError("expected number")
        x, y = as_double(a), as_double(b)
        return (F64, x + y if op == "Plus" else x - y if op == "Minus" else x * y)
    if a[0] not in INTS or b[0] not in INTS:
        raise OracleError("expected integer")
    x, y = a[1], b[1]
    result = wrap_i128(x + y if op == "Plus" else x - y if op == "Minus" else x * y)
    return (I64, wrap_i64(result)) if result < 0 else (U64, wrap_u64(result))


def divide(a, b):
    if a[0] not in NUMBERS or b[0] not in NUMBERS:
        raise OracleError("expected number")
    x, y = as_double(a), as_double(b)
    if y == 0:
        if x == 0 or math.isnan(x):
            return (F64, math.nan)
        negative = (math.copysign(1, x) < 0) != (math.copysign(1, y) < 0)
        return (F64, -math.inf if negative else math.inf)
    return (F64, x / y)


def modulus(a, b):
    if a[0] not in INTS or b[0] not in INTS:
        raise OracleError("expected integer")
    if b[1] == 0:
        raise OracleError(None)
    remainder = abs(a[1]) % abs(b[1])
    return (I64, wrap_i64(-remainder if a[1] < 0 else remainder))


def bitwise(op, a, b):
    if a[0] == NULL or b[0] == NULL:
        return NULL_V
    if not is_unsigned(a) or not is_unsigned(b):
        raise OracleError("expected unsigned integer")
    x, y = a[1], b[1]
    return (U64, x & y if op == "BitAnd" else x | y if op == "BitOr" else x ^ y)


def cast(target, value):
    kind, v = value
    if kind == NULL:
        return NULL_V
    if target == BOOL:
        if kind != BOOL:
            raise expected_boolean(value)
        return value
    if target == I64:
        if kind not in INTS:
            raise OracleError("expected integer")
        return (I64, wrap_i64(v))
    if target == U64:
        if not is_unsigned(value):
            raise OracleError("expected unsigned integer")
        return (U64, v)
    if target == F64:
        if kind not in NUMBERS:
            raise OracleError("expected number")
        return (F64, float(v))
    if kind == BOOL:
        return (STR, "true" if v else "false")
    if kind in INTS:
        return (STR, str(v))
    if kind == F64:
        return (STR, plain_float_text(v))
    return value


def truth(value, on_other):
    """True, False (also for Null) or the error `on_other` gives for any other value."""
    if value[0] == BOOL:
        return value[1]
    if value[0] == NULL:
        return False
    raise on_other(value)


# ---------------------------------------------------------------- expressions
#
# ("col", "scope.field") | ("lit", value) | ("alias", name, x) | ("bin", op, left, right)
# | ("not" | "is_null" | "is_not_null", x) | ("cast", dtype, x) | ("ternary", p, t, f)
# | ("mask_if_any", value, mask, then)


def to_json(expr):
    return json.dumps(_json(expr))


def _literal_json(value):
    kind, v = value
    payload = {
        NULL: lambda: {"Null": None},
        BOOL: lambda: {"Boolean": v},
        I64: lambda: {"Int": v},
        U64: lambda: {"UInt": v},
        F64: lambda: {"Float": v},
        STR: lambda: {"String": v},
    }[kind]()
    return {"Literal": {"Dyn": payload}}


def _json(expr):
    tag = expr[0]
    if tag == "col":
        return {"Column": expr[1]}
    if tag == "lit":
        return _literal_json(expr[1])
    if tag == "alias":
        return {"Alias": [_json(expr[2]), expr[1]]}
    if tag == "bin":
        return {"BinaryExpr": {"left": _json(expr[2]), "op": expr[1], "right": _json(expr[3])}}
    if tag in ("not", "is_null", "is_not_null"):
        name = {"not": "Not", "is_null": "IsNull", "is_not_null": "IsNotNull"}[tag]
        return {"Function": {"input": [_json(expr[1])], "function": {"Boolean": name}}}
    if tag == "cast":
        return {"Cast": {"expr": _json(expr[2]), "dtype": {"Literal": expr[1]}, "options": "Strict"}}
    if tag == "ternary":
        return {"Ternary": {"predicate": _json(expr[1]), "truthy": _json(expr[2]), "falsy": _json(expr[3])}}
    if tag == "mask_if_any":
        return {"Rx": {"MaskIfAny": {"value": _json(expr[1]), "mask": _json(expr[2]), "then": _json(expr[3])}}}
    raise ValueError(f"unknown expression {expr!r}")


class EdgeView:
    """What an expression sees of one candidate edge: ids, payload cells and a state."""

    def __init__(self, graph, state, src, dest, edge):
        self.graph, self.state, self.src, self.dest, self.edge = graph, state, src, dest, edge

    def column(self, name):
        graph = self.graph
        scope, field = name.split(".", 1)
        if scope == "state":
            return self.state.get(field, NULL_V)
        if (scope, field) in (("src", "id"), ("edge", "src")):
            return graph.id_value(graph.node_ids[self.src])
        if (scope, field) in (("dest", "id"), ("edge", "dest")):
            return graph.id_value(graph.node_ids[self.dest])
        if (scope, field) == ("edge", "id"):
            return graph.id_value(graph.edge_ids[self.edge])
        if scope == "edge":
            return graph.edge_payload[field][self.edge]
        row = self.src if scope == "src" else self.dest
        return graph.node_payload[field][row]


def evaluate(expr, view):
    tag = expr[0]
    if tag == "col":
        return view.column(expr[1])
    if tag == "lit":
        return expr[1]
    if tag == "alias":
        return evaluate(expr[2], view)
    if tag == "ternary":
        branch = truth(evaluate(expr[1], view), expected_boolean)
        return evaluate(expr[2] if branch else expr[3], view)
    if tag == "bin" and expr[1] in ("And", "Or"):
        left = truth(evaluate(expr[2], view), expected_boolean)
        if left == (expr[1] == "Or"):
            return (BOOL, left)
        return (BOOL, truth(evaluate(expr[3], view), expected_boolean))
    # every other operator evaluates all of its operands, left to right, before looking at them
    operands = expr[2:] if tag in ("bin", "cast") else expr[1:]
    args = [evaluate(arg, view) for arg in operands]
    if tag == "bin":
        return binary(expr[1], *args)
    if tag == "not":
        return (BOOL, not truth(args[0], expected_boolean))
    if tag == "is_null":
        return (BOOL, args[0][0] == NULL)
    if tag == "is_not_null":
        return (BOOL, args[0][0] != NULL)
    if tag == "cast":
        return cast(CASTS[expr[1]], args[0])
    if tag == "mask_if_any":
        value, mask, then = args
        if not is_unsigned(value):
            raise OracleError("mask_if_any value must be an unsigned integer")
        if not is_unsigned(mask):
            raise OracleError("mask_if_any mask must be an unsigned integer")
        return (U64, 0) if value[1] & mask[1] == 0 else then
    raise ValueError(f"unknown expression {expr!r}")


def binary(op, a, b):
    if op == "Eq":
        return (BOOL, eq_value(a, b))
    if op == "NotEq":
        return (BOOL, not eq_value(a, b))
    if op in COMPARISONS:
        if a[0] == NULL or b[0] == NULL:
            return NULL_V
        order = compare(a, b)
        return (BOOL, {"Lt": order < 0, "LtEq": order <= 0, "Gt": order > 0, "GtEq": order >= 0}[op])
    if op in ARITHMETIC:
        return arithmetic(op, a, b)
    if op == "Divide":
        return divide(a, b)
    if op == "Modulus":
        return modulus(a, b)
    return bitwise(op, a, b)


# ---------------------------------------------------------------- graphs and kernels


class Graph:
    """Node and edge tables as plain lists: ids, (src, dest) rows, payload columns of values."""

    def __init__(self, node_ids, edges, edge_ids, node_payload, edge_payload):
        self.node_ids = list(node_ids)
        self.edge_ids = list(edge_ids)
        self.node_payload = node_payload
        self.edge_payload = edge_payload
        self.row_of = {node: row for row, node in enumerate(self.node_ids)}
        self.outgoing = [[] for _ in self.node_ids]
        for edge, (src, dest) in enumerate(edges):
            self.outgoing[self.row_of[src]].append((edge, self.row_of[dest]))

    @staticmethod
    def id_value(external):
        return (U64, external) if isinstance(external, int) else (STR, external)

    def resolve(self, start):
        row = self.row_of.get(start)
        if row is None:
            raise OracleError(f"unknown start node {start if isinstance(start, int) else quoted(start)}")
        return row


class Kernel:
    """visit and stop expressions, next-state expressions by key, initial state by key (Values)."""

    def __init__(self, visit, next_state, stop, initial_state):
        self.visit, self.next_state, self.stop = visit, dict(next_state), stop
        self.keys = sorted(set(initial_state) | set(next_state), key=str.encode)
        self.initial = {key: initial_state.get(key, NULL_V) for key in self.keys}

    def transition(self, graph, state, src, dest, edge):
        """None for a rejected edge, else (stop, new state)."""
        view = EdgeView(graph, state, src, dest, edge)
        if not truth(evaluate(self.visit, view), expected_boolean):
            return None
        new_state = dict(state)
        for key, expr in self.next_state.items():
            new_state[key] = evaluate(expr, view)
        stop = truth(evaluate(self.stop, EdgeView(graph, new_state, src, dest, edge)), expected_boolean)
        return stop, new_state


# ---------------------------------------------------------------- searches


class Entry:
    """One path prefix: its nodes (rows), edges (rows), and the state after each of its edges."""

    __slots__ = ("nodes", "edges", "states")

    def __init__(self, nodes, edges, states):
        self.nodes, self.edges, self.states = nodes, edges, states

    @property
    def depth(self):
        return len(self.edges)


class Search:
    """A serial search; `run` returns (paths, counters) or raises OracleError."""

    def __init__(self, graph, kernel, start_nodes, *, strategy="dfs", max_depth=None, max_paths=None,
                 max_visits_per_node=1, intermediate_states=False, work_budget=None):
        if max_visits_per_node < 1:
            raise OracleError("max_visits_per_node must be at least 1")
        self.graph, self.kernel, self.start_nodes = graph, kernel, list(start_nodes)
        self.strategy, self.max_depth, self.max_paths = strategy, max_depth, max_paths
        self.max_visits, self.intermediate = max_visits_per_node, intermediate_states
        self.work_budget = work_budget
        self.paths = []
        self.counters = dict.fromkeys(COUNTERS, 0)

    def done(self):
        return self.max_paths is not None and self.counters["stopped_paths"] >= self.max_paths

    def run(self):
        if self.max_paths == 0 or not self.start_nodes:
            return self.paths, self.counters
        (self._depth_first if self.strategy == "dfs" else self._breadth_first)()
        return self.paths, self.counters

    def _start(self, start):
        row = self.graph.resolve(start)
        self.counters["start_nodes"] += 1
        self.counters["path_entries"] += 1
        return Entry([row], [], [dict(self.kernel.initial)])

    def _expand(self, entry):
        """Candidate edges of a prefix, each judged; yields a pending child entry or None."""
        if self.max_depth is not None and entry.depth >= self.max_depth:
            return
        c = self.counters
        for edge, dest in self.graph.outgoing[entry.nodes[-1]]:
            if self.done():
                return
            if entry.nodes.count(dest) >= self.max_visits:
                c["skipped_revisits"] += 1
                continue
            c["evaluated_edges"] += 1
            if self.work_budget is not None and c["evaluated_edges"] > self.work_budget:
                raise TooMuchWork
            outcome = self.kernel.transition(self.graph, entry.states[-1], entry.nodes[-1], dest, edge)
            if outcome is None:
                c["rejected_edges"] += 1
                continue
            stop, state = outcome
            child = Entry(entry.nodes + [dest], entry.edges + [edge], entry.states + [state])
            c["accepted_edges"] += 1
            c["path_entries"] += 1
            c["max_depth"] = max(c["max_depth"], child.depth)
            if stop:
                self._emit(child)
            else:
                yield child

    def _emit(self, entry):
        graph = self.graph
        self.paths.append(
            (
                [graph.node_ids[row] for row in entry.nodes],
                [graph.edge_ids[edge] for edge in entry.edges],
                self._state_dict(entry.states[-1]),
                [self._state_dict(s) for s in entry.states] if self.intermediate else None,
            )
        )
        self.counters["stopped_paths"] += 1

    def _state_dict(self, state):
        return {key: value_to_py(state[key]) for key in self.kernel.keys}

    def _depth_first(self):
        for start in self.start_nodes:
            if self.done():
                return
            self._walk(self._start(start))

    def _walk(self, entry):
        for child in self._expand(entry):
            self._walk(child)

    def _breadth_first(self):
        queue = deque(self._start(start) for start in self.start_nodes)
        while queue and not self.done():
            queue.extend(self._expand(queue.popleft()))
