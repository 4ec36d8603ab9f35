#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "dsl/bound_column.h"
#include "dsl/bound_expr.h"
#include "value/int128.h"
#include "value/state_value.h"
#include "value/value.h"

namespace quorvin {
class Repo;
}

namespace quorvin::dsl::compiled {

// One value while a compiled kernel runs: the kind and 64 bits, the way a state slot
// holds it, plus the bytes of a string (borrowed from a payload cell, a literal or the
// graph's id storage, all of which outlive the search). Trivial to copy, never boxed.
// Offers the accessors the scalar operator rules (dsl/ops/scalar_kernels.h) read.
struct Reg {
  uint64_t bits;       // Bool 0 or 1, I64 two's complement, U64, F64 pattern, Str length
  const char* text;    // Str only
  Value::Kind k;

  Value::Kind kind() const noexcept { return k; }
  bool is_null() const noexcept { return k == Value::Kind::Null; }
  bool is_bool() const noexcept { return k == Value::Kind::Bool; }
  bool is_integer() const noexcept { return k == Value::Kind::I64 || k == Value::Kind::U64; }
  bool is_numeric() const noexcept { return k == Value::Kind::I64 || k == Value::Kind::U64 || k == Value::Kind::F64; }
  bool bool_value() const noexcept { return bits != 0; }
  int64_t i64_value() const noexcept { return static_cast<int64_t>(bits); }
  uint64_t u64_value() const noexcept { return bits; }
  double f64_value() const noexcept { return std::bit_cast<double>(bits); }
  std::string_view str_value() const noexcept { return std::string_view(text, static_cast<size_t>(bits)); }
  double numeric_as_f64() const noexcept {
    if (k == Value::Kind::I64) return static_cast<double>(i64_value());
    if (k == Value::Kind::U64) return static_cast<double>(bits);
    return f64_value();
  }

  void set(Value::Kind kind, uint64_t value) noexcept {
    k = kind;
    bits = value;
  }
  // The value as the interpreter would show it (messages only).
  Value to_value() const;
};

// Registers never hold lists or structs; the scalar rules still name this for them.
inline bool compound_equal(const Reg&, const Reg&) noexcept { return false; }

// What a run did with one candidate edge.
enum class Outcome : uint8_t { kReject, kContinue, kStop, kFailed };

struct Instr;
struct Frame;
using Handler = Outcome (*)(const Instr&, Frame&);

// Everything a run reads and writes besides the instructions.
struct Frame {
  Reg* r;
  const uint64_t* old_bits;
  const Value::Kind* old_kinds;
  uint64_t* new_bits;
  Value::Kind* new_kinds;
  uint32_t rows[3];  // source, destination, edge
  const Repo* graph;
  const Instr* code;
  // The error of a failed run, owned by whoever receives kFailed; nothing otherwise, so
  // a run that does not fail never builds or destroys an error holder.
  Error* failure;
};

// One instruction: a handler chosen at compile time for the operation and the places of
// its operands (a register or the constant carried here), and what it needs. A handler
// ends by calling the next instruction's handler as its last act (a jump, not a nested
// call, once compiled), so a run is a chain of direct handler-to-handler jumps; the
// handler that decides the edge returns the outcome back along it. Programs only jump
// forward, so a chain is never longer than the program.
struct Instr {
  Handler fn = nullptr;
  uint32_t target = 0;  // jump target
  uint32_t dst = 0;
  uint32_t a = 0;
  uint32_t b = 0;       // second register, or a row (0 source, 1 destination, 2 edge), or a slot
  RawCells cells;       // column reads
  Reg k{};              // a constant operand
  double kd = 0;        // the constant as a double, when it is a number
  // An integer test fused after arithmetic: `lo <= result <= lo + span`, negated where
  // `negate`, its Bool into register `target`.
  Int128 lo = 0;
  UInt128 span = 0;
  bool negate = false;
};

// A kernel's visit, next-state and stop expressions lowered into one straight-line
// program over registers, with jumps for And, Or and Ternary: the whole kernel shares
// one table of values computed so far, so a subexpression that the three expressions
// repeat (the new cost of a budget kernel, say) is computed once per edge wherever its
// first evaluation dominates the later uses. Only kernels whose every node, column and
// state slot is a scalar of known shape compile; `compile` says why when one does not.
//
// The program reads and writes state slots as 64 bits plus a kind per slot, never as
// Values: a state slot may hold Null, Bool, I64, U64 or F64, which type inference over
// the initial state and the next-state expressions guarantees before anything runs.
// Every operator keeps the interpreter's rules exactly: the scalar rules are the ones of
// dsl/ops/scalar_kernels.h, applied to registers; the integer kind follows the sign of
// the 128-bit result as there, so a register keeps its kind beside its bits. Where type
// inference pins an operator's operand kinds down (integers that are never null, a
// string against a string literal), the operator gets a handler without the tests for
// the kinds that cannot occur; fixed-width payload cells load only where a register
// needs them, so such a handler may read its cell in place, and an integer Plus or
// Minus with a cell followed by a comparison of its result with a small constant runs
// as one instruction.
class CompiledProgram {
 public:
  struct Source {
    const BoundTree* visit;
    std::vector<std::pair<size_t, const BoundTree*>> next_state;
    const BoundTree* stop;
    const StateSlots* initial;
  };

  // The program, or the reason the kernel stays with the interpreter.
  static Result<CompiledProgram> compile(const Repo& graph, const Source& source);

  // The frame of runs over the edges out of `source`, all from the same state into the
  // same new state: a run then writes only the destination and the edge.
  Frame frame(Reg* regs, const uint64_t* old_bits, const Value::Kind* old_kinds, uint64_t* new_bits,
              Value::Kind* new_kinds, uint32_t source) const {
    return Frame{regs, old_bits, old_kinds, new_bits, new_kinds, {source, 0, 0}, graph_, code_.data(), nullptr};
  }
  // Visit against `old_*`, next-state into `new_*` (which the caller filled with a copy
  // of the old slots), stop against the new slots, for the edge to `target`. On kFailed
  // `failure` points to the first error in evaluation order, as the interpreter would
  // have reported it, which the caller then owns; it is left alone otherwise. Inline, so
  // that a search's edge loop runs the handler chain in place.
  [[gnu::always_inline]] Outcome run(Frame& f, uint32_t target, uint32_t edge, Error*& failure) const {
    f.rows[1] = target;
    f.rows[2] = edge;
    const Outcome outcome = f.code->fn(*f.code, f);
    if (outcome == Outcome::kFailed) [[unlikely]] failure = std::exchange(f.failure, nullptr);
    return outcome;
  }

  size_t slot_count() const noexcept { return slot_count_; }
  size_t instruction_count() const noexcept { return code_.size(); }
  size_t register_count() const noexcept { return registers_; }
  // e.g. "compiled: 8 instructions, 4 registers, 1 state slot"
  std::string describe() const;

  // More registers than this and the kernel stays with the interpreter.
  static constexpr size_t kMaxRegisters = 96;
  // More state keys than this and the kernel stays with the interpreter.
  static constexpr size_t kMaxSlots = 8;

 private:
  friend class Lowering;

  const Repo* graph_ = nullptr;
  std::vector<Instr> code_;
  size_t registers_ = 0;
  size_t slot_count_ = 0;
};

}  // namespace quorvin::dsl::compiled
