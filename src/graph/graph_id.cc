/*
 * Prints an ID the way messages show it: an integer as a bare number, text through quoted.
 */
#include "graph/graph_id.h"

#include "common/quoted.h"

namespace quorvin {

std::ostream& operator<<(std::ostream& out, const GraphId& id) {
  if (id.is_int()) return out << id.int_value();
  return out << quoted(id.text_value());
}

}  // namespace quorvin
