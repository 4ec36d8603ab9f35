/*
 * Looks up a column by name in a batch's schema and returns its Arrow type or a missing-column
 * error.
 */
#include "arrow/field.h"

#include <arrow/record_batch.h>
#include <arrow/type.h>

namespace quorvin::arrow_util {

Result<std::shared_ptr<arrow::DataType>> validate_field_exists(const arrow::RecordBatch& batch,
                                                               std::string_view name) {
  // Arrow returns null for a repeated name as well, so a duplicated column is also reported as
  // missing.
  const auto field = batch.schema()->GetFieldByName(std::string(name));
  if (!field) return make_error("Missing the '{}' column", name);
  return field->type();
}

}  // namespace quorvin::arrow_util
