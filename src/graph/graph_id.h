#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace quorvin {

class OwnedGraphId;

// An external node or edge ID that borrows its text: `Int` or `Text`.
class GraphId {
 public:
  static GraphId Int(uint64_t value) { return GraphId(value); }
  static GraphId Text(std::string_view value) { return GraphId(value); }

  bool is_int() const { return value_.index() == 0; }
  bool is_text() const { return value_.index() == 1; }
  uint64_t int_value() const { return std::get<0>(value_); }
  std::string_view text_value() const { return std::get<1>(value_); }

  OwnedGraphId into_owned() const;

  friend bool operator==(const GraphId&, const GraphId&) = default;

 private:
  explicit GraphId(uint64_t v) : value_(v) {}
  explicit GraphId(std::string_view v) : value_(v) {}
  std::variant<uint64_t, std::string_view> value_;
};

// The owning counterpart of GraphId.
class OwnedGraphId {
 public:
  static OwnedGraphId Int(uint64_t value) { return OwnedGraphId(value); }
  static OwnedGraphId Text(std::string value) { return OwnedGraphId(std::move(value)); }

  bool is_int() const { return value_.index() == 0; }
  bool is_text() const { return value_.index() == 1; }
  uint64_t int_value() const { return std::get<0>(value_); }
  const std::string& text_value() const { return std::get<1>(value_); }

  GraphId view() const { return is_int() ? GraphId::Int(int_value()) : GraphId::Text(text_value()); }

  friend bool operator==(const OwnedGraphId&, const OwnedGraphId&) = default;

 private:
  explicit OwnedGraphId(uint64_t v) : value_(v) {}
  explicit OwnedGraphId(std::string v) : value_(std::move(v)) {}
  std::variant<uint64_t, std::string> value_;
};

inline OwnedGraphId GraphId::into_owned() const {
  return is_int() ? OwnedGraphId::Int(int_value()) : OwnedGraphId::Text(std::string(text_value()));
}

// The form every message uses: integers in decimal, text quoted and escaped.
std::ostream& operator<<(std::ostream& out, const GraphId& id);
inline std::ostream& operator<<(std::ostream& out, const OwnedGraphId& id) { return out << id.view(); }

}  // namespace quorvin
