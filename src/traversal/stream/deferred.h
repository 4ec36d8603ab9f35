#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "traversal/stream/native_batch_stream.h"

namespace quorvin {

// A stream whose expensive start-up (decoding payloads, opening files) waits for the
// first pull, which runs without the interpreter lock. The start-up callback `F` returns
// the inner stream or an error, and runs at most once: a stream closed before its first
// pull never runs it. Meant to sit inside `Managed`, which closes it after an error.
template <class F>
  requires std::invocable<F&>
class Deferred {
 public:
  using Inner = typename std::invoke_result_t<F&>::value_type;
  static_assert(BatchSource<Inner>);

  explicit Deferred(F start) : start_(std::move(start)) {}

  Result<std::optional<OwnedBatch>> next_batch(size_t n) {
    if (n == 0) return make_error("batch_size must be at least 1");
    if (start_) {
      // Started before the callback runs: a failed start-up is not retried.
      F start = *std::exchange(start_, std::nullopt);
      QV_ASSIGN_OR_RETURN(Inner inner, start());
      inner_.emplace(std::move(inner));
    }
    if (!inner_) return std::nullopt;
    return inner_->next_batch(n);
  }

  SearchStats stats() const { return inner_ ? inner_->stats() : last_; }

  void close() {
    start_.reset();
    if (!inner_) return;
    last_ = inner_->stats();
    inner_->close();
    inner_.reset();
  }

 private:
  std::optional<F> start_;
  std::optional<Inner> inner_;
  SearchStats last_;
};

}  // namespace quorvin
