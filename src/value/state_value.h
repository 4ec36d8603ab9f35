#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "value/shared_string.h"
#include "value/small_vector.h"
#include "value/value.h"

namespace quorvin {

// One slot of an expression-kernel state. Scalars and strings sit in the slot; lists and
// structs sit in an immutable cell shared by every slot that copied it, so handing a
// parent's state to each child path copies scalars and bumps reference counts only.
// Counts are atomic because worker threads copy states of one parent concurrently.
class StateValue {
 public:
  StateValue() noexcept : kind_(Value::Kind::Null), u64_(0) {}
  // A List or Struct moves into a newly allocated shared cell; anything else is inline.
  explicit StateValue(Value value);

  // Every state copy and every arena move goes through these, so the scalar cases stay
  // inline; strings and shared cells take the out-of-line path.
  StateValue(const StateValue& other) noexcept : kind_(Value::Kind::Null), u64_(0) { copy_from(other); }
  StateValue(StateValue&& other) noexcept : kind_(Value::Kind::Null), u64_(0) { move_from(other); }
  StateValue& operator=(const StateValue& other) noexcept {
    if (this != &other) {
      StateValue copy(other);
      destroy();
      move_from(copy);
    }
    return *this;
  }
  StateValue& operator=(StateValue&& other) noexcept {
    if (this != &other) {
      destroy();
      move_from(other);
    }
    return *this;
  }
  ~StateValue() { destroy(); }

  Value::Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Value::Kind::Null; }
  // List or Struct: held in a shared cell.
  bool is_shared() const noexcept { return kind_ == Value::Kind::List || kind_ == Value::Kind::Struct; }

  // An owned Value: the inline value, or a copy of the shared cell's value.
  Value to_value() const;

  // Unchecked access, after testing kind().
  bool bool_value() const noexcept { return bool_; }
  int64_t i64_value() const noexcept { return i64_; }
  uint64_t u64_value() const noexcept { return u64_; }
  double f64_value() const noexcept { return f64_; }
  const SharedString& str_buffer() const noexcept { return str_; }
  // The shared List or Struct, borrowed for as long as this slot lives; is_shared() only.
  const Value& shared_value() const noexcept { return cell_->value; }

  // True when both slots hold the same shared cell.
  bool same_cell(const StateValue& other) const noexcept {
    return is_shared() && other.is_shared() && cell_ == other.cell_;
  }
  // Slots referring to this slot's shared cell; 0 for inline values. For tests.
  uint64_t cell_use_count() const noexcept {
    return is_shared() ? cell_->refs.load(std::memory_order_relaxed) : 0;
  }

 private:
  struct Cell {
    std::atomic<uint64_t> refs;
    const Value value;
  };

  bool holds_reference() const noexcept { return kind_ >= Value::Kind::Str; }
  void destroy() noexcept {
    if (holds_reference()) release_reference();
    kind_ = Value::Kind::Null;
    u64_ = 0;
  }
  // Only called on a Null slot.
  void copy_from(const StateValue& other) noexcept {
    if (other.holds_reference()) {
      copy_reference(other);
    } else {
      u64_ = other.u64_;
    }
    kind_ = other.kind_;
  }
  // Only called on a Null slot; leaves `other` Null without touching any count.
  void move_from(StateValue& other) noexcept {
    if (other.kind_ == Value::Kind::Str) {
      new (&str_) SharedString(std::move(other.str_));
      other.str_.~SharedString();
    } else if (other.is_shared()) {
      cell_ = other.cell_;
    } else {
      u64_ = other.u64_;
    }
    kind_ = other.kind_;
    other.kind_ = Value::Kind::Null;
    other.u64_ = 0;
  }
  void release_reference() noexcept;
  void copy_reference(const StateValue& other) noexcept;

  Value::Kind kind_;
  union {
    bool bool_;
    int64_t i64_;
    uint64_t u64_;
    double f64_;
    SharedString str_;
    Cell* cell_;
  };
};

// Inline capacity of a kernel state: states of up to this many keys need no heap block.
inline constexpr size_t kInlineStateSlots = 8;

// A kernel state: slot i holds the value of the kernel's i-th state key.
using StateSlots = SmallVector<StateValue, kInlineStateSlots>;

// The form in which every path state leaves the engine: (field name, value) pairs sorted
// by name.
using StateFields = std::vector<std::pair<std::string, Value>>;

}  // namespace quorvin
