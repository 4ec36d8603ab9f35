#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "traversal/search_result.h"

namespace quorvin {

// Collects one keyed record while a native state (or a record inside it) is encoded:
// fields by name in ascending byte order, a later field of the same name replacing an
// earlier one. A record that is one variant of a tagged union names its variant, and
// then encodes as a struct holding the variant's struct under that name.
class StateObject {
 public:
  template <class T>
  void field(std::string name, const T& value);
  // A map entry in two steps: its key, then its value.
  void key(std::string name) { pending_key_ = std::move(name); }
  template <class T>
  void value(const T& value);
  void variant(std::string name) { variant_ = std::move(name); }

  Value finish() &&;

 private:
  void insert(std::string name, Value value) { fields_.insert_or_assign(std::move(name), std::move(value)); }

  std::optional<std::string> pending_key_;
  std::map<std::string, Value> fields_;
  std::optional<std::string> variant_;
};

// A record declares its fields with
//   template <class Out> void encode_fields(Out& out) const { out.field("spent", spent); }
template <class T>
concept EncodableRecord = requires(const T& record, StateObject& out) { record.encode_fields(out); };

template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// One field value of a native state as a Value.
template <class T>
Value encode_value(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return Value::boolean(value);
  } else if constexpr (std::unsigned_integral<T>) {
    return Value::u64(value);
  } else if constexpr (std::signed_integral<T>) {
    return Value::i64(value);
  } else if constexpr (std::floating_point<T>) {
    return Value::f64(static_cast<double>(value));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return Value::str(std::string_view(value));
  } else if constexpr (IsOptional<T>::value) {
    return value ? encode_value(*value) : Value::null();
  } else if constexpr (IsVector<T>::value) {
    ValueList items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(encode_value(item));
    return Value::list(std::move(items));
  } else if constexpr (IsStringMap<T>::value) {
    StateObject object;
    for (const auto& [name, item] : value) {
      object.key(name);
      object.value(item);
    }
    return std::move(object).finish();
  } else {
    static_assert(EncodableRecord<T>, "a native state field must be a scalar, string, list, map or record");
    StateObject object;
    value.encode_fields(object);
    return std::move(object).finish();
  }
}

template <class T>
void StateObject::field(std::string name, const T& value) {
  insert(std::move(name), encode_value(value));
}

template <class T>
void StateObject::value(const T& value) {
  // A value without its key cannot come from a record's own declaration.
  std::string name = pending_key_ ? std::move(*pending_key_) : std::string();
  pending_key_.reset();
  insert(std::move(name), encode_value(value));
}

Result<StateFields> fields_of_encoded_state(Value encoded);

// A native state as the field list every path state leaves the engine as, sorted by
// name; a state that does not encode to a keyed record fails with "kernel state must
// serialize as an object".
template <class S>
Result<StateFields> encode_state(const S& state) {
  return fields_of_encoded_state(encode_value(state));
}

// The encoder of one state type as a value: holds nothing, usable from any thread.
template <class S>
struct StateEncoder {
  Result<StateFields> operator()(const S& state) const { return encode_state(state); }
};

}  // namespace quorvin
