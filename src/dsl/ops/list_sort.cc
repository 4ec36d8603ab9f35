// List operators that order items: the stable sort and the selection-based median.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "dsl/ops/list_eval_detail.h"

namespace quorvin::dsl::list_detail {

namespace {

template <class T>
std::weak_ordering order_of(const T& a, const T& b) noexcept {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Pointers to the non-null items, in input order.
std::vector<const Value*> present_items(Items items) {
  std::vector<const Value*> out;
  out.reserve(items.size());
  for (const Value& v : items) {
    if (!v.is_null()) out.push_back(&v);
  }
  return out;
}

// Orders equal items by their position in the list (the pointers point into one span),
// which makes any selection pick the item a stable sort would put there.
bool stable_less(const Value* a, const Value* b) noexcept {
  const std::weak_ordering order = order_comparable(*a, *b);
  return order < 0 || (order == 0 && std::less<const Value*>()(a, b));
}

}  // namespace

std::optional<std::weak_ordering> try_order(const Value& a, const Value& b) noexcept {
  if (a.is_bool() && b.is_bool()) return order_of(a.bool_value(), b.bool_value());
  if (a.is_numeric() && b.is_numeric()) {
    const double x = a.numeric_as_f64();
    const double y = b.numeric_as_f64();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return order_of(x, y);
  }
  if (a.is_str() && b.is_str()) return order_of(a.str_value(), b.str_value());
  return std::nullopt;
}

Status check_comparable(Items items) {
  const Value* first = nullptr;
  for (const Value& v : items) {
    if (v.is_null()) continue;
    if (first == nullptr) first = &v;
    if (!try_order(v, *first)) return make_error("cannot compare values");
  }
  return {};
}

std::weak_ordering order_comparable(const Value& a, const Value& b) noexcept {
  if (a.is_str()) return order_of(a.str_value(), b.str_value());
  if (a.is_bool()) return order_of(a.bool_value(), b.bool_value());
  return order_of(a.numeric_as_f64(), b.numeric_as_f64());
}

// Nulls form one block before or after the rest whatever the direction; the rest are
// sorted stably, so equal items keep their input order in both directions.
Result<Value> sort(Items items, bool descending, bool nulls_last) {
  QV_RETURN_IF_ERROR(check_comparable(items));
  std::vector<const Value*> present = present_items(items);
  std::stable_sort(present.begin(), present.end(), [descending](const Value* a, const Value* b) {
    const std::weak_ordering order = order_comparable(*a, *b);
    return descending ? order > 0 : order < 0;
  });
  const size_t nulls = items.size() - present.size();
  ValueList out;
  out.reserve(items.size());
  if (!nulls_last) out.resize(nulls);
  for (const Value* v : present) out.push_back(*v);
  if (nulls_last) out.resize(items.size());
  return Value::list(std::move(out));
}

// Selection instead of a full sort: partitioning around the middle position is linear
// on average.
Result<Value> median(Items items) {
  std::vector<const Value*> present = present_items(items);
  if (present.empty()) return Value::null();
  QV_RETURN_IF_ERROR(check_comparable(items));
  const size_t mid = present.size() / 2;
  const auto upper = present.begin() + static_cast<std::ptrdiff_t>(mid);
  std::nth_element(present.begin(), upper, present.end(), stable_less);
  if (present.size() % 2 == 1) return **upper;
  const Value* low = *std::max_element(present.begin(), upper, stable_less);
  const Value* high = *upper;
  if (!low->is_numeric() || !high->is_numeric()) return make_error("list median expected numbers");
  return Value::f64((low->numeric_as_f64() + high->numeric_as_f64()) * 0.5);
}

}  // namespace quorvin::dsl::list_detail
