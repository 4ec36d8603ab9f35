#pragma once

// Shared by the list operator files only: one function per operator over the items of an
// already checked list operand, plus the small helpers they share.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "dsl/ops/list_op.h"
#include "value/value.h"

namespace quorvin::dsl::list_detail {

using Items = std::span<const Value>;
using Int128 = __int128;

// I64 or U64 widened without loss; anything else (Null included) is "expected integer".
Result<Int128> integer_arg(const Value& v);
// An exact integer result as the language's integer arithmetic types it: zero or positive
// is U64, negative is I64, and either keeps the low 64 bits.
Value integer_value(Int128 v) noexcept;

// The order `Value::compare` gives, or nothing where it would fail. Scans that skip
// incomparable items use this so that skipping costs no error message.
std::optional<std::weak_ordering> try_order(const Value& a, const Value& b) noexcept;
// Fails with "cannot compare values" unless every non-null item orders against the first
// non-null one. Items that pass all share one family (numbers without NaN, strings or
// booleans), so any two of them order.
Status check_comparable(Items items);
// The order of two items that passed `check_comparable`.
std::weak_ordering order_comparable(const Value& a, const Value& b) noexcept;

// Reshaping.
Value length(Items items);
Value reverse(Items items);
Value drop_nulls(Items items);
Result<Value> slice(Items items, const Value& offset, const Value& length);
Result<Value> get(Items items, const Value& index, bool null_on_oob);
Result<Value> shift(Items items, const Value& amount);
Result<Value> gather_every(Items items, const Value& step, const Value& offset);
Value explode(Items items, bool empty_as_null, bool keep_nulls);
Value to_struct(Items items, const std::vector<std::string>& names);

// Lookups and aggregations.
Value contains(Items items, const Value& item, bool nulls_equal);
Value count_matches(Items items, const Value& item);
Result<Value> sum(Items items);
Result<Value> mean(Items items);
Value min_max(Items items, bool want_max, bool want_position);
Result<Value> all(Items items, bool ignore_nulls);
Result<Value> any(Items items, bool ignore_nulls);
Result<Value> join(Items items, const Value& separator, bool ignore_nulls);

// Ordering.
Result<Value> sort(Items items, bool descending, bool nulls_last);
Result<Value> median(Items items);

// Uniqueness and sets.
Value unique(Items items);
Value n_unique(Items items);
Result<Value> set_operation(Items a, const Value& b, SetOperationKind kind);

}  // namespace quorvin::dsl::list_detail
