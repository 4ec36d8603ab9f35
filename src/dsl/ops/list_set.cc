// Uniqueness and set operations. Lists whose items all have a ScalarKey go through hash
// lookups; one NaN, list or struct item sends the whole operation to pairwise
// `eq_value` scans, which agree with the keys wherever keys exist.
#include <bit>
#include <optional>
#include <utility>
#include <vector>

#include "dsl/ops/list_eval_detail.h"
#include "dsl/ops/scalar_key.h"

namespace quorvin::dsl::list_detail {

namespace {

using Keys = std::vector<ScalarKey>;
using Picked = std::vector<const Value*>;

// The keys of all items, or nothing as soon as one item has none.
std::optional<Keys> keys_of(Items items) {
  Keys keys;
  keys.reserve(items.size());
  for (const Value& v : items) {
    std::optional<ScalarKey> key = ScalarKey::of(v);
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

// An open-addressing set of distinct keys (linear probing, at most half full), holding
// positions into a key list owned by the caller.
class KeySet {
 public:
  KeySet(const Keys& keys, size_t expected) : keys_(keys), slots_(std::bit_ceil(2 * expected + 2), kEmpty) {}

  // Adds keys_[at] unless an equal key is in already; true when it was added.
  bool insert(size_t at) {
    size_t slot = find_slot(keys_[at]);
    if (slots_[slot] != kEmpty) return false;
    slots_[slot] = at;
    return true;
  }
  bool contains(const ScalarKey& key) const { return slots_[find_slot(key)] != kEmpty; }

 private:
  static constexpr size_t kEmpty = static_cast<size_t>(-1);

  size_t find_slot(const ScalarKey& key) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = key.hash() & mask;
    while (slots_[slot] != kEmpty && !(keys_[slots_[slot]] == key)) slot = (slot + 1) & mask;
    return slot;
  }

  const Keys& keys_;
  std::vector<size_t> slots_;
};

// The first occurrences of a keyed list with a set over their keys. The set refers to
// the caller's key list, which must outlive it.
struct KeyedUnique {
  Picked items;
  std::vector<size_t> positions;  // of `items` in the list, to find their keys
  KeySet set;

  KeyedUnique(Items list, const Keys& list_keys) : set(list_keys, list.size()) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!set.insert(i)) continue;
      items.push_back(&list[i]);
      positions.push_back(i);
    }
  }
  KeyedUnique(const KeyedUnique&) = delete;
  KeyedUnique& operator=(const KeyedUnique&) = delete;
};

bool contains_equal(const Picked& picked, const Value& v) {
  for (const Value* p : picked) {
    if (p->eq_value(v)) return true;
  }
  return false;
}

Picked unique_by_equality(Items items) {
  Picked kept;
  for (const Value& v : items) {
    if (!contains_equal(kept, v)) kept.push_back(&v);
  }
  return kept;
}

Picked unique_items(Items items) {
  const std::optional<Keys> keys = keys_of(items);
  if (!keys) return unique_by_equality(items);
  KeyedUnique kept(items, *keys);
  return std::move(kept.items);
}

Value copy_out(const Picked& picked) {
  ValueList out;
  out.reserve(picked.size());
  for (const Value* v : picked) out.push_back(*v);
  return Value::list(std::move(out));
}

// Builds the result from the two unique lists and the membership tests `in_a(j)` (item j
// of ub is in ua) and `in_b(i)` (item i of ua is in ub).
template <class InA, class InB>
Value combine(SetOperationKind kind, const Picked& ua, const Picked& ub, InA in_a, InB in_b) {
  ValueList out;
  for (size_t i = 0; i < ua.size(); ++i) {
    bool keep = true;
    if (kind == SetOperationKind::Intersection) keep = in_b(i);
    if (kind == SetOperationKind::Difference || kind == SetOperationKind::SymmetricDifference) keep = !in_b(i);
    if (keep) out.push_back(*ua[i]);
  }
  if (kind == SetOperationKind::Union || kind == SetOperationKind::SymmetricDifference) {
    for (size_t j = 0; j < ub.size(); ++j) {
      if (!in_a(j)) out.push_back(*ub[j]);
    }
  }
  return Value::list(std::move(out));
}

}  // namespace

Value unique(Items items) { return copy_out(unique_items(items)); }

Value n_unique(Items items) { return Value::u64(unique_items(items).size()); }

Result<Value> set_operation(Items a, const Value& b, SetOperationKind kind) {
  QV_ASSIGN_OR_RETURN(const auto b_items, b.as_list());
  if (!b_items) return Value::null();
  const std::optional<Keys> a_keys = keys_of(a);
  const std::optional<Keys> b_keys = a_keys ? keys_of(*b_items) : std::nullopt;
  if (a_keys && b_keys) {
    const KeyedUnique ua(a, *a_keys);
    const KeyedUnique ub(*b_items, *b_keys);
    return combine(
        kind, ua.items, ub.items, [&](size_t j) { return ua.set.contains((*b_keys)[ub.positions[j]]); },
        [&](size_t i) { return ub.set.contains((*a_keys)[ua.positions[i]]); });
  }
  const Picked ua = unique_by_equality(a);
  const Picked ub = unique_by_equality(*b_items);
  return combine(
      kind, ua, ub, [&](size_t j) { return contains_equal(ua, *ub[j]); },
      [&](size_t i) { return contains_equal(ub, *ua[i]); });
}

}  // namespace quorvin::dsl::list_detail
