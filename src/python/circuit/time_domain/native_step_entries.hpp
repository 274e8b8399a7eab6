// The native step entries the extension hands out, and the registry that recognises their addresses
// when they come back as plain integers.
#pragma once

#include <Python.h>

#include <memory>

#include "python/circuit/time_domain/native_step_record.hpp"

namespace veltrix {

// A `_native_step` entry `(function, context, state, cstate)` that holds `owner` (new reference to
// the tuple, or null with a Python error): the context's owner lives as long as the tuple does, so
// the addresses it hands out cannot outlive what they point to. `state` and `cstate` are borrowed
// (None or the bound arrays). While the entry lives, its context (and its function, when `facts`
// say the owner holds the code) is listed in the registry below with `facts`.
PyObject* make_owned_native_entry(void* function, void* context, PyObject* owner, const NativeStepFacts& facts,
                                  PyObject* state = Py_None, PyObject* cstate = Py_None);
// An owner for such an entry that holds a share of a core object (new reference, or null with a
// Python error): the core stays alive even when its Python wrapper is re-initialised or freed.
PyObject* make_core_share(std::shared_ptr<const void> core);
// The class of those entries (new reference), made once at start-up.
PyObject* make_native_step_entry_type();
// Whether `object` is such an entry (an instance of that class or of a subclass).
bool is_native_step_entry(PyObject* object);

// What the live entries tell of the addresses in `record`, taken as given back from one of them:
// the context when `by_context`, the function when `by_address`. The owners of every entry found
// join `context_owner`, so the binding keeps alive what the addresses point into for as long as it
// lasts. An entry of the very same function and context also gives its key count, and any entry of
// the context the context's kind (unless the record knows it already). Addresses no live entry
// carries change nothing. False only with a Python error (the record then unchanged).
bool recognise_native_entries(NativeStep& record, bool by_address, bool by_context);

}  // namespace veltrix
