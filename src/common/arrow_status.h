#pragma once

#include <string>
#include <utility>

#include <arrow/result.h>
#include <arrow/status.h>

#include "common/result.h"

namespace quorvin {

// The one translation of an Arrow failure into an Error: Arrow's message, followed by
// the detail it may carry (the operating system's message of a failed open, say).
Error arrow_error(const arrow::Status& status);

// A failed Arrow status under one context message.
inline std::unexpected<Error> arrow_failure(const arrow::Status& status, std::string context) {
  return std::unexpected<Error>(arrow_error(status).add_context(std::move(context)));
}

// An Arrow status or result as ours.
inline Status from_arrow(const arrow::Status& status) {
  if (status.ok()) return {};
  return std::unexpected<Error>(arrow_error(status));
}
template <class T>
Result<T> from_arrow(arrow::Result<T> result) {
  if (!result.ok()) return std::unexpected<Error>(arrow_error(result.status()));
  return std::move(result).MoveValueUnsafe();
}

}  // namespace quorvin
