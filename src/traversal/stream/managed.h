#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "traversal/stream/native_batch_stream.h"

namespace quorvin {

// Gives a stream the lifecycle every consumer relies on: it closes itself as soon as it
// ends or fails, and keeps the counters of its last pull, so `stats` never reaches into a
// running or released search. Closed is final.
template <BatchSource S>
class Managed final : public NativeBatchStream {
 public:
  explicit Managed(S inner) : inner_(std::move(inner)) {}
  // A moved-from stream is closed, so only the new one closes the search.
  Managed(Managed&& other) noexcept : inner_(std::exchange(other.inner_, std::nullopt)), last_(other.last_) {}
  Managed& operator=(Managed&&) = delete;
  ~Managed() override { close(); }

  Result<std::optional<OwnedBatch>> next_batch(size_t n) override {
    if (!inner_) return std::nullopt;
    Result<std::optional<OwnedBatch>> batch = inner_->next_batch(n);
    last_ = inner_->stats();
    if (!batch || !*batch) close();
    return batch;
  }

  SearchStats stats() const override { return last_; }

  void close() override {
    if (!inner_) return;
    std::optional<S> inner = std::exchange(inner_, std::nullopt);
    last_ = inner->stats();
    inner->close();
  }

  bool is_open() const { return inner_.has_value(); }

 private:
  std::optional<S> inner_;
  SearchStats last_;
};

template <BatchSource S>
NativeBatchStreamPtr make_managed(S inner) {
  return std::make_unique<Managed<S>>(std::move(inner));
}

}  // namespace quorvin
