// List operators that reduce the items to one scalar.
#include <string>

#include "dsl/ops/list_eval_detail.h"

namespace quorvin::dsl::list_detail {

Value contains(Items items, const Value& item, bool nulls_equal) {
  if (item.is_null()) {
    if (!nulls_equal) return Value::null();
    for (const Value& v : items) {
      if (v.is_null()) return Value::boolean(true);
    }
    return Value::boolean(false);
  }
  for (const Value& v : items) {
    if (item.eq_value(v)) return Value::boolean(true);
  }
  return Value::boolean(false);
}

Value count_matches(Items items, const Value& item) {
  uint64_t count = 0;
  for (const Value& v : items) count += v.eq_value(item) ? 1 : 0;
  return Value::u64(count);
}

// Integers are summed exactly until the first float; from there on every item is added
// as a double, and the exact prefix joins that double sum once at the end.
Result<Value> sum(Items items) {
  Int128 exact = 0;
  double floating = 0.0;
  bool seen_float = false;
  for (const Value& v : items) {
    if (v.is_null()) continue;
    if (!v.is_numeric()) return make_error("list sum expected numbers");
    seen_float = seen_float || v.is_f64();
    if (seen_float) {
      floating += v.numeric_as_f64();
    } else {
      exact += v.is_i64() ? Int128{v.i64_value()} : Int128{v.u64_value()};
    }
  }
  if (seen_float) return Value::f64(floating + static_cast<double>(exact));
  return integer_value(exact);
}

Result<Value> mean(Items items) {
  double total = 0.0;
  uint64_t count = 0;
  for (const Value& v : items) {
    if (v.is_null()) continue;
    if (!v.is_numeric()) return make_error("list mean expected numbers");
    total += v.numeric_as_f64();
    ++count;
  }
  if (count == 0) return Value::null();
  return Value::f64(total / static_cast<double>(count));
}

// One scan for all four: a later item replaces the candidate only when strictly better,
// so ties keep the earlier one, and an item that does not order against the candidate is
// passed over.
Value min_max(Items items, bool want_max, bool want_position) {
  const Value* best = nullptr;
  size_t best_at = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Value& v = items[i];
    if (v.is_null()) continue;
    if (best != nullptr) {
      const auto order = try_order(v, *best);
      if (!order || (want_max ? *order <= 0 : *order >= 0)) continue;
    }
    best = &v;
    best_at = i;
  }
  if (best == nullptr) return Value::null();
  return want_position ? Value::u64(best_at) : *best;
}

Result<Value> all(Items items, bool ignore_nulls) {
  bool saw_null = false;
  for (const Value& v : items) {
    if (v.is_null()) {
      saw_null = saw_null || !ignore_nulls;
    } else if (!v.is_bool()) {
      return make_error("list all expected booleans, got {}", v);
    } else if (!v.bool_value()) {
      return Value::boolean(false);
    }
  }
  return saw_null ? Value::null() : Value::boolean(true);
}

Result<Value> any(Items items, bool ignore_nulls) {
  bool saw_null = false;
  for (const Value& v : items) {
    if (v.is_null()) {
      saw_null = saw_null || !ignore_nulls;
    } else if (!v.is_bool()) {
      return make_error("list any expected booleans, got {}", v);
    } else if (v.bool_value()) {
      return Value::boolean(true);
    }
  }
  return saw_null ? Value::null() : Value::boolean(false);
}

// A Null item that is not ignored decides the result at once: nothing after it can turn
// a Null result into text.
Result<Value> join(Items items, const Value& separator, bool ignore_nulls) {
  if (separator.is_null()) return Value::null();
  if (!separator.is_str()) return make_error("list join separator must be a string, got {}", separator);
  std::string out;
  bool first = true;
  for (const Value& v : items) {
    if (v.is_null()) {
      if (ignore_nulls) continue;
      return Value::null();
    }
    if (!v.is_str()) return make_error("list join expected strings, got {}", v);
    if (!first) out += separator.str_value();
    out += v.str_value();
    first = false;
  }
  return Value::str(out);
}

}  // namespace quorvin::dsl::list_detail
