#pragma once

#include <nanobind/nanobind.h>

#include "python/search_result.h"

namespace quorvin::python {

// `SearchResult.to_arrow()` and `SearchResult.__arrow_c_stream__`: the held paths as one
// Arrow table built in C++ and handed over through Arrow's C stream interface, so pyarrow,
// Polars and DuckDB read it without a Python object per value.
void define_result_table(nanobind::class_<PySearchResult>& cls);

}  // namespace quorvin::python
