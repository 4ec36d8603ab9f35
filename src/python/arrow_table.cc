#include "python/arrow_table.h"

#include <string>

#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <arrow/record_batch.h>

#include "common/arrow_status.h"
#include "python/errors.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {
[[noreturn]] void raise_import_error(const char* name, const arrow::Status& status) {
  raise_value_error(arrow_error(status).add_context(std::string(name) + ": failed to read Arrow stream"));
}
}  // namespace

std::shared_ptr<arrow::RecordBatch> import_single_batch(nb::handle table, const char* name) {
  if (!nb::hasattr(table, "__arrow_c_stream__")) {
    const std::string message =
        "expected an object exporting __arrow_c_stream__, got " + std::string(nb::type_name(table.type()).c_str());
    raise_argument_type_error(name, message.c_str());
  }
  nb::object capsule = table.attr("__arrow_c_stream__")();
  auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.ptr(), "arrow_array_stream"));
  if (stream == nullptr) throw nb::python_error();
  if (stream->release == nullptr) {
    raise_argument_type_error(name, "the Arrow stream was already consumed");
  }
  // Importing moves the stream out of the capsule; the capsule's destructor then sees a
  // released stream and does nothing.
  auto reader = arrow::ImportRecordBatchReader(stream);
  if (!reader.ok()) raise_import_error(name, reader.status());
  auto batches = (*reader)->ToRecordBatches();
  if (!batches.ok()) raise_import_error(name, batches.status());
  if (batches->empty()) {
    // Exporters drop empty batches (pyarrow exports an empty table as a stream of none),
    // so a stream without batches is the empty table of its schema.
    auto empty = arrow::RecordBatch::MakeEmpty((*reader)->schema());
    if (!empty.ok()) raise_import_error(name, empty.status());
    return std::move(*empty);
  }
  if (batches->size() != 1) {
    throw nb::value_error((std::string(name) + " must be a single Arrow record batch").c_str());
  }
  return std::move(batches->front());
}

}  // namespace quorvin::python
