/*
 * Turns an Arrow status into an Error, appending any attached detail after Arrow's message.
 */
#include "common/arrow_status.h"

namespace quorvin {

Error arrow_error(const arrow::Status& status) {
  if (!status.detail()) return Error(status.message());
  return Error(status.message() + ". Detail: " + status.detail()->ToString());
}

}  // namespace quorvin
