#pragma once

namespace quorvin::python {

// Adds `__repr__` to every class of the module, once they are all registered. Each text
// is one short line that names the object's size and settings, never its whole content.
void define_reprs();

}  // namespace quorvin::python
