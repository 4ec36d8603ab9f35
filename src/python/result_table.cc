/*
 * Exposes a SearchResult's paths as Arrow data. `__arrow_c_stream__` wraps the result's table in a
 * record batch reader, exports it as an ArrowArrayStream, and puts that stream in a PyCapsule
 * named "arrow_array_stream". `to_arrow` passes the result itself to `pyarrow.table`, which reads
 * it through that stream method. The capsule owns the stream until a consumer moves it out.
 */
#include "python/result_table.h"

#include <memory>

#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <arrow/record_batch.h>
#include <arrow/table.h>

#include "common/arrow_status.h"
#include "python/errors.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

const char* const kCapsuleName = "arrow_array_stream";

const char* const kToArrowDoc =
    "The paths as a pyarrow.Table, one row per path: `nodes` and `edges` as lists of the\n"
    "graph's ID type, one column per state key typed by its values, and\n"
    "`intermediate_states` as a list of structs when they were recorded. After `_take_paths`\n"
    "the table is empty but keeps its columns.";

const char* const kStreamDoc =
    "The Arrow PyCapsule stream interface: the table of `to_arrow` as an ArrowArrayStream.\n"
    "`requested_schema` is ignored; the table has the schema `to_arrow` describes.";

// A stream the consumer has not taken is released with its capsule.
void release_capsule(PyObject* capsule) {
  // On a name mismatch `PyCapsule_GetPointer` returns null and sets an error. A capsule destructor
  // cannot raise, so the error is reported as unraisable.
  auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, kCapsuleName));
  if (stream == nullptr) {
    PyErr_WriteUnraisable(capsule);
    return;
  }
  // Under Arrow's C stream interface, a consumer that took the stream leaves `release` null, so
  // only the struct itself is freed.
  if (stream->release != nullptr) stream->release(stream);
  delete stream;
}

nb::object stream_capsule(std::shared_ptr<arrow::Table> table) {
  auto reader = std::make_shared<arrow::TableBatchReader>(std::move(table));
  auto stream = std::make_unique<ArrowArrayStream>();
  // On an export failure a RuntimeError is raised, and the unique_ptr frees the struct.
  if (Status exported = from_arrow(arrow::ExportRecordBatchReader(std::move(reader), stream.get())); !exported) {
    raise_runtime_error(exported.error());
  }
  PyObject* capsule = PyCapsule_New(stream.get(), kCapsuleName, &release_capsule);
  // No capsule destructor will run here, so the exported stream is released by hand before the
  // unique_ptr deletes the struct.
  if (capsule == nullptr) {
    stream->release(stream.get());
    throw nb::python_error();
  }
  // From here the capsule owns the struct, so the unique_ptr gives up its pointer.
  stream.release();
  return nb::steal(capsule);
}

nb::object arrow_stream(const PySearchResult& self, nb::handle /*requested_schema*/) {
  auto table = self.table();
  // A failure to lay out the table is raised as a ValueError.
  if (!table) raise_value_error(table.error());
  return stream_capsule(std::move(*table));
}

nb::object to_arrow(nb::handle self) { return nb::module_::import_("pyarrow").attr("table")(self); }

}  // namespace

void define_result_table(nb::class_<PySearchResult>& cls) {
  // `lock_self` keeps the table read from running alongside `_take_paths` on the same result.
  cls.def("to_arrow", &to_arrow, nb::sig("def to_arrow($self)"), kToArrowDoc)
      .def("__arrow_c_stream__", &arrow_stream, nb::arg("requested_schema").none() = nb::none(), nb::lock_self(),
           nb::sig("def __arrow_c_stream__($self, requested_schema=None)"), kStreamDoc);
}

}  // namespace quorvin::python
