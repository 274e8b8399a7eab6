// The calling convention of compiled time-step functions, per sample and per block of samples.
#pragma once

#include <complex>
#include <cstdint>

namespace tessel {

// One sample of a time stepper: a plain C function.
// - inputs, outputs: one value per key, in the stepper's key order; the function overwrites every
//   output. Complex values are two float64, real part first.
// - time_index: the time-series index of the sample.
// - update_state, shutdown: 0 or 1, passed as full-width integers so that the callee may declare
//   them as any integer type. State changes are committed only when update_state is 1, and a call
//   with update_state 0 gives the outputs the committing call would (a circuit evaluates its
//   members several times per sample); a function drawing random numbers keeps its generator in
//   the state arrays and draws the next value only when committing, so that a reset replays the
//   stream. shutdown is 1 on the last call of a run.
// - context: opaque, null when none; state (float64) and cstate (complex128): the data of the
//   bound state arrays, null when none.
// Returns 0 on success; anything else is a failure code (the failure report of the scripting
// layer asks for a note on code -2). Callers may hold no interpreter lock, so the function works
// on its arguments, context and state arrays only.
using NativeStepFunction = int64_t (*)(const std::complex<double>* inputs, std::complex<double>* outputs,
                                       int64_t time_index, int64_t update_state, int64_t shutdown,
                                       void* context, double* state, std::complex<double>* cstate);

// A block of `count` samples starting at `first_time_index`, always committing its state. The
// blocks hold count x keys values sample-major (sample j, key k at j * keys + k). shutdown is 1 on
// the block that ends with the run's last sample. On failure the function stores in
// *failed_offset the zero-based offset, within the block, of the sample that failed, and returns
// its non-zero code; the other arguments are those of `NativeStepFunction`.
using NativeSeriesFunction = int64_t (*)(const std::complex<double>* inputs, std::complex<double>* outputs,
                                         int64_t count, int64_t first_time_index, int64_t shutdown,
                                         void* context, double* state, std::complex<double>* cstate,
                                         int64_t* failed_offset);

}  // namespace tessel
