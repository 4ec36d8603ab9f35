#pragma once

#include <nanobind/nanobind.h>

#include "common/error.h"

namespace quorvin::python {

// The one place engine errors become Python exceptions; the text is the error's chain.
// Work stopped by an InterruptibleCall (python/interrupt.h) re-raises the exception of
// the signal handler that stopped it, whichever of the two is called.
[[noreturn]] void raise_value_error(const Error& error);
[[noreturn]] void raise_runtime_error(const Error& error);
[[noreturn]] void raise_interrupted();

// Unwraps a Result, raising its error as ValueError.
template <class R>
decltype(auto) value_or_raise(R&& result) {
  if (!result) raise_value_error(result.error());
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return *std::forward<R>(result);
}

// Raises `type` (a Python exception class) with `message`.
[[noreturn]] void raise_python(PyObject* type, const char* message);

// "argument '{name}': {message}" as TypeError: a Python value of the wrong kind.
[[noreturn]] void raise_argument_type_error(const char* name, const char* message);

}  // namespace quorvin::python
