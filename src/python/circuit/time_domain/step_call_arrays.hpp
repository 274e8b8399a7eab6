// The caller's sample arrays of one call that reads `inputs` and writes `outputs` in place: the
// default `step_single` of time steppers, `TimeDomainModel.step_single`, `_CircuitKernel.step` and
// `_native_step_call`.
#pragma once

#include <Python.h>

#include <complex>
#include <cstddef>
#include <vector>

#include "python/frame/py_ref.hpp"

namespace veltrix {

// What the call reads and writes, valid for as long as this record lives (destroyed with the
// interpreter lock held). `inputs` points into the caller's array, or into a copy taken before
// anything is written when the two arrays share memory: an in-place call then gives what separate
// arrays give.
//
// The call may run Python code (a circuit kernel's Python members, a guarded Python body) that
// reaches the caller's arrays. The record holds the array that owns each one's memory (the last
// array of its chain of bases): NumPy refuses to resize an array that something else refers to,
// so that code cannot move the memory the pointers name. Memory a NumPy array does not own is held
// by NumPy already (a buffer export, which its exporter refuses to resize). A call that may run
// Python code also pins the owners (`pin_step_call`), which closes NumPy's unchecked road,
// `resize(..., refcheck=False)`; one that runs none (the extension's own kernels and models) needs
// no pin, and pays for none.
struct StepCallArrays {
    StepCallArrays() = default;
    StepCallArrays(const StepCallArrays&) = delete;
    StepCallArrays& operator=(const StepCallArrays&) = delete;

    const std::complex<double>* inputs = nullptr;
    std::complex<double>* outputs = nullptr;
    std::vector<std::complex<double>> input_copy;
    PyRef input_owner;
    PyRef output_owner;
    PyRef input_pin;  // weak references to the owners, or empty
    PyRef output_pin;
};

// Checks `inputs` and then `outputs` once for the whole call: `check_step_array` with `size`, then
// alignment for complex128 (ValueError "Array '<name>' must be aligned."), and for `outputs` that it
// may be written (ValueError "Array 'outputs' must be writable."). False with the error; `arrays`
// is filled on success, holding the owners of both arrays' memory.
bool check_step_call(PyObject* inputs, PyObject* outputs, std::size_t size, StepCallArrays& arrays);

// Keeps the memory of both arrays of a checked call in place until `arrays` is destroyed
// (array_memory_pin.hpp), for a callee that may run Python code; false with a Python error.
bool pin_step_call(StepCallArrays& arrays);

}  // namespace veltrix
