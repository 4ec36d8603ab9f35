/*
 * Evaluates bound column leaves for the candidate edge an EvalContext describes. Id forms ask the
 * graph for external ids, giving integer ids as u64 values and text ids as strings. Payload forms
 * read their reader at the context's source, destination or edge row, and a state form reads its
 * slot. Only payload forms take part in eval_scalar_literal's in-place comparison; debug_string
 * names each form.
 */
#include "dsl/bound_column.h"

#include <optional>
#include <type_traits>

#include "common/quoted.h"
#include "graph/repo.h"

namespace quorvin::dsl {

namespace {

Value id_value(const GraphId& id) { return id.is_int() ? Value::u64(id.int_value()) : Value::str(id.text_value()); }

Result<Value> node_id(const EvalContext& ctx, uint32_t row, const char* missing) {
  // A context without a graph, or a row the graph has no external id for, fails with the caller's
  // message.
  const std::optional<GraphId> id = ctx.graph ? ctx.graph->external_node(row) : std::nullopt;
  if (!id) return make_error(missing);
  return id_value(*id);
}

Result<Value> edge_id(const EvalContext& ctx) {
  const std::optional<GraphId> id = ctx.graph ? ctx.graph->external_edge(ctx.edge_row) : std::nullopt;
  if (!id) return make_error("missing edge id");
  return id_value(*id);
}

const StateValue* state_slot(const EvalContext& ctx, size_t index) noexcept {
  // Bounds-checked, so a slot index beyond the context's state becomes an internal error instead
  // of a read past the end.
  return index < ctx.state.size() ? &ctx.state[index] : nullptr;
}

std::unexpected<Error> slot_out_of_range() { return internal_error("state slot out of range"); }

}  // namespace

Result<Value> BoundColumn::eval(const EvalContext& ctx) const {
  // Cases follow the order of Form's alternatives; index 7, MissingState, falls to default and
  // yields a default-constructed Value.
  switch (form.index()) {
    case 0: return node_id(ctx, ctx.src_row, "missing src id");
    case 1: return node_id(ctx, ctx.dest_row, "missing dest id");
    case 2: return edge_id(ctx);
    // Each payload form reads at its own scope's row, e.g. a Dest leaf at ctx.dest_row.
    case 3: return std::get<Src>(form).reader.value(ctx.src_row);
    case 4: return std::get<Dest>(form).reader.value(ctx.dest_row);
    case 5: return std::get<Edge>(form).reader.value(ctx.edge_row);
    case 6: {
      const StateValue* slot = state_slot(ctx, std::get<State>(form).index);
      if (slot == nullptr) return slot_out_of_range();
      return slot->to_value();
    }
    default: return Value();
  }
}

Result<FastCompare> BoundColumn::eval_scalar_literal(const EvalContext& ctx, CompareOp op, const Value& literal,
                                                     bool reversed) const {
  switch (form.index()) {
    case 3: return std::get<Src>(form).reader.eval_scalar_literal(ctx.src_row, op, literal, reversed);
    case 4: return std::get<Dest>(form).reader.eval_scalar_literal(ctx.dest_row, op, literal, reversed);
    case 5: return std::get<Edge>(form).reader.eval_scalar_literal(ctx.edge_row, op, literal, reversed);
    default: return FastCompare::Declined;
  }
}

std::string debug_string(const BoundColumn& column) {
  using B = BoundColumn;
  return std::visit(
      [](const auto& form) -> std::string {
        using F = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<F, B::SrcId>) return "SrcId";
        if constexpr (std::is_same_v<F, B::DestId>) return "DestId";
        if constexpr (std::is_same_v<F, B::EdgeId>) return "EdgeId";
        if constexpr (std::is_same_v<F, B::Src>) return "Src(" + quoted(form.name) + ")";
        if constexpr (std::is_same_v<F, B::Dest>) return "Dest(" + quoted(form.name) + ")";
        if constexpr (std::is_same_v<F, B::Edge>) return "Edge(" + quoted(form.name) + ")";
        if constexpr (std::is_same_v<F, B::State>) return "State(" + std::to_string(form.index) + ")";
        if constexpr (std::is_same_v<F, B::MissingState>) return "MissingState";
      },
      column.form);
}

}  // namespace quorvin::dsl
