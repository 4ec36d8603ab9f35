/*
 * Looks up a batch's columns by name, always taking the lowest matching field index.
 * first_field_index returns -1 when no field matches, which validate_field_exists turns into an
 * error and first_column turns into a null array.
 */
#include "columns/field.h"

#include <arrow/record_batch.h>
#include <arrow/type.h>

namespace quorvin::arrow_util {

namespace {
int first_field_index(const arrow::RecordBatch& batch, std::string_view name) {
  const auto indices = batch.schema()->GetAllFieldIndices(std::string(name));
  return indices.empty() ? -1 : indices.front();
}
}  // namespace

Result<std::shared_ptr<arrow::DataType>> validate_field_exists(const arrow::RecordBatch& batch,
                                                               std::string_view name) {
  const int i = first_field_index(batch, name);
  if (i < 0) return make_error("Missing the '{}' column", name);
  return batch.schema()->field(i)->type();
}

std::shared_ptr<arrow::Array> first_column(const arrow::RecordBatch& batch, std::string_view name) {
  const int i = first_field_index(batch, name);
  return i < 0 ? nullptr : batch.column(i);
}

}  // namespace quorvin::arrow_util
