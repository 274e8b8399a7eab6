// The checks and shared services around compiled step functions: the `(address, context, state,
// cstate)` tuple, the sample arrays, the choice of a stepper's native entry, the after-run hook and
// the failure report.
#pragma once

#include <Python.h>

#include <complex>
#include <cstddef>
#include <cstdint>

#include "python/circuit/time_domain/native_step_record.hpp"
#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// Fills `record` from a tuple; false with a Python error, the record then holding no references.
// Addresses the extension handed out are recognised (see native_step_registry.hpp), so that the
// record holds what they point into; the extension's own functions are refused a context of
// another kind than they read (native_step_kinds.hpp).
bool parse_native_step(PyObject* tuple, NativeStep& record);
bool check_native_step(void* address, void* context, PyObject* state, PyObject* cstate, NativeStep& record);

// The data of a 1-D C-contiguous complex128 array of `size` elements, or null with a Python error;
// `name` is the argument's name in the messages. The calls that write a caller's arrays check them
// with `check_step_call` (step_call_arrays.hpp), which adds alignment and writability.
std::complex<double>* check_step_array(PyObject* array, std::size_t size, const char* name);

// ValueError "Arrays '<a>' and '<b>' overlap." when the memory of two arrays (either may be None)
// overlaps: a native function would then rewrite what it reads, or its own state. False then.
bool refuse_overlap(PyObject* a, const char* a_name, PyObject* b, const char* b_name);
// The state arrays of `record` against the arrays a call reads and writes.
bool refuse_overlapping_call(const NativeStep& record, PyObject* inputs, PyObject* outputs);

// When the key count of `record`'s function is known (from the context of the extension's own
// functions): whether `inputs` and `outputs` (which passed `check_step_array` already) hold that
// many values, with the size message of `check_step_array` otherwise. True when it is unknown.
bool check_entry_key_count(const NativeStep& record, PyObject* inputs, PyObject* outputs);

// Position in a type's MRO tuple of the first class whose own dict defines `name`; -1 when none
// does, or on an error, which is then pending.
Py_ssize_t own_class_index(PyObject* mro, const char* name);

// The stepper's `_native_step` (new reference), None when there is none or a subclass overrides
// `step_single` below the class that provides it; null with a Python error.
PyObject* find_native_entry(PyObject* stepper);
// Calls the stepper's `_after_native_run` when it has one; false when the hook raised.
bool call_after_native_run(PyObject* stepper);
// Sets the RuntimeError of a native failure; `stepper` may be null.
void report_native_failure(PyObject* stepper, int64_t code, int64_t time_index);

// Module functions `_native_step_call` and `_native_entry`.
PyObject* native_step_call_function(PyObject* module, PositionalArguments args);
PyObject* native_entry_function(PyObject* module, PositionalArguments args);
extern const char* const native_step_call_doc;
extern const char* const native_entry_doc;

}  // namespace veltrix
