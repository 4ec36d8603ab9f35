"""Writes the seed corpora under fuzz/corpus/ (run from the repository root with the
development venv). Kernel JSON seeds come from the committed Polars fixtures; IPC list
literals are the byte arrays inside those fixtures plus streams written here; Parquet
seeds are small graphs whose one file serves as both the nodes and the edges file."""

import json
import pathlib

import pyarrow as pa
import pyarrow.ipc as ipc
import pyarrow.parquet as pq

ROOT = pathlib.Path(__file__).resolve().parent
FIXTURES = ROOT.parent / "tests" / "data" / "polars" / "2.1.0"
SEP = b"\x1e"
TRUE = b'{"Literal":{"Scalar":{"Boolean":true}}}'


def write(target, name, data):
    folder = ROOT / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def list_literals(node, out):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "List" and isinstance(value, list) and all(isinstance(b, int) for b in value):
                out.append(bytes(value))
            else:
                list_literals(value, out)
    elif isinstance(node, list):
        for value in node:
            list_literals(value, out)


def kernel_json():
    texts = {p.stem: p.read_bytes().strip() for p in sorted(FIXTURES.glob("*.json")) if p.stem != "manifest"}
    for name in ["and", "compare_str", "is_null", "list_eval", "list_filter", "list_contains_literal_list",
                 "literal_nested_list", "str_contains", "struct_field", "struct_with_fields", "when_chain",
                 "cast_string", "explode", "true_divide", "typed_uint64_max_literal", "rejected_is_in"]:
        write("kernel_json", name, texts[name])
    # visit, stop, then next-state expressions for cost, acc and path.
    write("kernel_json", "full_kernel", SEP.join([texts["compare_gt_column"], texts["compare_str"],
                                                  texts["arith_plus"], texts["list_concat"]]))
    write("kernel_json", "stop_on_state", SEP.join([TRUE, texts["column_state"], texts["arith_plus"]]))


def ipc_literal():
    found = []
    for path in sorted(FIXTURES.glob("*.json")):
        list_literals(json.loads(path.read_text()), found)
    for i, data in enumerate(dict.fromkeys(found)):
        write("ipc_literal", f"fixture_{i}", data)
    arrays = {
        "strings_view": pa.array(["a", None, "a string longer than twelve"], pa.string_view()),
        "nested_large": pa.array([[1, None], [], None], pa.large_list(pa.int64())),
        "structs": pa.array([{"x": 1, "s": "t"}, None], pa.struct([("x", pa.int64()), ("s", pa.string())])),
        "floats_bools": pa.array([1.5, float("nan"), None], pa.float64()),
    }
    for name, array in arrays.items():
        sink = pa.BufferOutputStream()
        with ipc.new_stream(sink, pa.schema([("", array.type)])) as writer:
            writer.write_batch(pa.record_batch([array], names=[""]))
        write("ipc_literal", name, sink.getvalue().to_pybytes())


def parquet_graph():
    def seed(name, table, **options):
        sink = pa.BufferOutputStream()
        pq.write_table(table, sink, **options)
        write("parquet_graph", name, sink.getvalue().to_pybytes())

    u64 = pa.uint64()
    seed("int_weighted", pa.table({"id": pa.array([0, 1, 2], u64), "src": pa.array([0, 1, 0], u64),
                                   "dest": pa.array([1, 2, 2], u64), "w": pa.array([5, 9, None], pa.int64())}))
    seed("text_ids_row_groups", pa.table({"id": ["0", "1", "2", "3"], "src_id": ["0", "1", "2", "0"],
                                          "dest_id": ["1", "2", "3", "2"], "w": pa.array([1, 2, 3, 4], pa.int32()),
                                          "tags": [["a"], [], None, ["b", "c"]]}),
         row_group_size=2)
    seed("dictionary_snappy", pa.table({"id": pa.array([0, 1], u64), "src": pa.array([0, 1], u64),
                                        "dest": pa.array([1, 0], u64), "w": pa.array([2, 3], pa.uint64()),
                                        "kind": pa.array(["a", "b"]).dictionary_encode()}),
         compression="snappy")
    seed("dangling_edge", pa.table({"id": pa.array([0, 1], u64), "src": pa.array([0, 7], u64),
                                    "dest": pa.array([1, 0], u64), "w": pa.array([1, 1], pa.int64())}))


def table_import():
    # Structured choices: any bytes make tables. These few reach a built graph quickly.
    write("table_import", "zeros", bytes(64))
    write("table_import", "counting", bytes(range(256)))
    write("table_import", "ones", b"\x01" * 200)


if __name__ == "__main__":
    kernel_json()
    ipc_literal()
    parquet_graph()
    table_import()
