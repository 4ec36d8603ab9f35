#pragma once

#include <cstdint>
#include <span>

#include "value/state_value.h"
#include "value/value.h"

namespace quorvin {
class GraphRepo;
}

namespace quorvin::dsl {

// Everything a bound tree may read while it is evaluated for one candidate edge. It only
// borrows: the caller keeps the graph, the state slots and the current element alive for
// the whole evaluation, and nothing keeps the context afterwards.
struct EvalContext {
  // Turns the internal rows below into external ids; without one, the id columns fail.
  const GraphRepo* graph = nullptr;
  // The parent path's slots for visit and next-state trees, the new slots for stop.
  std::span<const StateValue> state;
  // The item inside list.eval / list.filter; null everywhere else.
  const Value* element = nullptr;
  uint32_t src_row = 0;
  uint32_t dest_row = 0;
  uint32_t edge_row = 0;

  // The same edge seen with other state slots (the stop tree reads the new state).
  EvalContext with_state(std::span<const StateValue> slots) const noexcept {
    EvalContext ctx = *this;
    ctx.state = slots;
    return ctx;
  }
  EvalContext with_element(const Value& item) const noexcept {
    EvalContext ctx = *this;
    ctx.element = &item;
    return ctx;
  }
};

}  // namespace quorvin::dsl
