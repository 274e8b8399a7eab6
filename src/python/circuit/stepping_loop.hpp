// The stepping loop: runs a time stepper (or a time-domain model) over an input time series, sample
// by sample, through its batched native function, its per-sample native function or its Python
// `step_single`, and returns the output series.
#pragma once

#include <Python.h>

#include <cstdint>

#include "network/time_series.hpp"

namespace veltrix {

// The checks shared by every `step` method before the loop: the input series of `inputs` (a
// TimeSeries object, or None for `steps` zero samples at `time_step`), held in `holder`; null with
// a Python error. `type_error` is the message for an `inputs` of another type.
const tessel::TimeSeries* stepping_inputs(PyObject* inputs, long long steps, double time_step, const char* type_error,
                                          std::shared_ptr<tessel::TimeSeries>& holder);

// Runs `stepper` over `inputs`; the stepper is reached only through its Python attributes (`keys`,
// `step_single`, `_native_step`, `_native_series`, `_native_error`, `_after_native_run`), so any
// object that offers them can be stepped. Must be called with the interpreter lock held and
// returns with it held: a new TimeSeries object, or null with a Python error.
PyObject* run_stepping_loop(PyObject* stepper, const tessel::TimeSeries& inputs, bool show_progress);

}  // namespace veltrix
