#pragma once

#include <expected>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/format.h"

namespace quorvin {

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

template <class... Args>
std::unexpected<Error> make_error(std::string_view pattern, const Args&... args) {
  return std::unexpected<Error>(Error(format_message(pattern, args...)));
}

inline std::unexpected<Error> internal_error(std::string message) {
  return std::unexpected<Error>(Error::internal(std::move(message)));
}

// Wraps an error result in one more context message; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string context) {
  if (!result) result.error().add_context(std::move(context));
  return result;
}

}  // namespace quorvin

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// Returns the error of a Result/Status expression from the enclosing function.
#define QV_RETURN_IF_ERROR(expr)                                   \
  do {                                                             \
    auto&& _qv_status = (expr);                                    \
    if (!_qv_status) return std::unexpected(std::move(_qv_status).error()); \
  } while (false)

#define QV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)           \
  auto tmp = (expr);                                       \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)

// `QV_ASSIGN_OR_RETURN(auto x, f())` binds the value of f() or returns its error.
#define QV_ASSIGN_OR_RETURN(lhs, expr) \
  QV_ASSIGN_OR_RETURN_IMPL(QV_CONCAT(_qv_result_, __LINE__), lhs, expr)
