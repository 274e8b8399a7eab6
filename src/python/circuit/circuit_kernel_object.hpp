// The instance record of `veltrix._CircuitKernel`: the core kernel with the Python references its
// instances need, shared by the type's construction, stepping and attribute files.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "circuit/circuit_kernel.hpp"
#include "python/circuit/native_step_record.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// The Python side of one instance, in instance order beside the core record.
struct KernelInstanceReferences {
    PyRef step;  // the step callable
    // The `native` item as given: a `_NativeStepEntry` holds the owner of its context, so the
    // addresses copied into the core record cannot outlive what they point to.
    PyRef native_entry;
    NativeStep native;   // the parsed entry, holding the state arrays
    PyRef input_array;   // complex128 views of the body buffers, based on `buffer`
    PyRef output_array;
};

// Released only with the interpreter lock held.
struct KernelRecord {
    tessel::CircuitKernel kernel;
    PyRef buffer;  // the complex128 array behind `kernel.buffer`
    std::vector<KernelInstanceReferences> references;
    // Set once `_native_step` handed out this record's address: the record then lives as long as
    // the object, even when a later construction replaces it.
    bool address_given = false;
    // A replaced record that has to live on: its address was handed out, or it was replaced while a
    // sample was running on it.
    std::unique_ptr<KernelRecord> replaced;
};

struct CircuitKernelObject {
    PyObject_HEAD
    KernelRecord* kernel;  // owned; null until the first successful construction
    int stepping;          // samples of this object in progress (a step callable may re-enter)
};

PyTypeObject* circuit_kernel_type();

// The record of a kernel object, or null when it was never constructed.
inline KernelRecord* kernel_record(PyObject* self) { return reinterpret_cast<CircuitKernelObject*>(self)->kernel; }

// Construction (the type's init slot).
int circuit_kernel_init(PyObject* self, PyObject* args, PyObject* kwargs);
extern const char* const circuit_kernel_doc;

// The read-only attributes about the plan.
PyObject* circuit_kernel_get_silent_outputs(PyObject* self, void*);
PyObject* circuit_kernel_get_activated_by(PyObject* self, void*);
PyObject* circuit_kernel_get_loops(PyObject* self, void*);
PyObject* circuit_kernel_get_path_delays(PyObject* self, void*);
PyObject* circuit_kernel_get_schedule(PyObject* self, void*);
PyObject* circuit_kernel_get_runs(PyObject* self, void*);
PyObject* circuit_kernel_get_applied(PyObject* self, void*);
PyObject* circuit_kernel_get_plan(PyObject* self, void*);

}  // namespace veltrix
