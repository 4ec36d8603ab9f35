#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvin {

// What went wrong, for callers that must choose how to report it. Bad input is the
// ordinary case; `kInternal` marks a broken invariant that no input should reach;
// `kInterrupted` marks work stopped because its caller asked (see common/interrupt.h).
enum class ErrorKind { kInvalid, kInternal, kInterrupted };

// The engine's one error: a message plus the context messages wrapped around it on the
// way up. Its text is the chain, outermost context first, joined by ": ".
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kInvalid)
      : message_(std::move(message)), kind_(kind) {}

  static Error internal(std::string message) { return Error(std::move(message), ErrorKind::kInternal); }
  static Error interrupted() { return Error("interrupted", ErrorKind::kInterrupted); }

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  // Innermost first: the order in which they were added.
  const std::vector<std::string>& context() const { return context_; }

  Error& add_context(std::string context) & {
    context_.push_back(std::move(context));
    return *this;
  }
  Error&& add_context(std::string context) && {
    context_.push_back(std::move(context));
    return std::move(*this);
  }

  std::string to_string() const;

 private:
  std::string message_;
  std::vector<std::string> context_;
  ErrorKind kind_;
};

}  // namespace quorvin
