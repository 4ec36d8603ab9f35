/*
 * Lays a bound tree out as a flat array of steps and supplies the step functions those steps
 * dispatch to. The constructor calls add on the root; add and add_scalar_call lower a node's
 * operands first and push the node afterwards, so a parent's left and right always name earlier
 * steps. Each step's function is picked from the node's shape (the row a column is read at, the
 * comparison, whether both sides are numbers), and run_step calls it with the program so that And,
 * Or and binary steps can run their operand steps by index. Steps keep pointers to literals and
 * subtrees inside the bound tree, and any node without a specialised step hands its subtree to the
 * tree walker.
 */
#include "dsl/program.h"

#include <cmath>
#include <compare>
#include <utility>

#include "dsl/eval_steps.h"
#include "dsl/ops/scalar_eval.h"

namespace quorvin::dsl {

namespace {

using eval_detail::Failure;
using Step = Program::Step;
using E = BoundTree;

// The row a payload column is read at.
enum class Row : uint8_t { Src, Dest, Edge };

// Resolved at compile time, so each instantiated step reads one context field with no branch at
// run time.
template <Row R>
uint32_t row_of(const EvalContext& ctx) noexcept {
  if constexpr (R == Row::Src) return ctx.src_row;
  if constexpr (R == Row::Dest) return ctx.dest_row;
  return ctx.edge_row;
}

// The fallback step: the whole subtree, operands included, is evaluated by the tree walker, which
// also sets any failure.
bool walk(const Program&, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  return eval_detail::load(*step.tree, ctx, out, fail);
}

// step.literal points into the bound tree, which must outlive the program, so the value is
// borrowed rather than rebuilt on every run.
bool literal(const Program&, const Step& step, const EvalContext&, Operand& out, Failure&) {
  out.borrow(*step.literal);
  return true;
}

// The cells were captured at preparation time by raw_column; only the row is taken from the
// context on each run.
template <Row R>
bool raw_cell(const Program&, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  return eval_detail::load_raw(step.cells, row_of<R>(ctx), out, fail);
}

bool state_slot(const Program&, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  // Binding checked the index against the state keys, and a state has one slot per key.
  if (step.slot >= ctx.state.size()) return fail.set(internal_error("state slot out of range"));
  out.borrow(ctx.state[step.slot]);
  return true;
}

// A state key that binding found missing reads as null rather than failing.
bool null_value(const Program&, const Step&, const EvalContext&, Operand& out, Failure&) {
  out.set_null();
  return true;
}

// Reads the cell at absolute index `at` by the column's physical type and widens it to double;
// Int64 and UInt64 can lose precision above 2^53, so 2^53 + 1 reads as 2^53. Callers pass only
// columns accepted by is_number_column, and the default branch reads 8-byte floats.
double cell_number(const RawCells& cells, int64_t at) noexcept {
  using eval_detail::fixed_at;
  switch (cells.type) {
    case ColumnType::Int8: return fixed_at<int8_t>(cells, at);
    case ColumnType::Int16: return fixed_at<int16_t>(cells, at);
    case ColumnType::Int32: return fixed_at<int32_t>(cells, at);
    case ColumnType::Int64: return static_cast<double>(fixed_at<int64_t>(cells, at));
    case ColumnType::UInt8: return fixed_at<uint8_t>(cells, at);
    case ColumnType::UInt16: return fixed_at<uint16_t>(cells, at);
    case ColumnType::UInt32: return fixed_at<uint32_t>(cells, at);
    case ColumnType::UInt64: return static_cast<double>(fixed_at<uint64_t>(cells, at));
    case ColumnType::Float32: return fixed_at<float>(cells, at);
    default: return fixed_at<double>(cells, at);
  }
}

// A numeric cell against a numeric literal: both as doubles, a null cell equal to
// nothing and unordered, a NaN failing any ordering; the general rule specialised.
template <Row R, CompareOp Op>
bool number_compare(const Program&, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  const RawCells& cells = step.cells;
  const uint32_t row = row_of<R>(ctx);
  // The row is relative to the column; the offset moves it into the buffer, so offset 10 and row 3
  // read index 13, which is also where validity is tested.
  if (row >= cells.length) return fail.set(internal_error("column row out of range"));
  const int64_t at = cells.offset + row;
  if (bitmap_null(cells.validity, at)) {
    if constexpr (Op == CompareOp::Eq) {
      out.set_bool(false);
    } else if constexpr (Op == CompareOp::NotEq) {
      out.set_bool(true);
    } else {
      out.set_null();
    }
    return true;
  }
  double x = cell_number(cells, at);
  double y = step.number;
  // With reversed the literal was the left operand, so swapping restores the written order: for 5
  // < col with a cell of 7 the test becomes 5 < 7.
  if (step.reversed) std::swap(x, y);
  // A NaN against an ordering fails the evaluation instead of producing false.
  if (numbers_incomparable<Op>(x, y)) return fail.set(cannot_compare());
  out.set_bool(compare_numbers<Op>(x, y));
  return true;
}

// Pairs that are not both numeric, such as a string column or a string literal, compare through
// compare_raw with the literal's own Value and the reversed flag.
template <Row R>
bool cell_compare(const Program&, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  return eval_detail::compare_raw(step.cells, row_of<R>(ctx), step.compare, *step.literal, step.reversed, out, fail);
}

// And stops at false, Or at true: the right side is never evaluated.
template <bool IsAnd>
bool logic(const Program& program, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  Operand side;
  bool left = false;
  // The left side is run and reduced to a bool by condition; a failure in either ends the step
  // with fail set.
  if (!program.run_step(step.left, ctx, side, fail) || !eval_detail::condition(side, left, fail)) return false;
  // A false left decides And and a true left decides Or, so false And x gives false without
  // running x.
  if (IsAnd ? !left : left) {
    out.set_bool(left);
    return true;
  }
  bool right = false;
  // The same operand receives the right side's result; the left value is already held in `left`.
  if (!program.run_step(step.right, ctx, side, fail) || !eval_detail::condition(side, right, fail)) return false;
  // Otherwise the right side alone is the answer: true And r is r, false Or r is r.
  out.set_bool(right);
  return true;
}

// One function per operator, so that only that operator's rule is compiled into it.
template <ScalarOp Op>
bool binary(const Program& program, const Step& step, const EvalContext& ctx, Operand& out, Failure& fail) {
  Operand a;
  Operand b;
  // Both operands run before any rule applies, left first, so a failure on the left skips the
  // right.
  if (!program.run_step(step.left, ctx, a, fail) || !program.run_step(step.right, ctx, b, fail)) return false;
  // Two numbers, the usual case, take the short way through the same rules: doubles
  // for comparisons (a NaN failing any ordering), exact 128-bit integers for arithmetic
  // on integers. Everything else goes through the whole operator.
  if constexpr (Op >= ScalarOp::Eq && Op <= ScalarOp::GtEq) {
    if (a.is_numeric() && b.is_numeric()) {
      // comparison_of maps the ScalarOp to its CompareOp at compile time, so the double comparison
      // is the one number_compare uses.
      constexpr CompareOp kOp = comparison_of(Op);
      const double x = a.numeric_as_f64();
      const double y = b.numeric_as_f64();
      if (numbers_incomparable<kOp>(x, y)) return fail.set(cannot_compare());
      out.set_bool(compare_numbers<kOp>(x, y));
      return true;
    }
  } else if constexpr (Op == ScalarOp::Plus || Op == ScalarOp::Minus || Op == ScalarOp::Multiply) {
    // The widened operands are combined by integer_op; the result is stored as i64 when its kind
    // is I64 and as u64 otherwise.
    if (a.is_integer() && b.is_integer()) {
      const scalar::Scalar r = scalar::Scalar::integer(scalar::integer_op<Op>(scalar::widen(a), scalar::widen(b)));
      if (r.kind == Value::Kind::I64) {
        out.set_i64(r.i);
      } else {
        out.set_u64(r.u);
      }
      return true;
    }
  }
  // Every other operand pair, such as a string with a number or a null, goes through the general
  // operator, whose result or error set_scalar places in out or fail.
  return eval_detail::set_scalar(scalar::binary(Op, a, b), out, fail);
}

// Only these fourteen operators get a specialised binary step; nullptr makes add_scalar_call hand
// any other operator to the walker.
Program::StepFn binary_for(ScalarOp op) {
  switch (op) {
    case ScalarOp::Eq: return &binary<ScalarOp::Eq>;
    case ScalarOp::NotEq: return &binary<ScalarOp::NotEq>;
    case ScalarOp::Lt: return &binary<ScalarOp::Lt>;
    case ScalarOp::LtEq: return &binary<ScalarOp::LtEq>;
    case ScalarOp::Gt: return &binary<ScalarOp::Gt>;
    case ScalarOp::GtEq: return &binary<ScalarOp::GtEq>;
    case ScalarOp::Plus: return &binary<ScalarOp::Plus>;
    case ScalarOp::Minus: return &binary<ScalarOp::Minus>;
    case ScalarOp::Multiply: return &binary<ScalarOp::Multiply>;
    case ScalarOp::Divide: return &binary<ScalarOp::Divide>;
    case ScalarOp::Modulus: return &binary<ScalarOp::Modulus>;
    case ScalarOp::BitAnd: return &binary<ScalarOp::BitAnd>;
    case ScalarOp::BitOr: return &binary<ScalarOp::BitOr>;
    case ScalarOp::BitXor: return &binary<ScalarOp::BitXor>;
    default: return nullptr;
  }
}

// Only comparison operators reach here, since add_scalar_call checked is_comparison, so every op
// not matched earlier is GtEq.
template <Row R>
Program::StepFn number_compare_for(CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return &number_compare<R, CompareOp::Eq>;
    case CompareOp::NotEq: return &number_compare<R, CompareOp::NotEq>;
    case CompareOp::Lt: return &number_compare<R, CompareOp::Lt>;
    case CompareOp::LtEq: return &number_compare<R, CompareOp::LtEq>;
    case CompareOp::Gt: return &number_compare<R, CompareOp::Gt>;
    default: return &number_compare<R, CompareOp::GtEq>;
  }
}

// Turns a run-time Row into the matching instantiation of a per-row step template through
// Pick<R>::fn, for steps whose only template parameter is the row.
template <template <Row> class Pick>
auto for_row(Row row) {
  switch (row) {
    case Row::Src: return Pick<Row::Src>::fn;
    case Row::Dest: return Pick<Row::Dest>::fn;
    default: return Pick<Row::Edge>::fn;
  }
}

template <Row R>
struct PickRaw {
  static constexpr Program::StepFn fn = &raw_cell<R>;
};
template <Row R>
struct PickCellCompare {
  static constexpr Program::StepFn fn = &cell_compare<R>;
};

// The cells of a payload column read in place, and the row they are read at.
const RawCells* raw_column(const BoundColumn& column, Row& row) noexcept {
  const RawCells* cells = nullptr;
  if (const auto* src = std::get_if<BoundColumn::Src>(&column.form)) {
    cells = &src->cells;
    row = Row::Src;
  } else if (const auto* dest = std::get_if<BoundColumn::Dest>(&column.form)) {
    cells = &dest->cells;
    row = Row::Dest;
  } else if (const auto* edge = std::get_if<BoundColumn::Edge>(&column.form)) {
    cells = &edge->cells;
    row = Row::Edge;
  }
  // Any other column form, or cells without a values buffer, gives nullptr so the caller falls
  // back to another step; row then keeps the caller's default.
  return cells != nullptr && cells->values != nullptr ? cells : nullptr;
}

bool is_number_column(ColumnType type) noexcept {
  // Every type other than the boolean and the two string types counts as numeric, and cell_number
  // reads it as such.
  return type != ColumnType::Boolean && type != ColumnType::Utf8 && type != ColumnType::LargeUtf8;
}

// A literal that is neither f64 nor i64 is read as u64; callers pass only values for which
// is_numeric holds.
double literal_number(const Value& v) noexcept {
  if (v.is_f64()) return v.f64_value();
  if (v.is_i64()) return static_cast<double>(v.i64_value());
  return static_cast<double>(v.u64_value());
}

}  // namespace

// Adding the root fills steps_ recursively and leaves root_ at the index of the root's step.
Program::Program(const BoundTree& tree) { root_ = add(tree); }

// The returned index is what a parent stores as its left or right operand.
uint32_t Program::push(Step step) {
  steps_.push_back(step);
  return static_cast<uint32_t>(steps_.size() - 1);
}

uint32_t Program::add(const BoundTree& expr) {
  // Aliases are skipped, so an aliased node becomes the step of the node it names.
  const E& at = eval_detail::skip_aliases(expr);
  Step step;
  if (const auto* lit = at.get_if<E::Literal>()) {
    step.fn = &literal;
    step.literal = &lit->value;
    return push(step);
  }
  if (const auto* column = at.get_if<E::Column>()) {
    // Edge is only a default; raw_column overwrites it whenever it finds cells.
    Row row = Row::Edge;
    if (const RawCells* cells = raw_column(column->column, row)) {
      step.fn = for_row<PickRaw>(row);
      step.cells = *cells;
      return push(step);
    }
    if (const auto* state = std::get_if<BoundColumn::State>(&column->column.form)) {
      step.fn = &state_slot;
      step.slot = state->index;
      return push(step);
    }
    if (std::holds_alternative<BoundColumn::MissingState>(column->column.form)) {
      step.fn = &null_value;
      return push(step);
    }
  }
  if (const auto* call = at.get_if<E::ScalarCall>()) return add_scalar_call(at, *call);
  // Everything else, including payload columns whose cells cannot be read in place, is evaluated
  // by the walker on the alias-free subtree.
  step.fn = &walk;
  step.tree = &at;
  return push(step);
}

uint32_t Program::add_scalar_call(const BoundTree& expr, const BoundTree::ScalarCall& call) {
  Step step;
  step.op = call.op;
  const auto& args = call.args;
  // Only the first two arguments of And or Or are lowered into steps.
  if ((call.op == ScalarOp::And || call.op == ScalarOp::Or) && args.size() >= 2) {
    step.fn = call.op == ScalarOp::And ? &logic<true> : &logic<false>;
    step.left = add(args[0]);
    step.right = add(args[1]);
    return push(step);
  }
  if (is_comparison(call.op) && args.size() >= 2) {
    const E& left = eval_detail::skip_aliases(args[0]);
    const E& right = eval_detail::skip_aliases(args[1]);
    const E::Column* column = left.get_if<E::Column>();
    const E::Literal* lit = right.get_if<E::Literal>();
    // The column may sit on either side: when the left is not a column or the right is not a
    // literal, the pair is tried swapped and marked reversed, so 5 < col yields column col,
    // literal 5, reversed true.
    if (column == nullptr || lit == nullptr) {
      column = right.get_if<E::Column>();
      lit = left.get_if<E::Literal>();
      step.reversed = true;
    }
    if (column != nullptr && lit != nullptr) {
      // A payload column against a literal: read in place when the layout allows,
      // otherwise the walker asks the column's reader.
      Row row = Row::Edge;
      const RawCells* cells = raw_column(column->column, row);
      if (cells == nullptr) {
        step.fn = &walk;
        // The walker gets the whole comparison node, not only the column, so the comparison keeps
        // its general semantics.
        step.tree = &expr;
        return push(step);
      }
      step.cells = *cells;
      step.compare = comparison_of(call.op);
      step.literal = &lit->value;
      // A numeric column against a numeric literal takes the double path with the literal
      // converted once here; any other pairing uses compare_raw.
      if (is_number_column(cells->type) && lit->value.is_numeric()) {
        step.number = literal_number(lit->value);
        switch (row) {
          case Row::Src: step.fn = number_compare_for<Row::Src>(step.compare); break;
          case Row::Dest: step.fn = number_compare_for<Row::Dest>(step.compare); break;
          default: step.fn = number_compare_for<Row::Edge>(step.compare); break;
        }
      } else {
        step.fn = for_row<PickCellCompare>(row);
      }
      return push(step);
    }
    // Neither order matched, so the flag set by the swap is cleared before the general paths
    // below.
    step.reversed = false;
  }
  // A two-argument call with a specialised operator lowers both operands as steps of their own;
  // any other call is walked whole.
  if (args.size() == 2 && binary_for(call.op) != nullptr) {
    step.fn = binary_for(call.op);
    step.left = add(args[0]);
    step.right = add(args[1]);
    return push(step);
  }
  step.fn = &walk;
  step.tree = &expr;
  return push(step);
}

}  // namespace quorvin::dsl
