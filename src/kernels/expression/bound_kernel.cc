/*
 * Binds an expression kernel to one graph and runs its transitions through the interpreter. bind
 * collects the state keys, binds visit, each next-state assignment and stop against the graph and
 * those keys, and fills the initial slots. It then registers every payload column the trees read
 * for prefetching and tries to compile, where a compile failure only records why in the execution
 * text. transition evaluates against the parent state, and state_fields pairs slots back with
 * their keys.
 */
#include "kernels/expression/bound_kernel.h"

#include <algorithm>

#include "dsl/bind.h"
#include "dsl/eval.h"
#include "graph/repo.h"

namespace quorvin::dsl {

namespace {

// Names from both lists are merged, sorted bytewise and deduplicated, so a name such as "d" in
// both initial_state and next_state yields one slot; slot i is the i-th key.
std::vector<std::string> state_keys_of(const DslKernel& kernel) {
  std::vector<std::string> keys;
  keys.reserve(kernel.initial_state.size() + kernel.next_state.size());
  for (const auto& [name, value] : kernel.initial_state) keys.push_back(name);
  for (const auto& [name, expr] : kernel.next_state) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Called only with names taken from keys, so lower_bound lands on the exact match and its position
// is the slot index.
size_t key_index(const std::vector<std::string>& keys, const std::string& name) {
  return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), name) - keys.begin());
}

// One slot per key, from the sorted initial state; keys without an initial value are Null.
StateSlots normalize_state(const std::vector<std::string>& keys,
                           const std::vector<std::pair<std::string, Value>>& initial) {
  StateSlots slots;
  for (const std::string& key : keys) {
    // This binary search relies on initial being sorted by name: with keys {"a","b"} and initial
    // {("b",1)}, "a" finds "b", gets Null, and "b" gets 1.
    auto found = std::lower_bound(initial.begin(), initial.end(), key,
                                  [](const auto& pair, const std::string& k) { return pair.first < k; });
    slots.push_back(found != initial.end() && found->first == key ? StateValue(found->second) : StateValue());
  }
  return slots;
}

// Records every payload column the tree reads.
void collect_cells(const BoundExpr& expr, CellPrefetch& prefetch) {
  (void)try_map_column(BoundTree(expr.tree()), [&](BoundColumn&& column) -> Result<BoundColumn> {
    // The mapping only observes each column and hands it back unchanged; the rebuilt tree and any
    // error are discarded.
    prefetch.add(column);
    return std::move(column);
  });
}

}  // namespace

Result<BoundKernel> BoundKernel::bind(const Repo& graph, DslKernel kernel, Execution execution) {
  BoundKernel bound;
  bound.state_keys_ = state_keys_of(kernel);
  // Built from the final sorted keys, so every bound state reference uses the same slot index as
  // next_state_ and initial_slots_.
  const BindTarget target = BindTarget::of(graph, bound.state_keys_);
  QV_ASSIGN_OR_RETURN(bound.visit_, dsl::bind(std::move(kernel.visit), target));
  bound.next_state_.reserve(kernel.next_state.size());
  for (auto& [name, expr] : kernel.next_state) {
    QV_ASSIGN_OR_RETURN(BoundExpr tree, dsl::bind(std::move(expr), target));
    bound.next_state_.emplace_back(key_index(bound.state_keys_, name), std::move(tree));
  }
  QV_ASSIGN_OR_RETURN(bound.stop_, dsl::bind(std::move(kernel.stop), target));
  bound.initial_slots_ = normalize_state(bound.state_keys_, kernel.initial_state);
  // Visit, every next-state tree and stop are all scanned, since a transition taken may evaluate
  // all of them.
  collect_cells(*bound.visit_, bound.prefetch_);
  for (const auto& [slot, tree] : bound.next_state_) collect_cells(tree, bound.prefetch_);
  collect_cells(*bound.stop_, bound.prefetch_);
  if (execution == Execution::kInterpreter) {
    bound.execution_ = "interpreted: asked for";
    return bound;
  }
  // Pointers into bound's own trees and initial slots; compile reads them while bound is still
  // alive here.
  compiled::CompiledProgram::Source source{&bound.visit_->tree(), {}, &bound.stop_->tree(), &bound.initial_slots_};
  for (const auto& [slot, tree] : bound.next_state_) source.next_state.emplace_back(slot, &tree.tree());
  Result<compiled::CompiledProgram> program = compiled::CompiledProgram::compile(graph, source);
  if (program) {
    bound.execution_ = program->describe();
    bound.compiled_ = std::make_unique<const compiled::CompiledProgram>(std::move(*program));
  } else {
    // A failed compile is no error: compiled_ stays null, the kernel runs interpreted and the
    // message says why.
    bound.execution_ = "interpreted: " + program.error().message();
  }
  return bound;
}

Result<Transition<StateSlots>> BoundKernel::transition(const EdgeCtx<State>& ctx) const {
  EvalContext eval_ctx;
  eval_ctx.graph = &ctx.graph;
  // Next-state expressions read this parent view, not next, so assignments are simultaneous: with
  // a=1, a:=a+1 and b:=a give a=2, b=1.
  eval_ctx.state = std::span<const StateValue>(ctx.state.data(), ctx.state.size());
  eval_ctx.src_row = ctx.source;
  eval_ctx.dest_row = ctx.target;
  eval_ctx.edge_row = ctx.edge;
  QV_ASSIGN_OR_RETURN(bool visit, eval_truthy(*visit_, eval_ctx));
  // A rejected edge evaluates no next-state or stop expression.
  if (!visit) return Transition<State>::reject();
  State next = ctx.state;
  for (const auto& [slot, tree] : next_state_) {
    QV_ASSIGN_OR_RETURN(Value value, eval(tree, eval_ctx));
    next[slot] = StateValue(std::move(value));
  }
  QV_ASSIGN_OR_RETURN(bool stop,
                      eval_truthy(*stop_, eval_ctx.with_state(std::span<const StateValue>(next.data(), next.size()))));
  return stop ? Transition<State>::stop(std::move(next)) : Transition<State>::proceed(std::move(next));
}

StateFields BoundKernel::state_fields(const State& state) const {
  // Bounded by both sizes, so a state shorter or longer than the keys yields only the paired
  // prefix.
  const size_t n = std::min(state_keys_.size(), state.size());
  StateFields fields;
  fields.reserve(n);
  for (size_t i = 0; i < n; ++i) fields.emplace_back(state_keys_[i], state[i].to_value());
  return fields;
}

}  // namespace quorvin::dsl
