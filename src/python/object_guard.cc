/*
 * Enforces ObjectGuard's rules. Each borrow first checks the calling thread and then the borrow
 * count, and returns a Borrow that undoes its change when it is destroyed. Use from a foreign
 * thread raises InternalFailure, or RuntimeError if that type could not be created.
 */
#include "python/object_guard.h"

#include <string>

#include "python/errors.h"

namespace quorvin::python {

// The function-local static is created on the first call only. If creation fails, the null is kept
// and `check_thread` falls back to RuntimeError.
PyObject* internal_failure_type() {
  // Created once per process and kept: instances may outlive any one module object.
  static PyObject* type =
      PyErr_NewExceptionWithDoc("_quorvin.InternalFailure",
                                "An internal failure of the bindings, such as using an object from a thread "
                                "other than the one that created it.",
                                PyExc_BaseException, nullptr);
  return type;
}

void ObjectGuard::check_thread(const char* type_name) const {
  if (on_owner_thread()) return;
  PyObject* type = internal_failure_type();
  const std::string message = std::string(type_name) + " is bound to the thread that created it and was used from another thread";
  raise_python(type ? type : PyExc_RuntimeError, message.c_str());
}

ObjectGuard::Borrow ObjectGuard::shared(const char* type_name) const {
  check_thread(type_name);
  // A shared borrow fails only against an exclusive one (-1), so any number of shared borrows can
  // stack.
  if (borrows_ < 0) raise_python(PyExc_RuntimeError, "Already mutably borrowed");
  ++borrows_;
  return Borrow(&borrows_, false);
}

ObjectGuard::Borrow ObjectGuard::exclusive(const char* type_name) const {
  check_thread(type_name);
  // An exclusive borrow needs the count to be exactly zero, which means no shared borrows either.
  if (borrows_ != 0) raise_python(PyExc_RuntimeError, "Already borrowed");
  borrows_ = -1;
  return Borrow(&borrows_, true);
}

}  // namespace quorvin::python
