#pragma once

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace quorvin {

class OwnedGraphId;

// An external node or edge ID that borrows its text: `Int` or `Text`. Two words, not the
// 24 bytes of a variant: paths that hold their IDs as they are hold one per node and edge.
class GraphId {
 public:
  static GraphId Int(uint64_t value) { return GraphId(value, kIntTag); }
  static GraphId Text(std::string_view value) {
    return GraphId(std::bit_cast<uint64_t>(value.data()), static_cast<uint64_t>(value.size()));
  }

  bool is_int() const { return size_ == kIntTag; }
  bool is_text() const { return size_ != kIntTag; }
  uint64_t int_value() const { return word_; }
  std::string_view text_value() const { return {std::bit_cast<const char*>(word_), static_cast<size_t>(size_)}; }

  OwnedGraphId into_owned() const;

  friend bool operator==(const GraphId& a, const GraphId& b) {
    if (a.is_int() || b.is_int()) return a.size_ == b.size_ && a.word_ == b.word_;
    return a.text_value() == b.text_value();
  }

 private:
  // No text is this long, so it marks an integer.
  static constexpr uint64_t kIntTag = ~uint64_t{0};

  GraphId(uint64_t word, uint64_t size) : word_(word), size_(size) {}
  // The integer, or the address of the text.
  uint64_t word_;
  // The length of the text, or kIntTag.
  uint64_t size_;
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
