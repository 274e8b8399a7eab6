// The record of a compiled step function bound to a time stepper or circuit instance, with the
// references that keep its context and state arrays alive.
#pragma once

#include <Python.h>

#include <complex>

#include "network/native_step.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// Filled from an `(address, context, state, cstate)` tuple. The raw pointers are what a caller
// without the interpreter lock uses; they stay valid while the record holds its references. The
// record is dropped or cleared only with the interpreter lock held.
struct NativeStep {
    // A `tessel::NativeSeriesFunction` when filled from a `_native_series` tuple (see
    // `native_series`); null when nothing is bound.
    tessel::NativeStepFunction step = nullptr;
    void* context = nullptr;
    PyRef context_owner;  // the object whose core object is `context`; set only by binding a kernel
    PyRef state_array;    // the float64 state array, or None
    PyRef cstate_array;   // the complex128 state array, or None
    double* state = nullptr;                // data of `state_array`; null for None
    std::complex<double>* cstate = nullptr;  // data of `cstate_array`; null for None
};

// The step of a record filled from a `_native_series` tuple, as the batched function it is.
inline tessel::NativeSeriesFunction native_series(const NativeStep& record) {
    return reinterpret_cast<tessel::NativeSeriesFunction>(record.step);
}

// Drops the references to both arrays and to the context owner, and zeroes every field.
inline void clear_native_step(NativeStep& record) { record = NativeStep(); }

}  // namespace veltrix
