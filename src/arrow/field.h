#pragma once

#include <memory>
#include <string_view>

#include "common/result.h"

namespace arrow {
class DataType;
class RecordBatch;
}  // namespace arrow

namespace quorvin::arrow_util {

// The type of the batch's field `name`, or "Missing the '{}' column".
Result<std::shared_ptr<arrow::DataType>> validate_field_exists(const arrow::RecordBatch& batch,
                                                               std::string_view name);

}  // namespace quorvin::arrow_util
