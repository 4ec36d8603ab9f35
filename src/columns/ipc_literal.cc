// List literals arrive inside expression JSON as the bytes of an Arrow IPC stream.
#include <cstring>
#include <string>

#include <arrow/array.h>
#include <arrow/buffer.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/reader.h>
#include <arrow/record_batch.h>
#include <arrow/type.h>

#include "columns/column_reader.h"
#include "common/arrow_status.h"

namespace quorvin {

namespace {

// Our own aligned copy: the stream's buffers must not alias caller memory of unknown
// alignment and lifetime.
arrow::Result<std::shared_ptr<arrow::Buffer>> copy_bytes(std::span<const uint8_t> bytes) {
  ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::Buffer> buffer,
                        arrow::AllocateBuffer(static_cast<int64_t>(bytes.size())));
  if (!bytes.empty()) std::memcpy(buffer->mutable_data(), bytes.data(), bytes.size());
  return buffer;
}

arrow::ipc::IpcReadOptions read_options() {
  auto options = arrow::ipc::IpcReadOptions::Defaults();
  options.use_threads = false;
  options.ensure_alignment = arrow::ipc::Alignment::kDataTypeSpecificAlignment;
  return options;
}

// A struct without fields takes no bytes per row, so a stream of a few bytes could
// claim billions of them; no kernel can use one, so such literals are refused.
bool holds_fieldless_struct(const arrow::DataType& type) {
  if (type.id() == arrow::Type::STRUCT && type.num_fields() == 0) return true;
  for (const auto& field : type.fields()) {
    if (holds_fieldless_struct(*field->type())) return true;
  }
  return false;
}

}  // namespace

Result<Value> ipc_list_literal_to_value(std::span<const uint8_t> bytes) {
  constexpr const char* kInvalid = "invalid Polars Arrow IPC list literal";
  constexpr const char* kInvalidBatch = "invalid Polars Arrow IPC list literal batch";
  auto buffer = copy_bytes(bytes);
  if (!buffer.ok()) return arrow_failure(buffer.status(), kInvalid);
  auto input = std::make_shared<arrow::io::BufferReader>(*buffer);
  auto reader = arrow::ipc::RecordBatchStreamReader::Open(input, read_options());
  if (!reader.ok()) return arrow_failure(reader.status(), kInvalid);
  std::shared_ptr<arrow::RecordBatch> batch;
  if (arrow::Status st = (*reader)->ReadNext(&batch); !st.ok()) return arrow_failure(st, kInvalidBatch);
  if (!batch) return make_error("Polars Arrow IPC list literal is empty");
  // The bytes are untrusted: a full validation (offsets, views, UTF-8) makes every later
  // raw read stay inside the batch's buffers.
  if (arrow::Status st = batch->ValidateFull(); !st.ok()) return arrow_failure(st, kInvalidBatch);
  if (batch->num_columns() != 1) {
    return make_error("Polars Arrow IPC list literal expected one column, got {} columns", batch->num_columns());
  }
  if (holds_fieldless_struct(*batch->column(0)->type())) {
    return make_error("Polars Arrow IPC list literal holds a struct without fields");
  }
  QV_ASSIGN_OR_RETURN(ValueList items, array_to_values(*batch->column(0)));
  return Value::list(std::move(items));
}

}  // namespace quorvin
