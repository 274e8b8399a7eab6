// The entry points known to leave every layout object as it was. Every other entry point announces a
// change before and after it runs (`guarded<>`), so a forgotten one costs a cached result, never
// hands out a stale one.
#pragma once

#include <Python.h>

namespace veltrix {

// Notes the methods and getters of a type that the table names read-only (make_type calls it for
// every type, before the module is handed out).
void note_read_only_members(const char* type_name, const PyMethodDef* methods, const PyGetSetDef* getset);
// Notes an entry point that is read-only wherever a type uses it (the generic wrapper slots).
void note_read_only_entry(const void* function);
// Whether `function`, an entry point as handed to the interpreter, was noted read-only.
bool read_only_entry(const void* function) noexcept;

// Module functions for the test that every member outside the table announces its changes. Neither
// is guarded, so that calling them announces nothing: `_mutation_epoch()` gives the change count,
// `_read_only_entries()` the table as a tuple of "Type.member" texts.
PyObject* mutation_epoch_function(PyObject*);
PyObject* read_only_entries_function(PyObject*);

}  // namespace veltrix
