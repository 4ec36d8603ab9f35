#pragma once

#include <thread>

#include <Python.h>

namespace quorvin::python {

// Thread affinity plus a run-time borrow flag for objects that must stay on the thread
// that created them. Methods take a shared borrow, mutators an exclusive one; a
// conflicting borrow can only come from a re-entrant call and is refused.
class ObjectGuard {
 public:
  ObjectGuard() : owner_(std::this_thread::get_id()) {}

  bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }

  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { *count_ = exclusive_ ? 0 : *count_ - 1; }

   private:
    friend class ObjectGuard;
    Borrow(int* count, bool exclusive) : count_(count), exclusive_(exclusive) {}
    int* count_;
    bool exclusive_;
  };

  // Raise the binding layer's exceptions on a foreign thread or a conflicting borrow.
  Borrow shared(const char* type_name) const;
  Borrow exclusive(const char* type_name) const;

 private:
  void check_thread(const char* type_name) const;

  std::thread::id owner_;
  mutable int borrows_ = 0;  // > 0 shared borrows, -1 one exclusive borrow
};

// The exception for use from a foreign thread: an internal failure of the bindings, so it
// derives from BaseException and ordinary `except Exception` does not swallow it.
PyObject* internal_failure_type();

}  // namespace quorvin::python
