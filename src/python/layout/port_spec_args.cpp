// Path profiles, impedances and polarizations of port specifications from their Python forms.
#include "python/layout/port_spec_args.hpp"

#include <complex>
#include <string>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/interpolator.hpp"
#include "python/frame/convert.hpp"
#include "python/structures/interpolator_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

namespace {

constexpr const char* profiles_name = "path_profiles";

// A Python number as a double; false with the conversion error pending.
bool number_item(PyObject* item, double& out) {
    // PyFloat_AsDouble returns -1.0 both for a failed conversion and for a genuine -1, so only the
    // pending error tells them apart. An offset of -1.0 passes.
    out = PyFloat_AsDouble(item);
    return !(out == -1.0 && PyErr_Occurred());
}

// The constant impedance: one parameter sampled at 0 and 1, the value repeated in one complex
// series per mode.
std::shared_ptr<tessel::Interpolator> constant_impedance(std::complex<double> z, uint32_t num_modes) {
    auto impedance = std::make_shared<tessel::Interpolator>();
    // Equal values at both sample points keep the series constant between 0 and 1. For z = 50 and
    // two modes, `y` holds two entries, each with the values {50, 50}.
    impedance->x = {0.0, 1.0};
    impedance->dimensions = 1;
    impedance->samples = 2;
    impedance->y.assign(num_modes, tessel::Interpolator::Entry{{z, z}, false});
    return impedance;
}

}  // namespace

bool parse_path_profile(PyObject* entry, const char* name, tessel::PathProfile& out) {
    if (reject_none(entry, name, true)) return false;
    if (!PySequence_Check(entry) || PySequence_Size(entry) != 3) {
        // PySequence_Size may have failed with an error of its own. Clearing it lets the one
        // TypeError below cover both a non-sequence and a wrong length.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of length 3.", name);
        return false;
    }
    // PySequence_GetItem returns new references; the array releases them on whichever path the
    // function leaves.
    PyRef items[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        items[i] = PyRef(PySequence_GetItem(entry, i));
        if (!items[i]) return false;
    }
    double width = 0, offset = 0;
    if (!number_item(items[0].borrow(), width)) return false;
    if (width <= 0) {
        PyErr_SetString(PyExc_ValueError, "Width must be positive.");
        return false;
    }
    tessel::PathProfile profile;
    if (!to_integer_length(width, profile.width, LengthRounding::add_half_truncate)) return false;
    if (!number_item(items[1].borrow(), offset) || !to_integer_length(offset, profile.offset)) return false;
    profile.layer = parse_layer_default_technology(items[2].borrow(), nullptr, "", true);
    // The layer comes back by value, so the error indicator is the only sign of a failed lookup.
    // That works because each earlier failure has already returned, leaving no older error pending
    // here.
    if (PyErr_Occurred()) return false;
    out = profile;
    return true;
}

bool parse_path_profiles(PyObject* value, bool allow_none, tessel::ProfileMap& out) {
    if (is_none(value)) {
        if (!allow_none) {
            reject_none(value, profiles_name, true);
            return false;
        }
        out.clear();
        return true;
    }
    tessel::ProfileMap profiles;
    if (PyDict_Check(value)) {
        // A snapshot of the entries: the conversions below may run code that changes the dictionary.
        PyRef entries(PyDict_Items(value));
        if (!entries) return false;
        const Py_ssize_t count = PyList_GET_SIZE(entries.borrow());
        for (Py_ssize_t i = 0; i < count; ++i) {
            // The pair, key and value are borrowed from the snapshot list, which keeps them alive
            // even when a conversion drops them from the dictionary.
            PyObject* pair = PyList_GET_ITEM(entries.borrow(), i);
            PyObject* key = PyTuple_GET_ITEM(pair, 0);
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "Keys in '%s' must be strings.", profiles_name);
                return false;
            }
            std::string name;
            if (!utf8_text(key, name)) return false;
            tessel::PathProfile profile;
            // The key also names the entry in messages, so the move of `name` into the map has to
            // come after this call.
            if (!parse_path_profile(PyTuple_GET_ITEM(pair, 1), name.c_str(), profile)) return false;
            profiles[std::move(name)] = profile;
        }
    } else {
        PyRef iterator(PyObject_GetIter(value));
        if (!iterator) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "Argument '%s' must be iterable.", profiles_name);
            return false;
        }
        std::size_t index = 0;
        // PyIter_Next gives null both at the end and when the iterator raises; the error test
        // after the loop separates the two.
        while (PyRef item{PyIter_Next(iterator.borrow())}) {
            // Messages and storage count from zero: a bad third item is reported as
            // path_profiles[2], and a good one is stored under the unnamed key for 2.
            std::string name = std::string(profiles_name) + "[" + std::to_string(index) + "]";
            tessel::PathProfile profile;
            if (!parse_path_profile(item.borrow(), name.c_str(), profile)) return false;
            profiles[tessel::unnamed_profile_key(index++)] = profile;
        }
        if (PyErr_Occurred()) return false;
    }
    out = std::move(profiles);
    return true;
}

bool parse_port_impedance(PyObject* value, uint32_t num_modes, std::shared_ptr<tessel::Interpolator>& out) {
    if (is_none(value)) {
        out = nullptr;
        return true;
    }
    if (PyObject_TypeCheck(value, interpolator_type())) {
        auto* source = core_of<InterpolatorObject>(value);
        if (!source) return false;
        tessel::CopyMemo memo;
        auto impedance = tessel::Interpolator::copy(*source, memo);
        // A single series is spread over the modes: with `num_modes` 3, `y` grows from one entry
        // to three equal ones. One mode takes this branch too, which clears `scalar_value`. An
        // interpolator without series fails the count test below, because the callers keep
        // `num_modes` at 1 or more.
        if (impedance->y.size() == 1) {
            impedance->scalar_value = false;
            const tessel::Interpolator::Entry series = impedance->y.front();
            impedance->y.resize(num_modes, series);
            impedance->invalidate_real_samples();
        } else if (impedance->y.size() != num_modes) {
            PyErr_SetString(PyExc_RuntimeError,
                            "'impedance' interpolator must have a single value or one value per mode.");
            return false;
        }
        out = std::move(impedance);
        return true;
    }
    const Py_complex z = PyComplex_AsCComplex(value);
    // As with doubles, a real part of -1.0 alone is no failure: the constant -1+2j is accepted.
    if (z.real == -1.0 && PyErr_Occurred()) return false;
    out = constant_impedance({z.real, z.imag}, num_modes);
    return true;
}

std::shared_ptr<tessel::Interpolator> resized_impedance(const tessel::Interpolator& impedance, uint32_t num_modes) {
    tessel::CopyMemo memo;
    auto resized = tessel::Interpolator::copy(impedance, memo);
    // back() needs at least one element, so a copy without series is returned as it is. Otherwise
    // the series {a, b} become {a, b, b, b} for four modes and {a} for one.
    if (!resized->y.empty()) {
        const tessel::Interpolator::Entry last = resized->y.back();
        resized->y.resize(num_modes, last);
        resized->invalidate_real_samples();
    }
    return resized;
}

bool parse_polarization(std::string_view text, tessel::Polarization& out) {
    // Matching is exact: "Te" or " TE" ends in the ValueError, with `out` unchanged.
    if (text.empty() || text == "None") {
        out = tessel::Polarization::none;
    } else if (text == "TE" || text == "te") {
        out = tessel::Polarization::te;
    } else if (text == "TM" || text == "tm") {
        out = tessel::Polarization::tm;
    } else {
        PyErr_SetString(PyExc_ValueError, "Argument 'polarization' must be 'TE', 'TM', or None.");
        return false;
    }
    return true;
}

}  // namespace veltrix
