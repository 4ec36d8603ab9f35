#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"

namespace arrow {
class Array;
class DataType;
class RecordBatch;
}  // namespace arrow

namespace quorvin::arrow_util {

// Field lookups take the first field of that name: a schema may repeat names.

// The type of the batch's field `name`, or "Missing the '{}' column".
Result<std::shared_ptr<arrow::DataType>> validate_field_exists(const arrow::RecordBatch& batch,
                                                               std::string_view name);

// The column of the first field named `name`; null when there is none.
std::shared_ptr<arrow::Array> first_column(const arrow::RecordBatch& batch, std::string_view name);

}  // namespace quorvin::arrow_util
