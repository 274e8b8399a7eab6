// The stepping loop: runs a time stepper (or a time-domain model) over an input time series, sample
// by sample, through its batched native function, its per-sample native function or its Python
// `step_single`, and returns the output series.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/time_series.hpp"

namespace tessel {
struct StepperDelayLines;
}

namespace veltrix {

// The arguments of every `step` method: (inputs=None, steps=0, time_step=0, show_progress=True),
// by position or keyword. False with a Python error.
struct StepArguments {
    PyObject* inputs = Py_None;  // borrowed
    long long steps = 0;
    double time_step = 0;
    int show_progress = 1;
};
bool parse_step_arguments(PyObject* args, PyObject* kwargs, StepArguments& out);

// The checks shared by every `step` method before the loop: the input series of `inputs` (a
// TimeSeries object, or None for `steps` zero samples at `time_step`), held in `holder`; null with
// a Python error. `type_error` is the message for an `inputs` of another type.
const tessel::TimeSeries* stepping_inputs(PyObject* inputs, long long steps, double time_step, const char* type_error,
                                          std::shared_ptr<tessel::TimeSeries>& holder);

// Runs `stepper` over `inputs`; the stepper is reached only through its Python attributes (`keys`,
// `step_single`, `_native_step`, `_native_series`, `_native_error`, `_after_native_run`,
// `input_delay_steps`, `output_delay_steps`), so any object that offers them can be stepped. Must be
// called with the interpreter lock held and returns with it held: a new TimeSeries object, or null
// with a Python error.
//
// `delay_lines` is the stepper's slot for its delay lines, or null for a stepper that has none (a
// time-domain model). An empty slot is filled when the stepper declares a positive delay; a filled
// one is used as it is, so consecutive runs continue the delayed signals.
PyObject* run_stepping_loop(PyObject* stepper, const tessel::TimeSeries& inputs, bool show_progress,
                            std::unique_ptr<tessel::StepperDelayLines>* delay_lines = nullptr);

// Fills `delays` (one zero per key, in key order) from the stepper's attribute `name`, a dict of key
// to delay in samples; a missing attribute or None leaves the zeros. False with a Python error.
bool read_delay_steps(PyObject* stepper, const char* name,
                      const std::unordered_map<std::string, std::size_t>& key_index, std::vector<int64_t>& delays);

}  // namespace veltrix
