// The module function pole_residue_fit: a PoleResidueMatrix fitted to the elements of an SMatrix.
#pragma once

#include <Python.h>

namespace veltrix {

// (PoleResidueMatrix, float), or null with a Python error. Runs with the interpreter lock held.
PyObject* pole_residue_fit_function(PyObject* module, PyObject* args, PyObject* kwargs);

// The part before "--" is the signature CPython shows for introspection. Its defaults are text
// only; the ones in force are the initialisers of FitArguments in the .cpp, so both must change
// together. An empty `initial_poles` selects the order search just like an omitted one, and
// `delays=0` adds no delays, as when it is not given. The search may stop below `max_poles`:
// without `real`, 41 frequencies allow min(39, 20) = 20 poles, and a larger request is lowered to
// that with a warning. With `passive`, single fits run with tolerance 0, and `rms_error_tolerance`
// only ends the search and decides the final warning.
inline constexpr const char* pole_residue_fit_doc =
    "pole_residue_fit(s_matrix, initial_poles=(), min_poles=0, max_poles=30, loss_factor=1e-3, "
    "rms_error_tolerance=1e-4, max_iterations=100, max_stale_iterations=3, real=False, passive=True, "
    "feedthrough=False, delays=0, stable=True, silence_warnings=False)\n--\n\n"
    "Fit a pole-residue model to the elements of an S matrix by vector fitting.\n\n"
    "Without 'initial_poles', the model order is searched from 'min_poles' to 'max_poles' and the best model "
    "kept; the initial guess of each order is spread evenly over the frequencies: logarithmically over |f| "
    "when 'real' is set, linearly otherwise. With 'initial_poles', one fit starts from them and 'min_poles' "
    "and 'max_poles' have no effect.\n\n"
    "The fit uses the physics time convention exp(-i 2 pi f t) of this package and of solvane: models are "
    "evaluated at s = -i h f and causal responses have poles with negative real part. Data of the "
    "engineering convention exp(+i omega t) must be conjugated (and known poles negated) before fitting.\n\n"
    "Args:\n"
    "   s_matrix (SMatrix): Data to fit.\n"
    "   initial_poles (Sequence[complex]): Starting poles in s = -i 2 pi f. With 'real', complex poles "
    "should come in conjugate pairs (missing conjugates are added); with 'stable', poles with positive real "
    "part are reflected onto the stable half-plane, with a warning.\n"
    "   min_poles (int): Smallest number of poles of the order search.\n"
    "   max_poles (int): Largest number of poles of the order search.\n"
    "   loss_factor (float): Ratio of real to imaginary part of the generated starting poles.\n"
    "   rms_error_tolerance (float): RMS error at or below which the search stops.\n"
    "   max_iterations (int): Most pole relocations of each fit.\n"
    "   max_stale_iterations (int): Most relocations in a row without a lower error.\n"
    "   real (bool): Poles in conjugate pairs (real-valued system).\n"
    "   passive (bool): Enforce passivity on the result.\n"
    "   feedthrough (bool): Fit a constant term.\n"
    "   delays ('auto' | float | dict[tuple[str, str], float]): Delays in seconds removed from the data "
    "before fitting: one for every element, one per element, or 'auto' for estimates from the data. "
    "Explicit delays can reduce the number of poles needed; too large delays make a good stable fit hard.\n"
    "   stable (bool): Keep poles in the left half-plane. False keeps the signs of the given poles and serves "
    "troubleshooting.\n"
    "   silence_warnings (bool): Suppress the warnings of this function.\n\n"
    "Returns:\n   tuple[PoleResidueMatrix, float]: Resulting matrix and RMS error.";

}  // namespace veltrix
