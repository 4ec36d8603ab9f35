#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "dsl/bound_expr.h"
#include "kernels/expression/cell_prefetch.h"
#include "kernels/expression/compiled_program.h"
#include "kernels/expression/dsl_kernel.h"
#include "traversal/edge_ctx.h"
#include "traversal/search_result.h"
#include "traversal/transition.h"
#include "value/state_value.h"

namespace quorvin {
class Repo;
}

namespace quorvin::dsl {

// An expression kernel bound to one graph for one search: every column reference is a
// reader or a state slot, so a transition looks nothing up by name. Read-only while the
// search runs, so any number of worker threads may call transition at once.
class BoundKernel {
 public:
  using State = StateSlots;

  // How transitions run: compiled where the kernel allows it (see CompiledProgram), or
  // always by the interpreter, which stays the reference the compiled form must match.
  enum class Execution : uint8_t { kCompiledWherePossible, kInterpreter };

  // State keys are the names of the initial state and of the next-state assignments,
  // sorted bytewise without duplicates. The first binding error is returned unchanged;
  // a kernel the compiler cannot take is no error, it runs interpreted.
  static Result<BoundKernel> bind(const Repo& graph, DslKernel kernel,
                                  Execution execution = Execution::kCompiledWherePossible);

  State initial_state() const { return initial_slots_; }
  // Visit against the parent state; every next-state expression against the parent state
  // too (a simultaneous assignment); stop against the new state.
  Result<Transition<State>> transition(const EdgeCtx<State>& ctx) const;

  // Asks for the payload cells a transition of this edge will read.
  [[gnu::always_inline]] void prefetch(uint32_t source, uint32_t target, uint32_t edge) const noexcept {
    prefetch_.prefetch(source, target, edge);
  }

  const std::vector<std::string>& state_keys() const { return state_keys_; }
  const State& initial_slots() const { return initial_slots_; }
  // The compiled program searches run instead of `transition`, or null when the kernel
  // runs interpreted.
  const compiled::CompiledProgram* compiled() const { return compiled_.get(); }
  // Which way transitions run, and why not compiled, e.g. "compiled: 8 instructions, 4
  // registers, 1 state slot" or "interpreted: a string operator".
  const std::string& execution() const { return execution_; }
  // The keys paired in order with a state's slots, as the state leaves the engine.
  StateFields state_fields(const State& state) const;

 private:
  BoundKernel() = default;

  std::vector<std::string> state_keys_;
  State initial_slots_;
  std::optional<BoundExpr> visit_;
  std::vector<std::pair<size_t, BoundExpr>> next_state_;
  std::optional<BoundExpr> stop_;
  CellPrefetch prefetch_;
  // On the heap, like the trees it points into, so moving the kernel moves neither.
  std::unique_ptr<const compiled::CompiledProgram> compiled_;
  std::string execution_;
};

}  // namespace quorvin::dsl
