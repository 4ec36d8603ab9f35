// List operators that select, move or regroup items without looking at their values.
#include <algorithm>

#include "dsl/ops/list_eval_detail.h"

namespace quorvin::dsl::list_detail {

namespace {

// Copies items[begin, end). Callers must keep begin <= end <= items.size().
Value copy_range(Items items, size_t begin, size_t end) {
  return Value::list(ValueList(items.begin() + static_cast<std::ptrdiff_t>(begin),
                               items.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace

// Bool, F64, Str and Null all fail with the same message, which does not include the value.
Result<Int128> integer_arg(const Value& v) {
  if (v.is_i64()) return Int128{v.i64_value()};
  if (v.is_u64()) return Int128{v.u64_value()};
  return make_error("expected integer");
}

// E.g. 5 gives U64 5 and -3 gives I64 -3. A result beyond 64 bits, such as 2^64 + 1, keeps only
// its low word and becomes U64 1.
Value integer_value(Int128 v) noexcept {
  const auto low = static_cast<uint64_t>(v);
  return v < 0 ? Value::i64(static_cast<int64_t>(low)) : Value::u64(low);
}

Value length(Items items) { return Value::u64(items.size()); }

Value reverse(Items items) { return Value::list(ValueList(items.rbegin(), items.rend())); }

Value drop_nulls(Items items) {
  ValueList out;
  // Reserved for the case where no item is Null.
  out.reserve(items.size());
  for (const Value& item : items) {
    if (!item.is_null()) out.push_back(item);
  }
  return Value::list(std::move(out));
}

// 128-bit arithmetic keeps every sum of a 64-bit argument and the length exact, so the
// clamping below needs no overflow checks.
Result<Value> slice(Items items, const Value& offset, const Value& length) {
  QV_ASSIGN_OR_RETURN(const Int128 off, integer_arg(offset));
  QV_ASSIGN_OR_RETURN(const Int128 len, integer_arg(length));
  const Int128 n = static_cast<Int128>(items.size());
  // E.g. with n = 5: off = -2 starts at 3, off = -9 clamps to 0, and off = 7 clamps to 5. A
  // negative len takes nothing, and end never passes n, so start <= end <= n holds for copy_range.
  const Int128 start = off < 0 ? std::max<Int128>(0, n + off) : std::min(off, n);
  const Int128 end = std::min(n, start + std::max<Int128>(0, len));
  return copy_range(items, static_cast<size_t>(start), static_cast<size_t>(end));
}

Result<Value> get(Items items, const Value& index, bool null_on_oob) {
  QV_ASSIGN_OR_RETURN(Int128 at, integer_arg(index));
  const Int128 n = static_cast<Int128>(items.size());
  // A negative index counts from the end. E.g. -1 on length 4 becomes 3, while -5 stays negative
  // and is out of bounds.
  if (at < 0) at += n;
  if (at >= 0 && at < n) return items[static_cast<size_t>(at)];
  if (null_on_oob) return Value::null();
  // An adjusted negative index stays within int64 and a non-negative one came in as an
  // int64 or a uint64, so one of the two prints it exactly.
  if (at < 0) return make_error("list index {} is out of bounds for length {}", static_cast<int64_t>(at), items.size());
  return make_error("list index {} is out of bounds for length {}", static_cast<uint64_t>(at), items.size());
}

Result<Value> shift(Items items, const Value& amount) {
  QV_ASSIGN_OR_RETURN(const Int128 by, integer_arg(amount));
  const Int128 n = static_cast<Int128>(items.size());
  // Slots that the loop below does not fill stay default Values, which are Null.
  ValueList out(items.size());
  // Target positions i + by for i in [0, n) that land inside [0, n).
  const Int128 first = std::max<Int128>(0, by);
  // E.g. n = 4, by = 1: targets 1..3 take items 0..2 and out[0] stays Null. With by = -1, targets
  // 0..2 take items 1..3. When the size of by is at least n, first >= last and every slot stays
  // Null.
  const Int128 last = std::min(n, n + by);
  for (Int128 to = first; to < last; ++to) out[static_cast<size_t>(to)] = items[static_cast<size_t>(to - by)];
  return Value::list(std::move(out));
}

Result<Value> gather_every(Items items, const Value& step, const Value& offset) {
  QV_ASSIGN_OR_RETURN(const Int128 every, integer_arg(step));
  QV_ASSIGN_OR_RETURN(const Int128 from, integer_arg(offset));
  // Checked after both arguments are read, so a non-integer offset is reported before a
  // non-positive step.
  if (every <= 0) return make_error("gather_every step must be positive");
  const Int128 n = static_cast<Int128>(items.size());
  ValueList out;
  // A negative offset starts at 0. E.g. step 2 and offset 1 on 5 items take positions 1 and 3. An
  // offset past the end gives an empty list.
  for (Int128 at = std::max<Int128>(0, from); at < n; at += every) out.push_back(items[static_cast<size_t>(at)]);
  return Value::list(std::move(out));
}

Value explode(Items items, bool empty_as_null, bool keep_nulls) {
  // An empty list explodes to a single Null when empty_as_null is set, and otherwise to nothing.
  if (items.empty()) return Value::list(empty_as_null ? ValueList(1) : ValueList());
  ValueList out;
  out.reserve(items.size());
  for (const Value& item : items) {
    if (item.is_null()) {
      if (keep_nulls) out.emplace_back();
    } else if (!item.is_list()) {
      out.push_back(item);
    } else if (item.items().empty()) {
      if (empty_as_null) out.emplace_back();
    } else {
      out.insert(out.end(), item.items().begin(), item.items().end());
    }
  }
  return Value::list(std::move(out));
}

Value to_struct(Items items, const std::vector<std::string>& names) {
  StructFields fields;
  fields.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Names beyond the item count get Null fields, and items beyond the name count are dropped.
    // E.g. names a, b, c over [1, 2] give {a: 1, b: 2, c: null}.
    fields.push_back({names[i], i < items.size() ? items[i] : Value::null()});
  }
  return Value::struct_(std::move(fields));
}

}  // namespace quorvin::dsl::list_detail
