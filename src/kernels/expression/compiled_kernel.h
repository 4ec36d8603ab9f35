#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.h"
#include "kernels/expression/bound_kernel.h"
#include "kernels/expression/compiled_program.h"
#include "traversal/edge_ctx.h"
#include "traversal/transition.h"
#include "value/state_value.h"

namespace quorvin::dsl {

// The state of a compiled kernel: N scalar slots as 64 bits and a kind each, so an arena
// entry carries a few words instead of a slot vector. Slots beyond the kernel's keys
// stay Null and are never read.
template <size_t N>
struct FixedSlots {
  uint64_t bits[N] = {};
  Value::Kind kinds[N] = {};

  // Read as a register, which converts the same four kinds and Null.
  Value value(size_t i) const { return compiled::Reg{bits[i], nullptr, kinds[i]}.to_value(); }
};

// A bound kernel run by its compiled program (see CompiledProgram) over fixed-width
// states of capacity N. Borrows the bound kernel, which must hold a compiled program with
// at most N slots and outlive the search.
template <size_t N>
class CompiledKernel {
 public:
  using State = FixedSlots<N>;

  explicit CompiledKernel(const BoundKernel& bound) : bound_(bound), program_(*bound.compiled()) {
    const StateSlots& initial = bound.initial_slots();
    for (size_t i = 0; i < initial.size() && i < N; ++i) {
      const StateValue& slot = initial[i];
      initial_.kinds[i] = slot.kind();
      switch (slot.kind()) {
        case Value::Kind::Bool: initial_.bits[i] = slot.bool_value() ? 1 : 0; break;
        case Value::Kind::I64: initial_.bits[i] = static_cast<uint64_t>(slot.i64_value()); break;
        case Value::Kind::U64: initial_.bits[i] = slot.u64_value(); break;
        case Value::Kind::F64: initial_.bits[i] = std::bit_cast<uint64_t>(slot.f64_value()); break;
        default: break;
      }
    }
  }

  State initial_state() const { return initial_; }

  [[gnu::always_inline]] Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const {
    EdgesFrom edges(*this, ctx.state, ctx.source);
    auto answer = edges(ctx.target, ctx.edge);
    if (answer.failed()) return std::unexpected(std::move(answer).take_error());
    if (answer.rejected()) return Transition<State>::reject();
    return std::move(answer).take();
  }

  // Evaluates the edges out of one node from one state, called with (target, edge) for
  // each. Sets the program's frame up once for all of them; it points into the object
  // itself, which therefore stays where it was made.
  class EdgesFrom {
   public:
    EdgesFrom(const CompiledKernel& kernel, const State& state, uint32_t source)
        : kernel_(kernel),
          next_(state),
          frame_(kernel.program_.frame(regs_, state.bits, state.kinds, next_.bits, next_.kinds, source)) {}
    EdgesFrom(const EdgesFrom&) = delete;
    EdgesFrom& operator=(const EdgesFrom&) = delete;

    // A run's outcome, read by the edge scan as an EdgeAnswer: a rejected edge costs no
    // transition, and the next state is copied only out of an edge taken.
    class Answer {
     public:
      Answer(compiled::Outcome outcome, EdgesFrom& edges) : outcome_(outcome), edges_(edges) {}
      bool failed() const noexcept { return outcome_ == compiled::Outcome::kFailed; }
      bool rejected() const noexcept { return outcome_ == compiled::Outcome::kReject; }
      bool stops() const noexcept { return outcome_ == compiled::Outcome::kStop; }
      Transition<State> take() && {
        return stops() ? Transition<State>::stop(edges_.next_) : Transition<State>::proceed(edges_.next_);
      }
      Error take_error() && { return std::move(*std::exchange(edges_.failure_, nullptr)); }

     private:
      compiled::Outcome outcome_;
      EdgesFrom& edges_;
    };

    [[gnu::always_inline]] Answer operator()(uint32_t target, uint32_t edge) {
      Error* failure = nullptr;
      const compiled::Outcome outcome = kernel_.program_.run(frame_, target, edge, failure);
      if (outcome == compiled::Outcome::kFailed) [[unlikely]] failure_.reset(failure);
      return Answer(outcome, *this);
    }

   private:
    const CompiledKernel& kernel_;
    // A copy of the parent's state made once for all the node's edges: a run that passes
    // the visit test stores every slot the kernel assigns, and no run writes the others.
    State next_;
    compiled::Reg regs_[compiled::CompiledProgram::kMaxRegisters];
    compiled::Frame frame_;
    // The error of the last run that failed, until the scan takes it.
    std::unique_ptr<Error> failure_;
  };
  [[gnu::always_inline]] EdgesFrom edges_from(const State& state, uint32_t source) const {
    return EdgesFrom(*this, state, source);
  }

  void prefetch(uint32_t source, uint32_t target, uint32_t edge) const noexcept {
    bound_.prefetch(source, target, edge);
  }

  // The same (key, Value) list the interpreted kernel gives for the same state.
  StateFields state_fields(const State& state) const {
    const std::vector<std::string>& keys = bound_.state_keys();
    const size_t n = std::min(keys.size(), N);
    StateFields fields;
    fields.reserve(n);
    for (size_t i = 0; i < n; ++i) fields.emplace_back(keys[i], state.value(i));
    return fields;
  }

 private:
  const BoundKernel& bound_;
  const compiled::CompiledProgram& program_;
  State initial_;
};

}  // namespace quorvin::dsl
