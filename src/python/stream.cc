/*
 * Exposes a native batch stream to Python as `SearchStream`. `next` pulls one batch with the
 * interpreter lock released, turns its paths into a list of tuples, and passes each tuple through
 * the path factory when one is set. A failed pull, a failed conversion or a failed factory call
 * closes the stream before the error goes on. Every Python entry point first takes a borrow from
 * the object's guard. Iteration, `__enter__` and `stats` take a shared one; anything that pulls,
 * closes or swaps the factory takes an exclusive one.
 */
#include "python/stream.h"

#include <optional>
#include <utility>

#include "python/errors.h"
#include "python/held_paths.h"
#include "python/interrupt.h"
#include "python/search_result.h"

namespace nb = nanobind;

namespace quorvin::python {

namespace {

const char* const kTypeName = "SearchStream";

// Calls `factory` with the four items of each path tuple, in place.
void apply_factory(const nb::object& factory, nb::handle list) {
  const Py_ssize_t count = PyList_GET_SIZE(list.ptr());
  for (Py_ssize_t i = 0; i < count; ++i) {
    // Each tuple is passed as the whole argument tuple, so the factory receives the path's four
    // items as positional arguments.
    PyObject* made = PyObject_Call(factory.ptr(), PyList_GET_ITEM(list.ptr(), i), nullptr);
    if (made == nullptr) throw nb::python_error();
    // PyList_SetItem takes over `made` and releases the tuple it replaces, so no reference count
    // is adjusted here.
    PyList_SetItem(list.ptr(), i, made);
  }
}

// Closes the stream when a conversion fails, then lets the exception go on.
template <class F>
nb::object closing_on_error(PySearchStream& stream, F&& f) {
  try {
    return f();
  } catch (...) {
    stream.close();
    throw;
  }
}

int traverse(PyObject* self, visitproc visit, void* arg) {
  // The type is visited because instances of a heap type hold a reference to it.
  Py_VISIT(Py_TYPE(self));
  // Before nanobind has built the instance there is no factory to visit.
  if (!nb::inst_ready(self)) return 0;
  Py_VISIT(nb::inst_ptr<PySearchStream>(self)->path_factory().ptr());
  return 0;
}

int clear(PyObject* self) {
  // Dropping the factory is enough to break a cycle, because it is the only Python object the
  // stream holds besides its type.
  nb::inst_ptr<PySearchStream>(self)->set_path_factory(nb::object());
  return 0;
}

PyType_Slot kSlots[] = {{Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
                        {Py_tp_clear, reinterpret_cast<void*>(&clear)},
                        {0, nullptr}};

}  // namespace

nb::object PySearchStream::next() {
  if (!stream_) throw nb::stop_iteration();
  // Polled before the pull with the lock held, then by the pull itself, which takes the
  // lock back for it now and then.
  InterruptibleCall interruptible;
  // A pending interrupt ends the stream for good: it is closed before the exception is raised.
  if (!check_interrupt()) {
    close();
    raise_interrupted();
  }
  Result<std::optional<OwnedBatch>> batch = std::nullopt;
  {
    nb::gil_scoped_release unlocked;
    batch = stream_->next_batch(batch_size_);
  }
  // Counters are copied after every pull, failing ones included, so `stats` still reports them
  // once `close` has released the stream.
  last_ = stream_->stats();
  if (!batch) {
    close();
    raise_runtime_error(batch.error());
  }
  // A successful pull with no batch means the search is exhausted.
  if (!*batch) {
    close();
    throw nb::stop_iteration();
  }
  return convert(std::move(**batch));
}

nb::object PySearchStream::convert(OwnedBatch batch) {
  return closing_on_error(*this, [&] {
    nb::object list = paths_to_tuples(HeldPaths::from_owned(std::move(batch)));
    if (factory_.is_valid()) apply_factory(factory_, list);
    return list;
  });
}

void PySearchStream::close() {
  // Taken out first: releasing either may run Python code that comes back here.
  nb::object factory = std::move(factory_);
  NativeBatchStreamPtr stream = std::move(stream_);
  if (!stream) return;
  last_ = stream->stats();
  stream->close();
}

void register_search_stream(nb::module_& m) {
  nb::class_<PySearchStream>(m, "SearchStream", nb::is_final(), nb::type_slots(kSlots))
      .def("__iter__",
           [](PySearchStream& self) {
             // Only shared: returning the object itself changes no state.
             auto borrow = self.guard().shared(kTypeName);
             return nb::find(&self);
           })
      .def("__next__", [](PySearchStream& self) {
        auto borrow = self.guard().exclusive(kTypeName);
        return self.next();
      })
      .def(
          "close",
          [](PySearchStream& self) {
            auto borrow = self.guard().exclusive(kTypeName);
            self.close();
          },
          nb::sig("def close($self)"))
      .def(
          "__enter__",
          [](PySearchStream& self) {
            auto borrow = self.guard().shared(kTypeName);
            return nb::find(&self);
          },
          nb::sig("def __enter__($self)"))
      .def(
          "__exit__",
          [](PySearchStream& self, nb::handle, nb::handle, nb::handle) {
            auto borrow = self.guard().exclusive(kTypeName);
            self.close();
          },
          nb::arg("_ty").none(), nb::arg("_value").none(), nb::arg("_traceback").none(),
          nb::sig("def __exit__($self, _ty, _value, _traceback)"))
      .def_prop_ro("stats",
                   [](const PySearchStream& self) {
                     auto borrow = self.guard().shared(kTypeName);
                     return PySearchStats(self.stats());
                   })
      .def(
          "_set_path_factory",
          [](PySearchStream& self, nb::object factory) {
            auto borrow = self.guard().exclusive(kTypeName);
            self.set_path_factory(std::move(factory));
          },
          nb::arg("factory").none(), nb::sig("def _set_path_factory($self, factory)"));
}

}  // namespace quorvin::python
