// The native step entries the extension hands out: tuples that hold what their addresses point
// into.
#pragma once

#include <Python.h>

#include <memory>

namespace veltrix {

// A `_native_step` entry `(function, context, state, cstate)` that holds `owner` (new reference to
// the tuple, or null with a Python error): the context's owner lives as long as the tuple does, so
// the addresses it hands out cannot outlive what they point to. `state` and `cstate` are borrowed
// (None or the bound arrays). The addresses are recognised when they come back as ints through the
// registry (native_step_registry.hpp), which the owners of the contexts and functions fill.
PyObject* make_owned_native_entry(void* function, void* context, PyObject* owner, PyObject* state = Py_None,
                                  PyObject* cstate = Py_None);
// An owner for such an entry that holds a share of a core object (new reference, or null with a
// Python error): the core stays alive even when its Python wrapper is re-initialised or freed.
PyObject* make_core_share(std::shared_ptr<const void> core);
// The class of those entries (new reference), made once at start-up.
PyObject* make_native_step_entry_type();
// Whether `object` is such an entry (an instance of that class or of a subclass).
bool is_native_step_entry(PyObject* object);

}  // namespace veltrix
