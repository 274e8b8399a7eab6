// pole_residue_fit: argument checks, the delay map, one fit from given poles or a search over the model
// order, and passivity enforcement of the result.
#include "python/circuit/network/pole_residue_fit_function.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/finite_values.hpp"
#include "network/dense_network.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/s_matrix.hpp"
#include "network/vector_fit_kernels.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/signal_watch.hpp"

namespace veltrix {

namespace {

using tessel::DelayMap;
using tessel::PoleResidueMatrix;
using Poles = std::vector<std::complex<double>>;

constexpr const char* delays_type_message =
    "Argument 'delays' must be a mapping of port tuples to values, a single number, or 'auto'.";

// Correction rounds of the passivity enforcement of a fitted model.
constexpr uint64_t enforcement_iterations = 20;

// Not given: none; "auto": estimated from the data; a dict: per element; a number: every element of
// the data, 0 adding nothing.
bool parse_fit_delays(PyObject* delays, const tessel::SMatrix& data, DelayMap& out) {
    if (!delays) return true;
    if (PyUnicode_Check(delays)) {
        if (PyUnicode_CompareWithASCIIString(delays, "auto") != 0) {
            PyErr_SetString(PyExc_TypeError, delays_type_message);
            return false;
        }
        data.estimate_delays_minimum_phase(out);
        return true;
    }
    if (PyDict_Check(delays)) return parse_delay_entries(delays, out);
    const double value = PyFloat_AsDouble(delays);
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, delays_type_message);
        return false;
    }
    if (!check_single_delay(value)) return false;
    if (value > 0)
        for (const auto& [key, values] : data.elements) out.emplace(key, value);
    return true;
}

// The given poles from the last to the first; with `stable`, positive real parts negated; with
// `real`, each complex pole directly followed by its conjugate, taking a matching given pole out of
// the remaining ones. The flags say which warnings are due.
Poles starting_poles(Poles remaining, bool real, bool stable, bool& reflected, bool& conjugates_added) {
    auto reflect = [&](std::complex<double>& pole) {
        if (stable && pole.real() > 0) pole.real(-pole.real());
    };
    Poles result;
    result.reserve(2 * remaining.size());
    while (!remaining.empty()) {
        std::complex<double> pole = remaining.back();
        remaining.pop_back();
        if (stable && pole.real() > 0) reflected = true;
        reflect(pole);
        result.push_back(pole);
        if (!real || pole.imag() == 0) continue;
        const std::complex<double> conjugate = std::conj(pole);
        bool found = false;
        for (std::size_t i = 0; i < remaining.size() && !found; ++i) {
            std::complex<double> candidate = remaining[i];
            reflect(candidate);
            if (candidate == conjugate) {
                remaining[i] = remaining.back();
                remaining.pop_back();
                found = true;
            }
        }
        result.push_back(conjugate);
        if (!found) conjugates_added = true;
    }
    return result;
}

struct FitSettings {
    // Asked between the steps of fits, tests and corrections.
    std::function<bool()> interrupted;
    bool real = false;
    bool feedthrough = false;
    bool stable = true;
    bool passive = true;
    int64_t max_iterations = 100;
    int64_t max_stale_iterations = 3;
    double tolerance = 0;  // of each fit: 0 with passivity, so that each fit runs to its limits
    DelayMap delays;
};

// One fit into `model`; its RMS error, or NaN with the fit's error raised (or the signal handler's
// exception pending).
double fit_once(const FitSettings& settings, const tessel::SMatrix& data, const Poles& poles,
                PoleResidueMatrix& model) {
    tessel::ErrorHandler errors;
    const double error =
        PoleResidueMatrix::fit(settings.real, settings.feedthrough, settings.stable, data, poles,
                               settings.max_iterations, settings.tolerance, settings.max_stale_iterations,
                               settings.delays, model, errors, settings.interrupted);
    if (settings.interrupted()) return std::numeric_limits<double>::quiet_NaN();
    if (propagate_errors(errors)) return std::numeric_limits<double>::quiet_NaN();
    if (error < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Vector fit failed.");
        return std::numeric_limits<double>::quiet_NaN();
    }
    return error;
}

// The model corrected in place; its error against the data afterwards (NaN once interrupted).
double enforced_error(const FitSettings& settings, const tessel::SMatrix& data, PoleResidueMatrix& model) {
    model.enforce_passivity(settings.real, settings.feedthrough, data.frequencies, enforcement_iterations,
                            tessel::passivity_feedthrough_margin, tessel::passivity_band_margin,
                            settings.interrupted);
    return settings.interrupted() ? std::numeric_limits<double>::quiet_NaN() : model.get_rms_error(data);
}

bool warn(bool silenced, const char* message) {
    return silenced || PyErr_WarnEx(PyExc_RuntimeWarning, message, 1) == 0;
}

// The arguments as the Python caller gave them, with their defaults.
struct FitArguments {
    PyObject* s_matrix = nullptr;
    PyObject* initial_poles = nullptr;
    long min_poles = 0;
    long max_poles = 30;
    double loss_factor = 1e-3;
    double rms_error_tolerance = 1e-4;
    long max_iterations = 100;
    long max_stale_iterations = 3;
    int real = 0;
    int passive = 1;
    int feedthrough = 0;
    PyObject* delays = nullptr;
    int stable = 1;
    int silence_warnings = 0;
};

// Parses and checks the arguments, reads the data and the given poles; false with an exception set.
bool parse_fit_arguments(PyObject* args, PyObject* kwargs, FitArguments& a, std::shared_ptr<tessel::SMatrix>& data,
                         Poles& given) {
    static const char* keywords[] = {"s_matrix", "initial_poles", "min_poles", "max_poles", "loss_factor",
                                     "rms_error_tolerance", "max_iterations", "max_stale_iterations", "real",
                                     "passive", "feedthrough", "delays", "stable", "silence_warnings", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OllddllpppOpp:pole_residue_fit", const_cast<char**>(keywords),
                                     &a.s_matrix, &a.initial_poles, &a.min_poles, &a.max_poles, &a.loss_factor,
                                     &a.rms_error_tolerance, &a.max_iterations, &a.max_stale_iterations, &a.real,
                                     &a.passive, &a.feedthrough, &a.delays, &a.stable, &a.silence_warnings))
        return false;
    if (!PyObject_TypeCheck(a.s_matrix, s_matrix_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 's_matrix' must be an SMatrix instance.");
        return false;
    }
    data = smatrix_from_object(a.s_matrix);
    if (!data) return false;
    if (a.initial_poles) {
        given = parse_complex_vector(a.initial_poles, "initial_poles", true);
        if (PyErr_Occurred()) return false;
        // A pole that is not finite makes every basis column of the fit NaN.
        if (!tessel::all_finite(given.data(), given.size())) {
            PyErr_SetString(PyExc_ValueError, "Argument 'initial_poles' must hold finite values.");
            return false;
        }
    }
    if (a.min_poles < 0 || a.max_poles < 0 || a.max_iterations < 0 || a.max_stale_iterations < 0) {
        PyErr_SetString(PyExc_ValueError,
                        "Arguments 'min_poles', 'max_poles', 'max_iterations', and 'max_stale_iterations' cannot "
                        "be negative.");
        return false;
    }
    // The starting poles are loss_factor times their frequencies; a tolerance of NaN would end the
    // search after its first order without reaching anything. Any other number has its meaning
    // (below 0 no fit stops early; infinity stops at the first order).
    if (!std::isfinite(a.loss_factor)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'loss_factor' must be a finite number.");
        return false;
    }
    if (std::isnan(a.rms_error_tolerance)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'rms_error_tolerance' must be a number, not NaN.");
        return false;
    }
    return true;
}

// One fit from the caller's poles, enforced when asked; null with an exception set (the signal
// handler's included).
std::shared_ptr<PoleResidueMatrix> fit_given_poles(const FitSettings& settings, const SignalWatch& signals,
                                                   const tessel::SMatrix& data, Poles given, bool silenced,
                                                   double& error) {
    bool reflected = false;
    bool conjugates_added = false;
    const Poles poles = starting_poles(std::move(given), settings.real, settings.stable, reflected, conjugates_added);
    if (reflected &&
        !warn(silenced, "Initial poles with positive real part are anti-causal in the 's = -i h f' convention "
                        "(see 'PoleResidueMatrix') and were reflected onto the stable half-plane. If they come "
                        "from the 'exp(+i omega t)' convention, negate the poles and conjugate the S matrix "
                        "data."))
        return nullptr;
    if (conjugates_added &&
        !warn(silenced, "If 'real=True', 'initial_poles' must come in conjugate pairs. Adding conjugates of "
                        "provided ones."))
        return nullptr;
    auto result = std::make_shared<PoleResidueMatrix>();
    error = fit_once(settings, data, poles, *result);
    if (PyErr_Occurred()) return nullptr;
    if (settings.passive) error = enforced_error(settings, data, *result);
    if (signals.raised()) return nullptr;
    return result;
}

// Fits of growing order from `min_poles` until one reaches the tolerance; the best model kept
// (with passivity, only passive ones after the first); null with an exception set.
std::shared_ptr<PoleResidueMatrix> search_model_order(const FitSettings& settings, const SignalWatch& signals,
                                                      const tessel::SMatrix& data, FitArguments& a, bool silenced,
                                                      double& error) {
    if (a.max_poles < a.min_poles) {
        PyErr_SetString(PyExc_TypeError, "'min_poles' cannot be greater than 'max_poles'.");
        return nullptr;
    }
    const std::size_t frequency_count = data.frequencies.size();
    if (frequency_count < 2) {
        PyErr_SetString(PyExc_ValueError, "At least 2 frequencies are required.");
        return nullptr;
    }
    // The largest model the fit accepts for this many frequencies.
    std::size_t limit = frequency_count - 2;
    if (!settings.real) limit = std::min(limit, (frequency_count - (settings.feedthrough ? 1 : 0)) / 2);
    if (limit < static_cast<std::size_t>(a.max_poles)) {
        if (!silenced &&
            PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "'max_poles' can be at most %zu due to the number of frequencies (%zu).", limit,
                             frequency_count) < 0)
            return nullptr;
        a.max_poles = static_cast<long>(limit);
        a.min_poles = std::min(a.min_poles, a.max_poles);
    }
    constexpr double none_yet = std::numeric_limits<double>::max();
    double best = none_yet;
    std::shared_ptr<PoleResidueMatrix> result;
    // The first order is always tried, so that a tolerance no error can exceed still gives a model.
    for (long n = a.min_poles; n <= a.max_poles && (n == a.min_poles || best > a.rms_error_tolerance); ++n) {
        Poles poles(static_cast<std::size_t>(n));
        tessel::initial_poles(settings.real, data.frequencies, poles, a.loss_factor);
        auto candidate = std::make_shared<PoleResidueMatrix>();
        double candidate_error = fit_once(settings, data, poles, *candidate);
        if (PyErr_Occurred()) return nullptr;
        if (!(best > candidate_error)) continue;
        if (settings.passive) {
            candidate_error = enforced_error(settings, data, *candidate);
            if (signals.raised()) return nullptr;
            if (!(best > candidate_error)) continue;
            if (result) {
                const std::optional<bool> passive = candidate->is_passive(settings.interrupted);
                if (!passive) return nullptr;
                if (!*passive) continue;
            }
        }
        result = std::move(candidate);
        best = candidate_error;
    }
    // An empty model with the largest double as its error would pass for a result.
    if (!result) {
        PyErr_Format(PyExc_RuntimeError, "Vector fit failed: no model of %ld to %ld poles reached a finite RMS error.",
                     a.min_poles, a.max_poles);
        return nullptr;
    }
    error = best;
    return result;
}

}  // namespace

PyObject* pole_residue_fit_function(PyObject*, PyObject* args, PyObject* kwargs) {
    FitArguments a;
    std::shared_ptr<tessel::SMatrix> data;
    Poles given;
    if (!parse_fit_arguments(args, kwargs, a, data, given)) return nullptr;
    SignalWatch signals;
    FitSettings settings;
    settings.interrupted = std::ref(signals);
    settings.real = a.real != 0;
    settings.feedthrough = a.feedthrough != 0;
    settings.stable = a.stable != 0;
    settings.passive = a.passive != 0;
    settings.max_iterations = a.max_iterations;
    settings.max_stale_iterations = a.max_stale_iterations;
    settings.tolerance = settings.passive ? 0.0 : a.rms_error_tolerance;
    if (!parse_fit_delays(a.delays, *data, settings.delays)) return nullptr;
    const bool silenced = a.silence_warnings != 0;

    double error = 0;
    const std::shared_ptr<PoleResidueMatrix> result =
        given.empty() ? search_model_order(settings, signals, *data, a, silenced, error)
                      : fit_given_poles(settings, signals, *data, std::move(given), silenced, error);
    if (!result) return nullptr;

    if (settings.passive) {
        const std::optional<bool> passive = result->is_passive(settings.interrupted);
        if (!passive) return nullptr;  // the handler's exception is pending
        if (!*passive && !warn(silenced, "Passivity enforcement failed: result is not passive.")) return nullptr;
    }
    if (error > a.rms_error_tolerance && !silenced) {
        PyRef value(PyFloat_FromDouble(error));
        if (!value) return nullptr;
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "Desired RMS error tolerance not reached: %S.", value.borrow()) <
            0)
            return nullptr;
    }
    PyRef model(get_pole_residue_matrix_object(result));
    if (!model) return nullptr;
    return Py_BuildValue("(Od)", model.borrow(), error);
}

}  // namespace veltrix
