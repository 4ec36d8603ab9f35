#pragma once

#include <memory>

#include <nanobind/nanobind.h>

namespace arrow {
class RecordBatch;
}

namespace quorvin::python {

// Reads a table exported through the Arrow PyCapsule stream interface
// (`__arrow_c_stream__`) and returns its single record batch. Raises TypeError naming
// `name` for objects without the interface and ValueError "{name} must be a single
// Arrow record batch" for streams of several batches. A stream of no batches is the
// empty table of its schema.
std::shared_ptr<arrow::RecordBatch> import_single_batch(nanobind::handle table, const char* name);

}  // namespace quorvin::python
