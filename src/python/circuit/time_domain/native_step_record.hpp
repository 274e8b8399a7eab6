// The record of a compiled step function bound to a time stepper or circuit instance, with the
// references that keep its context and state arrays alive.
#pragma once

#include <Python.h>

#include <complex>
#include <cstdint>

#include "network/native_step.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// What a context points to, when the extension knows: the functions of the extension that read
// their context take it only from an object of their own kind.
enum class NativeContextKind : uint8_t { opaque, expression, model, kernel };

// What is known of a bound function beyond its addresses: from the Python object given as its
// context, or from the registry of the addresses the extension handed out
// (native_step_registry.hpp).
struct NativeStepFacts {
    NativeContextKind context_kind = NativeContextKind::opaque;
    int64_t key_count = -1;  // the keys the function reads and writes; -1 when the extension does not know
    // The extension's own function that calls no other code (native_step_kinds.hpp): a call of it
    // runs no Python code that could reach the caller's arrays.
    bool calls_no_other_code = false;
};

// Filled from an `(address, context, state, cstate)` tuple. The raw pointers are what a caller
// without the interpreter lock uses; they stay valid while the record holds its references. The
// record is dropped or cleared only with the interpreter lock held.
struct NativeStep {
    // A `tessel::NativeSeriesFunction` when filled from a `_native_series` tuple (see
    // `native_series`); null when nothing is bound.
    tessel::NativeStepFunction step = nullptr;
    void* context = nullptr;
    // What keeps `context` and the function alive when they point into objects: the context given
    // to `bind_native`, compiled function objects, and what the registry found the addresses in.
    PyRef context_owner;
    PyRef state_array;    // the float64 state array, or None
    PyRef cstate_array;   // the complex128 state array, or None
    // Weak references to the owners of the two arrays' memory, or empty: NumPy refuses to resize a
    // bound state array's memory for as long as the record lives (array_memory_pin.hpp).
    PyRef state_pin;
    PyRef cstate_pin;
    double* state = nullptr;                // data of `state_array`; null for None
    std::complex<double>* cstate = nullptr;  // data of `cstate_array`; null for None
    NativeStepFacts facts;
};

// The step of a record filled from a `_native_series` tuple, as the batched function it is.
inline tessel::NativeSeriesFunction native_series(const NativeStep& record) {
    return reinterpret_cast<tessel::NativeSeriesFunction>(record.step);
}

// A second record of the same binding, holding its own references to what `record` holds: for a
// call that must outlive a rebinding by code the function runs.
inline NativeStep shared_native_step(const NativeStep& record) {
    NativeStep copy;
    copy.step = record.step;
    copy.context = record.context;
    copy.context_owner = PyRef::borrowed(record.context_owner.borrow());
    copy.state_array = PyRef::borrowed(record.state_array.borrow());
    copy.cstate_array = PyRef::borrowed(record.cstate_array.borrow());
    // Only code that may rebind the original during the call could drop its pins meanwhile.
    if (!record.facts.calls_no_other_code) {
        copy.state_pin = PyRef::borrowed(record.state_pin.borrow());
        copy.cstate_pin = PyRef::borrowed(record.cstate_pin.borrow());
    }
    copy.state = record.state;
    copy.cstate = record.cstate;
    copy.facts = record.facts;
    return copy;
}

// Drops the references to both arrays, their pins and the context owner, and zeroes every field.
inline void clear_native_step(NativeStep& record) { record = NativeStep(); }

}  // namespace veltrix
