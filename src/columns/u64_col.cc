/*
 * Caches the array's length, offset, validity bitmap and value pointer once, so each row read
 * skips Arrow's accessors.
 */
#include "columns/u64_col.h"

#include <arrow/array.h>

namespace quorvin {

U64Col::U64Col(std::shared_ptr<arrow::Array> array) : array_(std::move(array)) {
  const auto& data = *array_->data();
  length_ = data.length;
  offset_ = data.offset;
  validity_ = array_->null_count() == 0 || !data.buffers[0] ? nullptr : data.buffers[0]->data();
  // GetValues already adds the array offset, so key(row) indexes values_ directly, while is_null
  // must add offset_ to reach the bitmap bit.
  values_ = data.GetValues<uint64_t>(1);
}

}  // namespace quorvin
