// The caller's sample arrays of one call that reads `inputs` and writes `outputs` in place: the
// default `step_single` of time steppers, `TimeDomainModel.step_single`, `_CircuitKernel.step` and
// `_native_step_call`.
#pragma once

#include <Python.h>

#include <complex>
#include <cstddef>
#include <vector>

namespace veltrix {

// What the call reads and writes, valid while the caller holds both arrays and runs no Python code
// that could reallocate them. `inputs` points into the caller's array, or into a copy taken before
// anything is written when the two arrays share memory: an in-place call then gives what separate
// arrays give.
struct StepCallArrays {
    StepCallArrays() = default;
    StepCallArrays(const StepCallArrays&) = delete;
    StepCallArrays& operator=(const StepCallArrays&) = delete;

    const std::complex<double>* inputs = nullptr;
    std::complex<double>* outputs = nullptr;
    std::vector<std::complex<double>> input_copy;
};

// Checks `inputs` and then `outputs` once for the whole call: `check_step_array` with `size`, then
// alignment for complex128 (ValueError "Array '<name>' must be aligned."), and for `outputs` that it
// may be written (ValueError "Array 'outputs' must be writable."). False with the error; `arrays`
// is filled on success.
bool check_step_call(PyObject* inputs, PyObject* outputs, std::size_t size, StepCallArrays& arrays);

}  // namespace veltrix
