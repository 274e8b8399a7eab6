// The instance record of `veltrix._CircuitKernel`: the core kernel with the Python references its
// instances need, shared by the type's construction, stepping and attribute files.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "circuit/time_domain/circuit_kernel.hpp"
#include "python/circuit/time_domain/native_step_record.hpp"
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
    PyRef buffer_pin;  // a weak reference to `buffer`: NumPy cannot move it (array_memory_pin.hpp)
    std::vector<KernelInstanceReferences> references;
};

// The Python object that owns one record (a collected object of an internal type). The kernel
// object holds it, and so does every `_native_step` tuple made for the record and every sample in
// progress: a record whose address was handed out outlives a re-construction of its kernel object
// for exactly as long as something can still reach that address.
struct KernelRecordObject {
    PyObject_HEAD
    KernelRecord* record;  // owned; never null once made
};

// A new owner object of `record` (new reference), or null with a Python error.
PyObject* make_kernel_record_object(std::unique_ptr<KernelRecord> record);

struct CircuitKernelObject {
    PyObject_HEAD
    PyObject* record;  // a `KernelRecordObject`; null until the first successful construction
};

PyTypeObject* circuit_kernel_type();

// The record of a kernel object, or null when it was never constructed.
inline KernelRecord* kernel_record(PyObject* self) {
    PyObject* owner = reinterpret_cast<CircuitKernelObject*>(self)->record;
    return owner ? reinterpret_cast<KernelRecordObject*>(owner)->record : nullptr;
}

// True, with the RuntimeError of a kernel being stepped, when a run uses the object's record now.
bool refuse_stepped_record(PyObject* self);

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
