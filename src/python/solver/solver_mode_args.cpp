// The sort specification and the source time shared by the mode exports of ports.
#include "python/solver/solver_mode_args.hpp"

#include <algorithm>

#include "layout/component.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

// Turns a polarization and a frequency list into solver objects, both through classes of the
// shared module table. A polarization other than TE or TM leaves the key null and takes the call
// without keywords, unless a Python error is already pending, which is then passed on.
PyObject* make_mode_sort_spec(tessel::Polarization polarization) {
    const char* key = nullptr;
    if (polarization == tessel::Polarization::te) key = "TE_fraction";
    if (polarization == tessel::Polarization::tm) key = "TM_fraction";
    if (!key) {
        if (PyErr_Occurred()) return nullptr;
        return PyObject_Call(solvane_modules().mode_sort_spec, solvane_modules().empty_tuple, nullptr);
    }
    PyRef keywords(Py_BuildValue("{s:s,s:d}", "filter_key", key, "filter_reference", 0.5));
    return call_solvane(solvane_modules().mode_sort_spec, keywords.borrow());
}

PyObject* make_solvane_source_time(const std::vector<double>& frequencies, int& count) {
    // NaN is refused with the non-positive values: the pulse could not cover it.
    if (frequencies.empty() || !std::all_of(frequencies.begin(), frequencies.end(), [](double f) { return f > 0; })) {
        PyErr_SetString(PyExc_ValueError, "Frequencies must be positive.");
        return nullptr;
    }
    const auto [low, high] = std::minmax_element(frequencies.begin(), frequencies.end());
    double f_min = *low;
    double f_max = *high;
    const double band = f_max - f_min;
    const double centre = 0.5 * (f_max + f_min);
    const double ratio = band / centre;
    // The count grows with the relative band. One frequency has ratio 0 and gives 1; an optical
    // list from 190 to 210 has ratio 0.1 and gives int(0.444 × 5 + 1) = 3. The ratio stays below 2
    // for positive frequencies, which bounds the count.
    if (tessel::Component::is_electrical_request(frequencies))
        count = int((1.0 - 1.0 / (3.0 * ratio * ratio + 1.0)) * 2.5 + 1.0);
    else
        count = int((1.0 - 1.0 / (8.0 * ratio + 1.0)) * 5.0 + 1.0);
    // Widening comes after the count, which therefore reflects the band as given. A single
    // frequency of 200 yields a pulse from 198 to 202.
    if (band < 0.02 * centre) {
        f_min = 0.99 * centre;
        f_max = 1.01 * centre;
    }
    PyRef keywords(Py_BuildValue("{s:d,s:d}", "fmin", f_min, "fmax", f_max));
    return call_solvane(solvane_modules().gaussian_pulse_from_range, keywords.borrow());
}

}  // namespace veltrix
