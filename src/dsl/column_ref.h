#pragma once

#include <string>
#include <variant>

namespace quorvin::dsl {

// A column leaf as written in an expression, before it is bound to a graph: an id of the
// candidate edge or its end nodes, a payload column read at one of them, or a state slot,
// all still by name. Field names are kept exactly as written (they may be empty or hold
// further dots).
struct ColumnRef {
  struct SrcId {
    friend bool operator==(const SrcId&, const SrcId&) = default;
  };
  struct DestId {
    friend bool operator==(const DestId&, const DestId&) = default;
  };
  struct EdgeId {
    friend bool operator==(const EdgeId&, const EdgeId&) = default;
  };
  struct Src {
    std::string field;
    friend bool operator==(const Src&, const Src&) = default;
  };
  struct Dest {
    std::string field;
    friend bool operator==(const Dest&, const Dest&) = default;
  };
  struct Edge {
    std::string field;
    friend bool operator==(const Edge&, const Edge&) = default;
  };
  struct State {
    std::string field;
    friend bool operator==(const State&, const State&) = default;
  };
  using Form = std::variant<SrcId, DestId, EdgeId, Src, Dest, Edge, State>;

  Form form;

  friend bool operator==(const ColumnRef&, const ColumnRef&) = default;
};

// The form and its field, e.g. SrcId or Edge("weight").
std::string debug_string(const ColumnRef& column);

}  // namespace quorvin::dsl
