/*
 * Builds the heap-holding Values and implements copy, move and destroy over the tagged union, plus
 * truthiness, list views, ordering and equality. Every copy and move writes into a Null value, and
 * move_from leaves its source Null, so the union never holds two live members. Ordering is defined
 * only for Bool, numeric and Str pairs. eq_value never fails, and it compares lists by position
 * and structs by field name.
 */
#include "value/value.h"

#include <cmath>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "value/compare_op.h"

namespace quorvin {

Value Value::str(std::string_view text) { return str(SharedString(text)); }

Value Value::str(SharedString text) noexcept {
  Value v;
  v.kind_ = Kind::Str;
  new (&v.str_) SharedString(std::move(text));
  return v;
}

Value Value::list(ValueList items) noexcept {
  Value v;
  v.kind_ = Kind::List;
  new (&v.list_) ValueList(std::move(items));
  return v;
}

Value Value::struct_(StructFields fields) noexcept {
  Value v;
  v.kind_ = Kind::Struct;
  new (&v.fields_) StructFields(std::move(fields));
  return v;
}

Value::Value(const Value& other) : kind_(Kind::Null), u64_(0) { copy_from(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying into a temporary first means a copy that throws leaves this value as it was, since
    // lists and structs allocate.
    Value copy(other);
    destroy();
    move_from(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  // Without this check, destroy() would empty this value before move_from read it, leaving it
  // Null.
  if (this != &other) {
    destroy();
    move_from(other);
  }
  return *this;
}

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::Str: str_.~SharedString(); break;
    case Kind::List: list_.~ValueList(); break;
    case Kind::Struct: fields_.~StructFields(); break;
    default: break;
  }
  kind_ = Kind::Null;
  // Zeroing u64_ clears all eight payload bytes, so a later scalar copy through u64_ carries no
  // stale bits, such as the upper bytes under a Bool.
  u64_ = 0;
}

// Only called on a Null value.
void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::Str: new (&str_) SharedString(other.str_); break;
    case Kind::List: new (&list_) ValueList(other.list_); break;
    case Kind::Struct: new (&fields_) StructFields(other.fields_); break;
    // u64_ overlaps every scalar member, so one 8-byte copy carries Bool, I64, U64 or F64 alike;
    // for Null it copies the zero that construction or destroy() left.
    default: u64_ = other.u64_; break;
  }
  kind_ = other.kind_;
}

// Only called on a Null value; leaves `other` Null.
void Value::move_from(Value& other) noexcept {
  switch (other.kind_) {
    case Kind::Str: new (&str_) SharedString(std::move(other.str_)); break;
    case Kind::List: new (&list_) ValueList(std::move(other.list_)); break;
    case Kind::Struct: new (&fields_) StructFields(std::move(other.fields_)); break;
    default: u64_ = other.u64_; break;
  }
  kind_ = other.kind_;
  // destroy() runs the moved-from member's destructor and marks the source Null, as the header
  // promises for moved-from values.
  other.destroy();
}

ValueList Value::take_items() && {
  ValueList out = std::move(list_);
  destroy();
  return out;
}

StructFields Value::take_fields() && {
  StructFields out = std::move(fields_);
  destroy();
  return out;
}

Result<bool> Value::truthy() const {
  if (kind_ == Kind::Bool) return bool_;
  // Null reads as false, so a condition over a missing value is false rather than an error; I64(1)
  // or Str("true") still fail.
  if (kind_ == Kind::Null) return false;
  return make_error("expected boolean expression, got {}", *this);
}

Result<std::optional<std::span<const Value>>> Value::as_list() const {
  if (kind_ == Kind::List) return std::optional<std::span<const Value>>(std::span<const Value>(list_));
  if (kind_ == Kind::Null) return std::optional<std::span<const Value>>();
  return make_error("expected list, got {}", *this);
}

namespace {

std::weak_ordering order_of(auto a, auto b) {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

bool strings_equal(const SharedString& a, const SharedString& b) {
  return a.same_buffer(b) || a.view() == b.view();
}

bool lists_equal(const ValueList& a, const ValueList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].eq_value(b[i])) return false;
  }
  return true;
}

const Value* first_field_named(const StructFields& fields, std::string_view name) {
  for (const StructField& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

// Wide structs are matched through an index over the right side, so the cost stays
// linear instead of quadratic in the field count.
constexpr size_t kIndexedStructFields = 8;

// Builds a map over b once and probes it for each field of a; with the sizes already equal, two
// 10-field structs cost about 20 hash operations instead of up to 100 name comparisons.
bool structs_equal_indexed(const StructFields& a, const StructFields& b) {
  std::unordered_map<std::string_view, const Value*> index;
  index.reserve(b.size());
  for (const StructField& f : b) index.emplace(f.name, &f.value);  // keeps the first of a name
  for (const StructField& f : a) {
    auto it = index.find(f.name);
    if (it == index.end() || !f.value.eq_value(*it->second)) return false;
  }
  return true;
}

bool structs_equal(const StructFields& a, const StructFields& b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= kIndexedStructFields) return structs_equal_indexed(a, b);
  // With the sizes equal, finding each field of a in b with an equal value counts as equality, so
  // field order does not matter: [(a,1),(b,2)] equals [(b,2),(a,1)].
  for (const StructField& f : a) {
    const Value* other = first_field_named(b, f.name);
    if (other == nullptr || !f.value.eq_value(*other)) return false;
  }
  return true;
}

}  // namespace

Result<std::weak_ordering> Value::compare(const Value& other) const {
  if (kind_ == Kind::Bool && other.kind_ == Kind::Bool) return order_of(bool_, other.bool_);
  if (is_numeric() && other.is_numeric()) {
    // Numbers of any kind meet as doubles; when order_numbers yields nothing, as the header says
    // happens for NaN, the result becomes cannot_compare.
    const std::optional<std::weak_ordering> order = order_numbers(numeric_as_f64(), other.numeric_as_f64());
    if (!order) return cannot_compare();
    return *order;
  }
  if (kind_ == Kind::Str && other.kind_ == Kind::Str) return order_of(str_.view(), other.str_.view());
  return cannot_compare();
}

bool Value::eq_value(const Value& other) const {
  // The numeric check runs before the kind check, so I64(3), U64(3) and F64(3.0) are all equal,
  // and NaN equals nothing, itself included, because double == is false for it.
  if (is_numeric() && other.is_numeric()) return numeric_as_f64() == other.numeric_as_f64();
  // Past that point different kinds never match: Null does not equal Bool(false), and Str("1")
  // does not equal I64(1).
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == other.bool_;
    case Kind::Str: return strings_equal(str_, other.str_);
    case Kind::List: return lists_equal(list_, other.list_);
    case Kind::Struct: return structs_equal(fields_, other.fields_);
    default: return false;
  }
}

}  // namespace quorvin
