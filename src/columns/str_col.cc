/*
 * Resolves a string array's layout once, at construction, and keeps raw pointers to its validity,
 * offsets and character data, so Utf8 and LargeUtf8 rows are read by plain pointer arithmetic.
 * Utf8View arrays keep no offset or data pointers and are read through Arrow's GetView.
 */
#include "columns/str_col.h"

#include <arrow/array.h>
#include <arrow/type.h>

namespace quorvin {

bool StrCol::is_string_type(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::STRING:
    case arrow::Type::LARGE_STRING:
    case arrow::Type::STRING_VIEW:
      return true;
    default:
      return false;
  }
}

StrCol::StrCol(std::shared_ptr<arrow::Array> array) : array_(std::move(array)) {
  const auto& data = *array_->data();
  length_ = data.length;
  offset_ = data.offset;
  // Validity stays null when there are no nulls, which makes has_nulls false and is_null a plain
  // miss.
  validity_ = array_->null_count() == 0 || !data.buffers[0] ? nullptr : data.buffers[0]->data();
  switch (array_->type_id()) {
    case arrow::Type::STRING:
      layout_ = Layout::kUtf8;
      // GetValues(1) applies the array offset to the offsets, while the data uses absolute offset
      // 0, because the offsets already hold positions into the whole buffer.
      offsets32_ = data.GetValues<int32_t>(1);
      data_ = data.GetValues<uint8_t>(2, 0);
      break;
    case arrow::Type::LARGE_STRING:
      layout_ = Layout::kLargeUtf8;
      offsets64_ = data.GetValues<int64_t>(1);
      data_ = data.GetValues<uint8_t>(2, 0);
      break;
    default:
      layout_ = Layout::kView;
      break;
  }
}

std::string_view StrCol::view_slow(int64_t row) const {
  switch (layout_) {
    case Layout::kUtf8:
      return view(row);
    case Layout::kLargeUtf8: {
      const int64_t begin = offsets64_[row];
      return {reinterpret_cast<const char*>(data_) + begin, static_cast<size_t>(offsets64_[row + 1] - begin)};
    }
    case Layout::kView:
      break;
  }
  return static_cast<const arrow::StringViewArray&>(*array_).GetView(row);
}

int64_t StrCol::null_count() const { return array_->null_count(); }

}  // namespace quorvin
