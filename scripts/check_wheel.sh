#!/usr/bin/env bash
# Builds the wheel as a user would, with pip alone in a fresh virtual environment (an
# isolated build from the declared build requirements, without make or the development
# venv), repairs it into a manylinux wheel that carries its own oneTBB (scripts/
# repair_wheel.sh), installs that into another fresh one with only its declared
# dependencies, and imports it there: the extension must find the installed pyarrow's
# Arrow libraries and its bundled oneTBB, and the stubs must sit beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -m venv "$work/builder"
"$work/builder/bin/python" -m pip wheel -q --no-deps -w "$work/raw" .
raw=("$work"/raw/quorvin-*.whl)
scripts/repair_wheel.sh "${raw[0]}" "$work/dist"
wheels=("$work"/dist/quorvin-*manylinux*.whl)
echo "built ${wheels[0]##*/}"

python3 -m venv "$work/user"
"$work/user/bin/python" -m pip install -q "${wheels[0]}"
"$work/user/bin/python" -m pip check
cd "$work"
"$work/user/bin/python" - <<'EOF'
import importlib.util
import pathlib

import _quorvin
import pyarrow as pa

assert importlib.util.find_spec("polars") is None, "polars is an optional extra"
folder = pathlib.Path(_quorvin.__file__).parent
assert (folder / "_quorvin.pyi").is_file() and (folder / "_quorvin-stubs" / "__init__.pyi").is_file(), "no stubs"
tbb = [line.split()[-1] for line in open("/proc/self/maps") if "libtbb" in line]
assert tbb and all("/quorvin.libs/" in path for path in tbb), f"oneTBB not the bundled copy: {sorted(set(tbb))}"
nodes = pa.table({"id": pa.array([1, 2, 3], pa.uint64())})
edges = pa.table({"id": pa.array([10, 11], pa.uint64()), "src": pa.array([1, 2], pa.uint64()),
                  "dest": pa.array([2, 3], pa.uint64()), "w": pa.array([4, 5], pa.int64())})
graph = _quorvin.Graph(nodes, edges)
result = graph.search_kernel("weighted_budget", {"weight_col": "w", "budget": 10, "target": 3}, [1])
assert [path.nodes for path in result.paths] == [[1, 2, 3]], result.paths
print(f"installed wheel works with pyarrow {pa.__version__}: {result!r}")
EOF
