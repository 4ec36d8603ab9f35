"""The canonical Python extension of quorvin.

All binding logic lives in the quorvin library behind its Python feature. Extensions
that add native kernels use the library's plug-in registration; the example plug-in
project shows how."""

from collections.abc import Callable, Sequence
from os import PathLike
from types import TracebackType
from typing import Any, ClassVar, Literal, Protocol, TypeAlias, final

import polars
import pyarrow

# The classes' runtime metaclass, nanobind's own subclass of `type`.
class _NbType(type): ...

class _ArrowStream(Protocol):
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

# A pyarrow Table or any other exporter of one Arrow record batch (a polars DataFrame).
_Table: TypeAlias = pyarrow.Table | _ArrowStream
_Path: TypeAlias = str | bytes | PathLike[str] | PathLike[bytes]
_Id: TypeAlias = int | str
# A graph's IDs are all int or all str, and so is every list of them.
_Ids: TypeAlias = list[int] | list[str]
_Expr: TypeAlias = polars.Expr | str
_Value: TypeAlias = None | bool | int | float | str | list[_Value] | dict[str, _Value]
# Parameters of native kernels: JSON-like values, checked when converted.
_Params: TypeAlias = None | bool | int | float | str | list[Any] | dict[str, Any]
_State: TypeAlias = dict[str, Any]
_PathTuple: TypeAlias = tuple[_Ids, _Ids, _State, list[_State] | None]
_Strategy: TypeAlias = Literal["dfs", "bfs"]

@final
class Graph(metaclass=_NbType):
    def __init__(self, nodes: _Table, edges: _Table) -> None: ...
    @classmethod
    def from_parquet(cls, nodes: _Path, edges: _Path, payloads: Literal["eager", "lazy"] = "eager") -> Graph: ...
    def search(self, traversal: Traversal) -> SearchResult: ...
    def _search_interpreted(self, traversal: Traversal) -> SearchResult:
        """`search` with every transition interpreted (for tests comparing the two)."""
    def _kernel_execution(self, traversal: Traversal) -> str:
        """How `search` runs the kernel: "compiled: ..." or "interpreted: <reason>"."""
    def search_kernel(
        self,
        name: str,
        params: _Params,
        start_nodes: Sequence[_Id],
        max_depth: int | None = None,
        max_paths: int | None = None,
        strategy: _Strategy = "dfs",
        parallel: bool = True,
        intermediate_states: bool = False,
        progress: bool = False,
        max_visits_per_node: int = 1,
    ) -> SearchResult:
        """Runs the natively registered kernel `name` with the run-time `params`.

        `params` is converted to a JSON value and passed unchanged to the kernel's builder;
        typed kernels are looked up first, then legacy ones. The Python layer above is
        responsible for translating node-label-valued params (such as `target`) into engine
        IDs before the call: no ID remapping happens here. Results are marshalled exactly as
        by `search`."""
    def search_kernel_batches(
        self,
        name: str,
        params: _Params,
        start_nodes: Sequence[_Id],
        max_depth: int | None = None,
        max_paths: int | None = None,
        strategy: _Strategy = "dfs",
        parallel: bool = True,
        intermediate_states: bool = False,
        progress: bool = False,
        max_visits_per_node: int = 1,
        batch_size: int = 1024,
    ) -> SearchStream: ...
    def bfs(self, start: _Id, max_depth: int | None = None) -> _Ids: ...
    def dfs(self, start: _Id, max_depth: int | None = None) -> _Ids: ...
    def reachable_nodes(self, start: _Id) -> _Ids: ...
    def shortest_path(self, source: _Id, target: _Id) -> _Ids | None: ...
    def out_degrees(self) -> list[int]: ...
    def in_degrees(self) -> list[int]: ...
    def degrees(self) -> list[int]: ...
    def weakly_connected_components(self) -> list[_Ids]: ...
    @property
    def node_count(self) -> int: ...
    @property
    def edge_count(self) -> int: ...
    def set_payloads(self, nodes: _Table, edges: _Table) -> None:
        """Replaces the payload tables in place, reusing the existing topology.

        Used by lazy graphs to have column-projected payload batches before a search.
        This is only used for optimizations, for example in cases where nodes/edges contain many columns
        and we want to lazily pull their payloads to reduce memory strain.
        Each table must have one row per node/edge in internal-ID order."""

@final
class Kernel(metaclass=_NbType):
    def __init__(
        self, visit: _Expr, next_state: dict[str, _Expr], stop: _Expr, initial_state: dict[str, _Value]
    ) -> None: ...

@final
class Traversal(metaclass=_NbType):
    def __init__(
        self,
        kernel: Kernel,
        start_nodes: Sequence[_Id],
        max_depth: int | None = None,
        max_paths: int | None = None,
        strategy: _Strategy = "dfs",
        parallel: bool = True,
        intermediate_states: bool = False,
        progress: bool = False,
        max_visits_per_node: int = 1,
    ) -> None: ...

@final
class SearchResult(metaclass=_NbType):
    @property
    def paths(self) -> list[SearchPath]: ...
    @property
    def stats(self) -> SearchStats: ...
    def _take_paths(self) -> list[_PathTuple]:
        """Consume the binding representation once at the high-level Python boundary."""
    def to_arrow(self) -> pyarrow.Table:
        """The paths as a pyarrow.Table, one row per path: `nodes` and `edges` as lists of the
        graph's ID type, one column per state key typed by its values, and
        `intermediate_states` as a list of structs when they were recorded. After `_take_paths`
        the table is empty but keeps its columns."""
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object:
        """The Arrow PyCapsule stream interface: the table of `to_arrow` as an ArrowArrayStream.
        `requested_schema` is ignored; the table has the schema `to_arrow` describes."""

@final
class SearchStream(metaclass=_NbType):
    def __iter__(self) -> SearchStream: ...
    # Path tuples, or what the path factory made of them.
    def __next__(self) -> list[Any]: ...
    def close(self) -> None: ...
    def __enter__(self) -> SearchStream: ...
    def __exit__(
        self, _ty: type[BaseException] | None, _value: BaseException | None, _traceback: TracebackType | None
    ) -> None: ...
    @property
    def stats(self) -> SearchStats: ...
    def _set_path_factory(self, factory: Callable[[_Ids, _Ids, _State, list[_State] | None], Any]) -> None: ...

@final
class SearchStats(metaclass=_NbType):
    _fields: ClassVar[tuple[str, ...]]
    @property
    def start_nodes(self) -> int: ...
    @property
    def path_entries(self) -> int: ...
    @property
    def evaluated_edges(self) -> int: ...
    @property
    def parallel_edges(self) -> int: ...
    @property
    def accepted_edges(self) -> int: ...
    @property
    def rejected_edges(self) -> int: ...
    @property
    def skipped_revisits(self) -> int: ...
    @property
    def stopped_paths(self) -> int: ...
    @property
    def max_depth(self) -> int: ...
    @property
    def materialized_node_payloads(self) -> int: ...
    @property
    def materialized_edge_payloads(self) -> int: ...
    @property
    def lazy_payload_read_calls(self) -> int: ...
    @property
    def lazy_payload_requested_rows(self) -> int: ...
    @property
    def lazy_payload_selected_rows(self) -> int: ...
    @property
    def lazy_payload_row_groups(self) -> int: ...

@final
class SearchPath(metaclass=_NbType):
    @property
    def nodes(self) -> _Ids: ...
    @property
    def edges(self) -> _Ids: ...
    @property
    def state(self) -> _State: ...
    @property
    def intermediate_states(self) -> list[_State] | None: ...

def pool_thread_count() -> int: ...
