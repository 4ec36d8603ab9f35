// IPC list literals: the input is the Arrow IPC stream that a list literal carries inside
// kernel JSON. Decoding must end in a value or an error.

#include <cstddef>
#include <cstdint>
#include <span>

#include "columns/column_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = quorvin::ipc_list_literal_to_value(std::span<const uint8_t>(data, size));
  if (value) (void)value->debug_string();
  return 0;
}
