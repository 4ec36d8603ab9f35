/*
 * Builds a batch holding selected columns of a payload table, renamed to their aliases, sharing
 * the table's arrays and keeping its row count.
 */
#include "kernels/native/payload_batch.h"

#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "columns/field.h"
#include "common/quoted.h"
#include "graph/parquet_batches.h"

namespace quorvin {

Result<std::shared_ptr<arrow::RecordBatch>> project_batch(const std::shared_ptr<arrow::RecordBatch>& table,
                                                          std::span<const PayloadField> fields) {
  if (fields.empty()) return empty_batch(table->num_rows());
  arrow::FieldVector out_fields;
  arrow::ArrayVector columns;
  for (const PayloadField& field : fields) {
    // When several columns share the name, the first match is taken.
    const auto indices = table->schema()->GetAllFieldIndices(field.column);
    if (indices.empty()) {
      return with_context(Result<std::shared_ptr<arrow::RecordBatch>>(
                              make_error("Missing the '{}' column", field.column)),
                          format_message("missing payload column {}", quorvin::quoted(field.column)));
    }
    const auto& source = table->schema()->field(indices.front());
    out_fields.push_back(arrow::field(field.alias, source->type(), source->nullable()));
    columns.push_back(table->column(indices.front()));
  }
  // The columns are the table's own arrays, so nothing is copied and the row count stays that of
  // the table.
  auto batch = arrow::RecordBatch::Make(arrow::schema(std::move(out_fields)), table->num_rows(), std::move(columns));
  // A failed validation is reported without the Arrow status text.
  if (!batch->Validate().ok()) return make_error("failed to project payload batch");
  return batch;
}

}  // namespace quorvin
