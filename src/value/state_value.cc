/*
 * Converts a Value into a StateValue slot and back, and holds the reference handling that the
 * header's copy, move and destroy paths call for strings and shared cells. A string stays in the
 * slot as a SharedString. A List or Struct moves into a heap Cell whose count starts at one. Each
 * copy adds one, and the release that drops the count from one to zero deletes the cell.
 */
#include "value/state_value.h"

#include <new>
#include <utility>

namespace quorvin {

StateValue::StateValue(Value value) : kind_(value.kind()), u64_(0) {
  switch (kind_) {
    case Value::Kind::Null: break;
    case Value::Kind::Bool: bool_ = value.bool_value(); break;
    case Value::Kind::I64: i64_ = value.i64_value(); break;
    case Value::Kind::U64: u64_ = value.u64_value(); break;
    case Value::Kind::F64: f64_ = value.f64_value(); break;
    case Value::Kind::Str: new (&str_) SharedString(value.str_buffer()); break;
    case Value::Kind::List:
    case Value::Kind::Struct: cell_ = new Cell{{1}, std::move(value)}; break;
  }
}

Value StateValue::to_value() const {
  switch (kind_) {
    case Value::Kind::Null: return Value();
    case Value::Kind::Bool: return Value::boolean(bool_);
    case Value::Kind::I64: return Value::i64(i64_);
    case Value::Kind::U64: return Value::u64(u64_);
    case Value::Kind::F64: return Value::f64(f64_);
    case Value::Kind::Str: return Value::str(str_);
    case Value::Kind::List:
    case Value::Kind::Struct: return cell_->value;
  }
  return Value();
}

void StateValue::release_reference() noexcept {
  if (kind_ == Value::Kind::Str) {
    str_.~SharedString();
  } else if (cell_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // acq_rel: whoever frees the cell must see every other holder's reads done.
    delete cell_;
  }
}

void StateValue::copy_reference(const StateValue& other) noexcept {
  if (other.kind_ == Value::Kind::Str) {
    new (&str_) SharedString(other.str_);
  } else {
    cell_ = other.cell_;
    // Relaxed ordering is enough here, because the source slot already holds a reference, so the
    // cell cannot be freed while the count is raised.
    cell_->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace quorvin
