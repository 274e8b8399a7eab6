// `veltrix.Interpolator`: construction from samples, attributes, copies and calls. The one-parameter
// linear method is evaluated by the core; every other case by a SciPy interpolator built from the
// core's real sample matrix and kept in the Python object.
#include "python/structures/interpolator_type.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

using tessel::Interpolator;
using Entry = Interpolator::Entry;

// Makes a sampled function callable from Python. The constructor parses positions, values and
// settings into a core object, spreads and sorts the samples, checks them, and builds a SciPy
// interpolator that is cached beside the core. A call enters through vectorcall, branches on the
// number of parameters, and obtains one row of real components per query point, from the core for
// one-parameter linear data and from the cached SciPy object otherwise. shape_result then folds
// those rows into a number or an array. The samples have no setters, which keeps the cache valid
// until __init__ runs again.
static_assert(std::is_standard_layout_v<InterpolatorObject>,
              "the vectorcall offset is taken with offsetof");

constexpr const char* array_error = "Unable to create return array.";
constexpr const char* no_samples_error = "Interpolator has no valid samples to evaluate.";

PyObject* interpolator_call(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames);
// This pointer is stored in each object, by interpolator_new and get_interpolator_object. The call
// function is declared ahead of its definition so that it can be named here.
constexpr vectorcallfunc call_function = guarded<&interpolator_call>;

// Callers treat null as a failure whose Python error is already set, and return at once.
Interpolator* core(PyObject* self) { return core_of<InterpolatorObject>(self); }

// ---------------------------------------------------------------------------------------------
// Arrays

template <typename T>
T* array_data(PyObject* array) {
    // Nothing here checks the element type: T has to match the array's dtype. Callers also index
    // the result flat, so the array has to be C-contiguous.
    return static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
}

// Vector sizes never exceed PTRDIFF_MAX, so they convert to npy_intp without loss.
npy_intp intp(std::size_t size) { return static_cast<npy_intp>(size); }

// Dimension count of a core object as an unsigned count; 0 for a malformed negative value.
std::size_t dimension_count(const Interpolator& interpolator) {
    return interpolator.dimensions > 0 ? static_cast<std::size_t>(interpolator.dimensions) : 0;
}

// A new float64 array of the sample positions: (n,) with one parameter, (n, d) otherwise.
PyObject* positions_array(const Interpolator& interpolator) {
    const std::size_t d = dimension_count(interpolator);
    const std::size_t size = interpolator.x.size();
    // Positions that do not split into whole samples (never the case for objects built here)
    // are handed out flat rather than cut short.
    if (d <= 1 || d > size || size % d != 0) return make_real_array(interpolator.x);
    // Positions are stored sample after sample, which is the C order of an (n, d) array, so one
    // block copy fills it. Six stored numbers with d = 2 become shape (3, 2).
    npy_intp dims[2] = {intp(size / d), intp(d)};
    PyObject* array = make_array(2, dims, NPY_DOUBLE);
    if (array && size) std::memcpy(array_data<double>(array), interpolator.x.data(), size * sizeof(double));
    return array;
}

PyObject* entry_array(const Entry& entry) {
    // Entries hold complex numbers even when flagged real, and the flag decides which kind of
    // array the caller sees. In entries parsed here, a flagged list has zero imaginary parts, so
    // dropping them loses nothing.
    if (!entry.real) return make_complex_array(entry.values);
    std::vector<double> parts(entry.values.size());
    std::transform(entry.values.begin(), entry.values.end(), parts.begin(),
                   [](const std::complex<double>& v) { return v.real(); });
    return make_real_array(parts);
}

// ---------------------------------------------------------------------------------------------
// Constructor arguments

struct Samples {
    std::vector<double> x;  // sample-major, d coordinates per sample
    // The vector holds n * d numbers: [[0, 0], [1, -1], [2, 0]] gives n = 3, d = 2 and x = 0, 0,
    // 1, -1, 2, 0.
    std::size_t n = 0;
    std::size_t d = 0;
};

// A flat sequence of numbers (one parameter) or a sequence of samples of d numbers each.
bool parse_samples(PyObject* object, Samples& out) {
    // The flat reading is tried first. An error from it is not yet a verdict: [[0, 0], [1, -1]]
    // fails as a list of numbers and is then read item by item below.
    std::vector<double> flat = parse_real_vector(object, "x", true);
    if (!PyErr_Occurred()) {
        if (flat.empty()) {
            PyErr_SetString(PyExc_RuntimeError, "Independent variable 'x' cannot be empty.");
            return false;
        }
        out.n = flat.size();
        out.d = 1;
        out.x = std::move(flat);
        return true;
    }
    // The pending error has to go before the second reading; otherwise the PyErr_Occurred test
    // after the first sample would mistake it for a new failure.
    PyErr_Clear();
    if (!PySequence_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "'x' must be a sequence.");
        return false;
    }
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return false;
    if (size < 1) {
        PyErr_SetString(PyExc_RuntimeError, "Independent variable 'x' must have at least 1 sample.");
        return false;
    }
    std::vector<double> x;
    std::size_t d = 0;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return false;
        std::vector<double> sample = parse_real_vector(item.borrow(), "x[i]", true);
        if (PyErr_Occurred()) return false;
        // The first sample fixes d and the later ones must match it, or the flat vector could not
        // be cut back into samples. [[0, 0], [1]] is refused at its second item.
        if (i == 0) {
            d = sample.size();
            if (d == 0) {
                PyErr_SetString(PyExc_RuntimeError, "Independent variable 'x' must have at least 1 dimension.");
                return false;
            }
        } else if (sample.size() != d) {
            PyErr_SetString(PyExc_RuntimeError, "All samples in 'x' must have the same dimension.");
            return false;
        }
        x.insert(x.end(), sample.begin(), sample.end());
    }
    out.n = static_cast<std::size_t>(size);
    out.d = d;
    out.x = std::move(x);
    return true;
}

// One value list: real numbers give a list flagged real, anything else convertible to complex a
// complex list. False with the complex parser's error pending.
bool parse_interpolator_values(PyObject* object, const char* name, Entry& out) {
    // Real parsing has to come first: real numbers are convertible to complex too, and a list
    // flagged complex takes two columns in the sample matrix and gives complex results. One
    // complex item, as in [1, 2j], makes the whole list complex.
    std::vector<double> real = parse_real_vector(object, name, true);
    if (!PyErr_Occurred()) {
        out.values.assign(real.begin(), real.end());
        out.real = true;
        return true;
    }
    PyErr_Clear();
    std::vector<std::complex<double>> values = parse_complex_vector(object, name, true);
    if (PyErr_Occurred()) return false;
    out.values = std::move(values);
    out.real = false;
    return true;
}

// One flat value list (scalar results) or a sequence of value lists, each of n values.
bool parse_values(PyObject* object, std::size_t n, std::vector<Entry>& out, bool& scalar) {
    Entry entry;
    if (parse_interpolator_values(object, "y", entry)) {
        // Here n is the count before a lone sample is spread, so x = [1] goes with y = [5]. A flat
        // list of the wrong length is refused at this point and not retried as nested lists.
        if (entry.values.size() != n) {
            PyErr_SetString(PyExc_RuntimeError, "'x' and 'y' must have the same length.");
            return false;
        }
        out.push_back(std::move(entry));
        // This flag separates y = [1, 2] from y = [[1, 2]]. Both store one entry, but a
        // single-point call returns a number for the first and a one-element array for the second.
        scalar = true;
        return true;
    }
    // Reading `y` as one list failed, so each item is now taken as a list of its own. Real and
    // complex lists may be mixed, because each entry carries its own flag.
    PyErr_Clear();
    if (!PySequence_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "'y' must be a sequence.");
        return false;
    }
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return false;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item) return false;
        Entry list;
        if (!parse_interpolator_values(item.borrow(), "y", list)) return false;
        if (list.values.size() != n) {
            PyErr_SetString(PyExc_RuntimeError, "Each 'y' value sequence must have the same size as 'x'.");
            return false;
        }
        out.push_back(std::move(list));
    }
    scalar = false;
    return true;
}

// None or an empty sequence: no names; otherwise exactly one str per parameter. `out` is only
// written when every item passed.
bool parse_names(PyObject* value, std::size_t d, std::vector<std::string>& out) {
    if (value == Py_None) {
        out.clear();
        return true;
    }
    if (!PySequence_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "'parameter_names' must be a sequence or None.");
        return false;
    }
    Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return false;
    if (size == 0) {
        out.clear();
        return true;
    }
    // With d = 2, ("a", "b") passes and ("a",) raises ValueError. Negative sizes have been turned
    // away above, so the cast cannot wrap.
    if (static_cast<std::size_t>(size) != d) {
        PyErr_Format(PyExc_ValueError, "'parameter_names' length (%zd) must match the number of parameters (%lld).",
                     size, static_cast<long long>(d));
        return false;
    }
    std::vector<std::string> names;
    names.reserve(d);
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(value, i));
        if (!item) return false;
        if (!PyUnicode_Check(item.borrow())) {
            PyErr_SetString(PyExc_TypeError, "All items in 'parameter_names' must be strings.");
            return false;
        }
        names.emplace_back();
        if (!utf8_text(item.borrow(), names.back())) return false;
    }
    out = std::move(names);
    return true;
}

bool has_repeated_positions(const Interpolator& interpolator) {
    // With several parameters a coordinate may recur, as 0 does in (0, 0) and (0, 1), so the test
    // is limited to one.
    if (interpolator.dimensions != 1) return false;
    const std::vector<double>& x = interpolator.x;
    // Comparisons with NaN are false, so !(a < b) would report NaN as a repeat. Non-finite input
    // is left to the validator's own message.
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return false;
    // Sorted input is expected, and interpolator_init sorts before checking. For 1, 2, 2 the pair
    // (2, 2) fails a < b and is found.
    return std::adjacent_find(x.begin(), x.end(), [](double a, double b) { return !(a < b); }) != x.end();
}

// ValueError unless the object is sound.
bool check_samples(const Interpolator& interpolator) {
    tessel::ErrorHandler errors;
    // The validator decides; the test for repeats runs after it has failed and merely picks the
    // wording.
    if (interpolator.validate(errors)) return true;
    if (has_repeated_positions(interpolator))
        PyErr_SetString(PyExc_ValueError, "Independent variable 'x' cannot contain repeated values.");
    else
        PyErr_SetString(PyExc_ValueError, errors.message.c_str());
    return false;
}

// ---------------------------------------------------------------------------------------------
// SciPy interpolator

// Several parameters are interpolated over a triangulation of the samples, which fails when they do
// not span every parameter (too few samples, or all of them in one hyperplane, as the three made
// from a single sample are). The triangulation library's own report is replaced by one in terms of
// the samples; any other pending error is left as it is.
void explain_triangulation_failure(long long dimensions) {
    // The exception is taken off first because the import and the attribute lookup below should
    // not run with an error pending. This also yields the instance to test.
    PyRef failure(PyErr_GetRaisedException());
    PyRef spatial(PyImport_ImportModule("scipy.spatial"));
    PyRef qhull_error(spatial ? PyObject_GetAttrString(spatial.borrow(), "QhullError") : nullptr);
    // If scipy.spatial cannot be imported or lacks QhullError, this is false and the original
    // exception is put back.
    const bool triangulation = qhull_error && PyType_Check(qhull_error.borrow()) &&
                               PyObject_IsInstance(failure.borrow(), qhull_error.borrow()) == 1;
    // Drops whatever the import, lookup or instance test raised, so the caller sees either the
    // original exception or the new message.
    PyErr_Clear();
    if (!triangulation) {
        PyErr_SetRaisedException(failure.release());
        return;
    }
    // Two parameters need three samples that are not on one line; three parameters need four that
    // are not in one plane.
    PyErr_Format(PyExc_ValueError,
                 "The samples in 'x' cannot be triangulated: interpolation in %lld parameters needs at least %lld "
                 "samples that do not all lie in one hyperplane.",
                 dimensions, dimensions + 1);
}

// New reference to a SciPy interpolator over the samples and the real sample matrix; null with a
// Python error set.
PyObject* build_scipy_interpolator(const Interpolator& interpolator) {
    // LinearNDInterpolator is the one class used below that takes points with several coordinates;
    // the others work along a single axis.
    if (interpolator.dimensions > 1 && interpolator.method != Interpolator::Method::linear) {
        PyErr_SetString(PyExc_ValueError, "Multidimensional interpolation is only available with 'linear' method.");
        return nullptr;
    }
    tessel::ErrorHandler errors;
    // Validated again because this function also serves core objects that did not pass through
    // interpolator_init, such as those wrapped by get_interpolator_object.
    if (!interpolator.validate(errors)) {
        propagate_errors(errors);
        return nullptr;
    }
    const auto n = static_cast<std::size_t>(interpolator.samples);
    const std::vector<double>& matrix = interpolator.real_samples();
    const std::size_t m = interpolator.real_component_count();
    // The block copy below relies on exactly n rows of m columns: a shorter matrix would leave
    // part of the array unset, and a longer one would write past its end.
    if (matrix.size() != n * m) {
        PyErr_SetString(PyExc_RuntimeError, no_samples_error);
        return nullptr;
    }

    PyRef positions(positions_array(interpolator));
    if (!positions) return nullptr;
    npy_intp dims[2] = {intp(n), intp(m)};
    PyRef values(make_array(2, dims, NPY_DOUBLE));
    if (!values) return nullptr;
    if (!matrix.empty())
        std::memcpy(array_data<double>(values.borrow()), matrix.data(), matrix.size() * sizeof(double));

    PyRef module(PyImport_ImportModule("scipy.interpolate"));
    if (!module) return nullptr;
    const char* attribute = nullptr;
    // Stays empty for LinearNDInterpolator, which is then called without keywords; PyObject_Call
    // accepts a null dictionary.
    PyRef kwargs;
    switch (interpolator.method) {
        case Interpolator::Method::linear:
            if (interpolator.dimensions > 1) {
                attribute = "LinearNDInterpolator";
            } else {
                attribute = "make_interp_spline";
                // Axis 0 runs along the samples, so the m columns are interpolated side by side in
                // one object. Degree k = 1 gives straight segments.
                kwargs.reset(Py_BuildValue("{s:i,s:i}", "axis", 0, "k", 1));
                if (!kwargs) return nullptr;
            }
            break;
        case Interpolator::Method::barycentric:
            attribute = "BarycentricInterpolator";
            kwargs.reset(Py_BuildValue("{s:i}", "axis", 0));
            if (!kwargs) return nullptr;
            break;
        case Interpolator::Method::cubicspline:
        case Interpolator::Method::pchip:
            attribute = interpolator.method == Interpolator::Method::pchip ? "PchipInterpolator" : "CubicSpline";
            // Extrapolation is requested whatever the object's own setting is. The "constant"
            // setting is met in call_one_parameter, which clips the query to the sampled range
            // before it gets here.
            kwargs.reset(Py_BuildValue("{s:i,s:O}", "axis", 0, "extrapolate", Py_True));
            if (!kwargs) return nullptr;
            break;
        case Interpolator::Method::akima:
        case Interpolator::Method::makima:
            attribute = "Akima1DInterpolator";
            kwargs.reset(Py_BuildValue("{s:i,s:s,s:O}", "axis", 0, "method",
                                       interpolator.method == Interpolator::Method::akima ? "akima" : "makima",
                                       "extrapolate", Py_True));
            if (!kwargs) return nullptr;
            break;
    }
    // Still null when the method holds a value that matches none of the cases.
    if (!attribute) {
        PyErr_SetString(PyExc_ValueError, "Invalid method");
        return nullptr;
    }
    PyRef factory(PyObject_GetAttrString(module.borrow(), attribute));
    if (!factory) return nullptr;
    PyRef args(PyTuple_Pack(2, positions.borrow(), values.borrow()));
    if (!args) return nullptr;
    PyObject* result = PyObject_Call(factory.borrow(), args.borrow(), kwargs.borrow());
    // Triangulation is used with several parameters, so a one-parameter failure keeps SciPy's own
    // exception.
    if (!result && interpolator.dimensions > 1)
        explain_triangulation_failure(static_cast<long long>(interpolator.dimensions));
    return result;
}

// The object's SciPy interpolator (borrowed), built on first need.
PyObject* scipy_interpolator_of(InterpolatorObject* object, const Interpolator& interpolator) {
    // A failed build leaves null here and is tried again at the next call. Changing
    // parameter_names needs no rebuild, since the build does not read them.
    if (!object->scipy_interpolator) object->scipy_interpolator = build_scipy_interpolator(interpolator);
    return object->scipy_interpolator;
}

// ---------------------------------------------------------------------------------------------
// Calls

// NumPy scalars, zero-dimensional arrays and anything else with the number protocol.
bool is_number(PyObject* value) {
    if (PyArray_IsScalar(value, Generic)) return true;
    // Arrays are judged by dimension before the general test because ndarray implements the number
    // protocol. Without this line, array([0, 1]) would count as a number and not as two points.
    if (PyArray_Check(value)) return PyArray_NDIM(reinterpret_cast<PyArrayObject*>(value)) == 0;
    return PyNumber_Check(value);
}

std::complex<double> combine(Interpolator::Coords coords, double a, double b) {
    // Magnitude and phase were interpolated as separate columns and are joined here: a = 2 and b =
    // pi / 2 give roughly 0 + 2j.
    if (coords == Interpolator::Coords::mag_phase) return {a * std::cos(b), a * std::sin(b)};
    return {a, b};
}

// Shapes `e` rows of `m` real components (one row per query point, in the order of the real
// sample matrix) into the call's result.
PyObject* shape_result(const Interpolator& interpolator, const double* data, std::size_t e, std::size_t m,
                       bool single) {
    const std::size_t k = interpolator.y.size();
    // A real list takes one column and a complex list two, so the counts agree exactly when each
    // list is real.
    const bool all_real = m == k;
    std::vector<std::size_t> columns(k);
    for (std::size_t list = 0, column = 0; list < k; ++list) {
        // Running offsets: lists flagged real, complex, real start at columns 0, 1 and 3, with m =
        // 4. A change to the layout of the sample matrix has to be matched here.
        columns[list] = column;
        column += interpolator.y[list].real ? 1 : 2;
    }
    auto value_at = [&](std::size_t point, std::size_t list) -> std::complex<double> {
        const double* components = data + point * m + columns[list];
        // A real list among complex ones is widened with a zero imaginary part, since the result
        // array has one element type.
        if (interpolator.y[list].real) return {components[0], 0.0};
        return combine(interpolator.coords, components[0], components[1]);
    };

    if (interpolator.scalar_value) {
        const bool real = interpolator.y.front().real;
        if (single) {
            if (real) return PyFloat_FromDouble(data[0]);
            std::complex<double> v = value_at(0, 0);
            return PyComplex_FromDoubles(v.real(), v.imag());
        }
        if (real) {
            npy_intp dims[1] = {intp(e)};
            PyObject* array = make_array(1, dims, NPY_DOUBLE);
            if (!array) return nullptr;
            double* out = array_data<double>(array);
            for (std::size_t i = 0; i < e; ++i) out[i] = data[i * m + columns[0]];
            return array;
        }
        std::vector<std::complex<double>> values(e);
        for (std::size_t i = 0; i < e; ++i) values[i] = value_at(i, 0);
        return make_complex_array(values);
    }

    if (single) {
        // With real lists alone, column and list numbers coincide, so the single row already is
        // the result.
        if (all_real) return make_real_array(std::vector<double>(data, data + k));
        std::vector<std::complex<double>> values(k);
        for (std::size_t list = 0; list < k; ++list) values[list] = value_at(0, list);
        return make_complex_array(values);
    }

    npy_intp dims[2] = {intp(k), intp(e)};
    PyObject* array = make_array(2, dims, all_real ? NPY_DOUBLE : NPY_CDOUBLE);
    if (!array) return nullptr;
    if (all_real) {
        double* out = array_data<double>(array);
        // Results are indexed by list first and point second, so the rows are transposed. With k =
        // 2 and e = 3, list 1 at point 1 moves from data[3] to out[4].
        for (std::size_t list = 0; list < k; ++list)
            for (std::size_t i = 0; i < e; ++i) out[list * e + i] = data[i * m + list];
    } else {
        auto* out = array_data<std::complex<double>>(array);
        for (std::size_t list = 0; list < k; ++list)
            for (std::size_t i = 0; i < e; ++i) out[list * e + i] = value_at(i, list);
    }
    return array;
}

// Calls the SciPy interpolator on the query array and checks that it gave (e, m) doubles.
PyObject* evaluate_with_scipy(PyObject* function, const Interpolator& interpolator, PyObject* query,
                              std::size_t e, std::size_t m, bool single) {
    PyRef result(PyObject_CallOneArg(function, query));
    if (!result) return nullptr;
    if (!PyArray_Check(result.borrow())) {
        PyErr_SetString(PyExc_RuntimeError, "Expected array output.");
        return nullptr;
    }
    auto* array = reinterpret_cast<PyArrayObject*>(result.borrow());
    // Another element type is refused here and not cast by the copy below.
    if (PyArray_TYPE(array) != NPY_DOUBLE) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid output type. Expected 64-bit floats (double).");
        return nullptr;
    }
    const int ndim = PyArray_NDIM(array);
    // -1 marks a dimension the result does not have. It makes the comparison fail and shows in the
    // message: a flat result of 3 values reports shape (3, -1).
    const long long rows = ndim > 0 ? static_cast<long long>(PyArray_DIM(array, 0)) : -1;
    const long long columns = ndim > 1 ? static_cast<long long>(PyArray_DIM(array, 1)) : -1;
    if (ndim != 2 || rows != static_cast<long long>(e) || columns != static_cast<long long>(m)) {
        PyErr_Format(PyExc_RuntimeError,
                     "Invalid output. Expected dimension 2 and shape (%lld, %lld), got dimension %d and shape "
                     "(%lld, %lld).",
                     static_cast<long long>(e), static_cast<long long>(m), ndim, rows, columns);
        return nullptr;
    }
    // Strided or byte-swapped results are read through a C-ordered native copy.
    PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
    if (!descr) return nullptr;
    // PyArray_FromArray takes over the reference to `descr`, so it is not released here.
    PyRef contiguous(PyArray_FromArray(array, descr, NPY_ARRAY_CARRAY_RO));
    if (!contiguous) return nullptr;
    return shape_result(interpolator, array_data<double>(contiguous.borrow()), e, m, single);
}

PyObject* call_one_parameter(InterpolatorObject* object, const Interpolator& interpolator, PyObject* x,
                             std::size_t m) {
    // The core evaluates this case itself, so the call neither looks up nor builds a SciPy object
    // for it.
    const bool native = interpolator.method == Interpolator::Method::linear;
    PyRef function;
    if (!native) {
        // Held through a PyRef while the query is converted: conversion can run Python code that
        // calls __init__ again, and that clears the cached pointer.
        function = PyRef::borrowed(scipy_interpolator_of(object, interpolator));
        if (!function) return nullptr;
    }

    bool single = false;
    double value = 0.0;
    PyRef query;
    std::size_t e = 1;
    if (is_number(x)) {
        value = PyFloat_AsDouble(x);
        // -1.0 is both the failure code and a legitimate query, so the pending error settles which
        // one it is.
        if (value == -1.0 && PyErr_Occurred()) return nullptr;
        single = true;
    } else {
        if (!PySequence_Check(x)) {
            PyErr_SetString(PyExc_TypeError, "'x' must be a number or sequence.");
            return nullptr;
        }
        PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
        if (!descr) return nullptr;
        // Minimum and maximum depth 1 make NumPy refuse nested input. The flags ask for aligned,
        // native doubles in C order, which the core can read through a bare pointer. This call
        // takes over `descr` as well.
        query.reset(PyArray_FromAny(x, descr, 1, 1, NPY_ARRAY_CARRAY_RO, nullptr));
        if (!query) return nullptr;
        e = static_cast<std::size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(query.borrow())));
    }

    if (native) {
        // Dividing keeps the test itself from wrapping, as a product could. With a 64-bit size_t
        // and m = 2, the largest e let through is 2^60 - 1.
        if (m != 0 && e > std::numeric_limits<std::size_t>::max() / sizeof(double) / m) {
            PyErr_SetString(PyExc_MemoryError, array_error);
            return nullptr;
        }
        std::vector<double> rows(e * m);
        // A single number is passed by address as an array of length one, and e still has its
        // initial value of 1.
        const double* queries = single ? &value : array_data<double>(query.borrow());
        if (!interpolator.evaluate_linear(queries, e, rows.data())) {
            PyErr_SetString(PyExc_RuntimeError, no_samples_error);
            return nullptr;
        }
        return shape_result(interpolator, rows.data(), e, m, single);
    }

    // SciPy gets a one-element array and not a bare number, so that the answer has the (1, m)
    // shape that evaluate_with_scipy checks for.
    if (single) {
        npy_intp dims[1] = {1};
        query.reset(make_array(1, dims, NPY_DOUBLE));
        if (!query) return nullptr;
        array_data<double>(query.borrow())[0] = value;
    }
    if (interpolator.extrapolation == Interpolator::Extrapolation::constant && !interpolator.x.empty()) {
        // The positions are sorted, so front and back are the ends of the sampled range. With
        // samples from 0 to 2, a query of 5 becomes 2 and gets the value at that end. Clipping
        // makes a new array, so an array passed in by the caller is not modified.
        query.reset(PyObject_CallMethod(query.borrow(), "clip", "dd", interpolator.x.front(), interpolator.x.back()));
        if (!query) return nullptr;
    }
    return evaluate_with_scipy(function.borrow(), interpolator, query.borrow(), e, m, single);
}

PyObject* call_several_parameters(InterpolatorObject* object, const Interpolator& interpolator, PyObject* x,
                                  std::size_t m) {
    PyRef function = PyRef::borrowed(scipy_interpolator_of(object, interpolator));
    if (!function) return nullptr;
    if (!PySequence_Check(x)) {
        PyErr_SetString(PyExc_TypeError, "'x' must be a sequence.");
        return nullptr;
    }
    Py_ssize_t size = PySequence_Size(x);
    // Catches a failed length query as well as an empty sequence, which has no first item to tell
    // a point from a list of points.
    if (size <= 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "'x' must be a non-empty sequence.");
        return nullptr;
    }
    PyRef first(PySequence_GetItem(x, 0));
    if (!first) return nullptr;

    const auto d = static_cast<long long>(interpolator.dimensions);
    bool single = false;
    PyRef query;
    // The first item decides the reading. With d = 2, [0.5, -0.5] is one point and [[0, 0], [1,
    // 1], [2, 2]] is three, so a flat list cannot mean several points.
    if (is_number(first.borrow())) {
        if (static_cast<long long>(size) != d) {
            PyErr_Format(PyExc_RuntimeError, "'x' must have length %lld.", d);
            return nullptr;
        }
        query.reset(PyArray_FromAny(x, nullptr, 1, 1, 0, nullptr));
        single = true;
    } else {
        Py_ssize_t length = PySequence_Check(first.borrow()) ? PySequence_Size(first.borrow()) : -1;
        if (length < 0) PyErr_Clear();
        // A length of -1 stands for an item without a usable length. It cannot equal d, which is
        // at least 2 on this path.
        if (static_cast<long long>(length) != d) {
            PyErr_Format(PyExc_RuntimeError, "All items in 'x' must have length %lld.", d);
            return nullptr;
        }
        // The length test above covers the first item alone. Asking for exactly two dimensions
        // leaves NumPy to turn down input whose later items differ in length.
        query.reset(PyArray_FromAny(x, nullptr, 2, 2, 0, nullptr));
    }
    if (!query) return nullptr;
    const std::size_t e =
        single ? 1 : static_cast<std::size_t>(PyArray_DIM(reinterpret_cast<PyArrayObject*>(query.borrow()), 0));
    return evaluate_with_scipy(function.borrow(), interpolator, query.borrow(), e, m, single);
}

PyObject* interpolator_call(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    // The raw count may carry a flag bit, which PyVectorcall_NARGS strips.
    const Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    // Both f(q) and f(x=q) are accepted. Vectorcall places keyword values after the positional
    // ones, so a sole argument is args[0] in either form.
    if (positional + keywords != 1 ||
        (keywords == 1 && PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "x") != 0)) {
        PyErr_SetString(PyExc_TypeError, "__call__() takes exactly one argument 'x'.");
        return nullptr;
    }
    if (!core(self)) return nullptr;
    auto* object = as<InterpolatorObject>(self);
    // Converting the query may run Python code that re-initialises this object; the core object
    // in use stays alive until the call ends.
    const std::shared_ptr<Interpolator> interpolator = object->core;
    // shape_result reads y.front() for scalar data, so an object without values has to stop here.
    if (interpolator->y.empty()) {
        PyErr_SetString(PyExc_RuntimeError, no_samples_error);
        return nullptr;
    }
    const std::size_t m = interpolator->real_component_count();
    if (interpolator->dimensions > 1) return call_several_parameters(object, *interpolator, args[0], m);
    return call_one_parameter(object, *interpolator, args[0], m);
}

// ---------------------------------------------------------------------------------------------
// Type slots

PyObject* interpolator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* self = wrapper_new<InterpolatorObject>(type, args, kwargs);
    if (self) {
        auto* object = as<InterpolatorObject>(self);
        // Both fields are set here and not in __init__, because Python can call or free an object
        // whose __init__ never ran, and those paths read them.
        object->scipy_interpolator = nullptr;
        object->vectorcall = call_function;
    }
    return self;
}

int interpolator_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"x", "y", "method", "coords", "extrapolation", "parameter_names", nullptr};
    PyObject* x_arg = nullptr;
    PyObject* y_arg = nullptr;
    const char* method_text = "linear";
    const char* coords_text = "real_imag";
    const char* extrapolation_text = "extrapolate";
    PyObject* names_arg = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|sssO:Interpolator", const_cast<char**>(keywords), &x_arg,
                                     &y_arg, &method_text, &coords_text, &extrapolation_text, &names_arg))
        return -1;

    Interpolator::Method method;
    if (!Interpolator::parse_method(method_text, method)) {
        PyErr_SetString(PyExc_ValueError, "Invalid method");
        return -1;
    }
    Interpolator::Coords coords;
    if (!Interpolator::parse_coords(coords_text, coords)) {
        PyErr_SetString(PyExc_ValueError, "Invalid coords");
        return -1;
    }
    Interpolator::Extrapolation extrapolation;
    if (!Interpolator::parse_extrapolation(extrapolation_text, extrapolation)) {
        PyErr_SetString(PyExc_ValueError, "Invalid extrapolation");
        return -1;
    }

    Samples samples;
    if (!parse_samples(x_arg, samples)) return -1;
    std::vector<Entry> y;
    bool scalar = false;
    if (!parse_values(y_arg, samples.n, y, scalar)) return -1;
    std::vector<std::string> names;
    if (!parse_names(names_arg, samples.d, names)) return -1;

    // Data with several parameters falls back to "extrapolate". The change is remembered so that
    // the warning can wait until the samples have passed their check.
    const bool constant_dropped = extrapolation == Interpolator::Extrapolation::constant && samples.d >= 2;
    if (constant_dropped) extrapolation = Interpolator::Extrapolation::extrapolate;

    auto interpolator = std::make_shared<Interpolator>();
    interpolator->x = std::move(samples.x);
    interpolator->dimensions = static_cast<int64_t>(samples.d);
    interpolator->samples = static_cast<int64_t>(samples.n);
    interpolator->y = std::move(y);
    interpolator->parameter_names = std::move(names);
    interpolator->method = method;
    interpolator->coords = coords;
    interpolator->extrapolation = extrapolation;
    interpolator->scalar_value = scalar;
    // The order matters: spreading can add samples, sorting has to include them, and check_samples
    // finds repeats by comparing neighbours.
    interpolator->spread_single_sample();
    interpolator->sort_samples();
    if (!check_samples(*interpolator)) return -1;

    // A negative result means that the warning was turned into an exception. Returning before the
    // install leaves the object as it was.
    if (constant_dropped && PyErr_WarnEx(PyExc_RuntimeWarning,
                                         "Constant extrapolation is only supported for single-parameter "
                                         "interpolation.",
                                         1) < 0)
        return -1;

    wrapper_install<InterpolatorObject>(self, std::move(interpolator));
    auto* object = as<InterpolatorObject>(self);
    // On a repeated __init__ the cache still belongs to the previous samples; if it were kept,
    // calls would go on using them.
    Py_CLEAR(object->scipy_interpolator);
    // Building now lets the constructor report what SciPy refuses, such as samples that cannot be
    // triangulated, instead of the first call.
    object->scipy_interpolator = build_scipy_interpolator(*object->core);
    return object->scipy_interpolator && !PyErr_Occurred() ? 0 : -1;
}

void interpolator_dealloc(PyObject* self) {
    auto* object = as<InterpolatorObject>(self);
    // The core can outlive this wrapper through other shared pointers. Its back pointer is cleared
    // so that get_interpolator_object does not hand out a freed object, and the comparison leaves
    // a different wrapper's registration alone. The core is null if no __init__ got as far as
    // installing one.
    if (object->core && object->core->python_object == self) object->core->python_object = nullptr;
    // Python releases the memory without running C++ destructors, so the shared pointer is ended
    // by hand, ahead of tp_free.
    object->core.~shared_ptr();
    Py_CLEAR(object->scipy_interpolator);
    Py_TYPE(self)->tp_free(self);
}

// Gives operator== a plain function that compared_by can take as a template argument. The cached
// SciPy objects take no part in the comparison.
bool interpolator_equal(const Interpolator& a, const Interpolator& b) { return a == b; }

// ---------------------------------------------------------------------------------------------
// Attributes and methods

PyObject* get_x(PyObject* self, void*) {
    auto* c = core(self);
    return c ? positions_array(*c) : nullptr;
}

PyObject* get_y(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    // The result mirrors the constructor's input: one array for a flat `y`, a list of arrays for
    // nested lists, even when there is just one.
    if (c->scalar_value) {
        if (c->y.empty()) return make_real_array({});
        return entry_array(c->y.front());
    }
    PyRef list(PyList_New(intp(c->y.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < c->y.size(); ++i) {
        PyObject* array = entry_array(c->y[i]);
        if (!array) return nullptr;
        // PyList_SET_ITEM takes over the array, so it is not released here. If a later array
        // fails, the PyRef drops the list together with the items placed so far.
        PyList_SET_ITEM(list.borrow(), intp(i), array);
    }
    return list.release();
}

PyObject* text(std::string_view value) {
    // A string_view need not end in a null, so its length is passed along.
    return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* get_method(PyObject* self, void*) {
    auto* c = core(self);
    return c ? text(Interpolator::method_name(c->method)) : nullptr;
}

PyObject* get_coords(PyObject* self, void*) {
    auto* c = core(self);
    return c ? text(Interpolator::coords_name(c->coords)) : nullptr;
}

PyObject* get_extrapolation(PyObject* self, void*) {
    auto* c = core(self);
    return c ? text(Interpolator::extrapolation_name(c->extrapolation)) : nullptr;
}

PyObject* get_parameter_names(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    // No names and None are one state, as in parse_names, which turns None or an empty sequence
    // into an empty vector.
    if (c->parameter_names.empty()) Py_RETURN_NONE;
    PyRef tuple(PyTuple_New(intp(c->parameter_names.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < c->parameter_names.size(); ++i) {
        const std::string& name = c->parameter_names[i];
        PyObject* item = PyUnicode_DecodeUTF8(name.data(), intp(name.size()), nullptr);
        if (!item) return nullptr;
        PyTuple_SET_ITEM(tuple.borrow(), intp(i), item);
    }
    return tuple.release();
}

int set_parameter_names(PyObject* self, PyObject* value, void*) {
    if (!core(self)) return -1;
    if (refuse_deletion(value, "parameter_names")) return -1;
    // Reading the items may run Python code; the core object stays alive meanwhile.
    const std::shared_ptr<Interpolator> interpolator = as<InterpolatorObject>(self)->core;
    std::vector<std::string> names = interpolator->parameter_names;
    // Names are parsed into a local and moved in on success, so a refused assignment keeps the old
    // ones.
    if (!parse_names(value, dimension_count(*interpolator), names)) return -1;
    interpolator->parameter_names = std::move(names);
    return 0;
}

PyObject* interpolator_copy(PyObject* self) {
    auto* c = core(self);
    if (!c) return nullptr;
    tessel::CopyMemo memo;
    // The new wrapper starts with an empty cache; a SciPy interpolator is built for it when a call
    // first needs one.
    return get_interpolator_object(Interpolator::copy(*c, memo));
}

PyObject* interpolator_deepcopy(PyObject* self, PyObject*, PyObject*) { return interpolator_copy(self); }

constexpr const char* copy_doc =
    "copy(self)\n--\n\n"
    "Create a copy of this interpolator.\n\n"
    "Returns:\n"
    "    Interpolator: New interpolator with the same samples, values and settings.";

PyMethodDef methods[] = {
    method_row<&interpolator_copy>("copy", copy_doc),
    method_row<&interpolator_copy>("__copy__", copy_doc),
    method_row<&interpolator_deepcopy>("__deepcopy__",
        "Create a copy of this interpolator (samples are never shared, so the memo is not used)."),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes an attribute read-only. Giving one to x, y or method would also mean
// clearing the cached SciPy object, which is built from them.
PyGetSetDef attributes[] = {
    {"properties", guarded<&wrapper_get_properties<InterpolatorObject>>,
     guarded<&wrapper_set_properties<InterpolatorObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<InterpolatorObject>>, guarded<&wrapper_set_id<InterpolatorObject>>,
     "Internal object ID.", nullptr},
    {"x", guarded<&get_x>, nullptr, "ndarray: Independent variable values (read-only).", nullptr},
    {"y", guarded<&get_y>, nullptr, "ndarray | list[ndarray]: Dependent variable values (read-only).", nullptr},
    {"method", guarded<&get_method>, nullptr, "str: Interpolation method (read-only).", nullptr},
    {"coords", guarded<&get_coords>, nullptr,
     "str: Interpolation coordinate system for complex values (read-only).", nullptr},
    {"extrapolation", guarded<&get_extrapolation>, nullptr,
     "str: Extrapolation strategy for out-of-range query points (read-only).", nullptr},
    {"parameter_names", guarded<&get_parameter_names>, guarded<&set_parameter_names>,
     "tuple[str, ...] | None: Names for each parameter in x.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* documentation =
    "Interpolator(x, y, method=\"linear\", coords=\"real_imag\", extrapolation=\"extrapolate\", "
    "parameter_names=None)\n--\n\n"
    "Function of one or more parameters given by samples.\n\n"
    "Calling the interpolator with query points returns the interpolated values: a number for a "
    "single point, an array for several.\n\n"
    "Args:\n"
    "    x: Sample positions. A sequence of numbers for a single parameter, or a sequence of "
    "samples, each a sequence with one number per parameter. A single sample is spread into three "
    "around it; with a single parameter the samples are sorted, and repeated positions are not "
    "allowed.\n"
    "    y: Values at the samples: a sequence of real or complex numbers, one per sample, or a "
    "sequence of such sequences to interpolate several values over the same samples.\n"
    "    method: Interpolation method (see below). Methods other than \"linear\" require a single "
    "parameter.\n"
    "    coords: Coordinates used to interpolate complex values: \"real_imag\" for real and "
    "imaginary parts, \"mag_phase\" for magnitude and phase.\n"
    "    extrapolation: \"extrapolate\" continues the interpolation beyond the sampled range; "
    "\"constant\" holds the end values (single parameter only).\n"
    "    parameter_names: Optional names, one for each parameter.\n\n"
    "Methods:\n\n"
    "=============== ==================================================\n"
    "Name            Description\n"
    "=============== ==================================================\n"
    "\"linear\"        Linear interpolation between neighbouring points\n"
    "\"barycentric\"   Barycentric Lagrange interpolation\n"
    "\"cubicspline\"   Cubic spline\n"
    "\"pchip\"         Piecewise cubic Hermite interpolating polynomial\n"
    "\"akima\"         Akima interpolation\n"
    "\"makima\"        Modified Akima interpolation\n"
    "=============== ==================================================\n\n"
    "Examples:\n"
    "    >>> f = Interpolator([0, 1, 2], [-1, 1, 1])\n"
    "    >>> f(0.5)\n"
    "    0.0\n"
    "    >>> f([0, 1.5])\n"
    "    array([-1.,  1.])\n"
    "    >>> g = Interpolator([[0, 0], [1, -1], [2, 0]], [10, 20, 30],\n"
    "    ...                  parameter_names=(\"a\", \"b\"))\n"
    "    >>> g([0.5, -0.5])\n"
    "    15.0\n\n"
    "Note:\n"
    "    Phases of complex values interpolated in magnitude and phase are unwrapped along the "
    "samples only when there is a single parameter.";

}  // namespace

PyTypeObject* interpolator_type() {
    // Static because instances keep pointing at their type, and each caller has to get the same
    // one. The vectorcall offset tells Python where in an instance to find the call pointer.
    static PyTypeObject type = wrapper_type<InterpolatorObject>({
        .name = "veltrix.Interpolator",
        .doc = documentation,
        .new_object = guarded<&interpolator_new>,
        .init = guarded<&interpolator_init>,
        .dealloc = guarded<&interpolator_dealloc>,
        .richcompare = compared_by<InterpolatorObject, &interpolator_equal>,
        .vectorcall_offset = offsetof(InterpolatorObject, vectorcall),
        .methods = methods,
        .getset = attributes,
    });
    return &type;
}

PyObject* get_interpolator_object(const std::shared_ptr<tessel::Interpolator>& interpolator) {
    if (!interpolator) {
        PyErr_SetString(PyExc_RuntimeError, "Missing interpolator.");
        return nullptr;
    }
    // An existing wrapper has to be returned here. If it reached the assignments below, its cached
    // SciPy pointer would be overwritten and the reference it owns lost.
    if (interpolator->python_object) return Py_NewRef(interpolator->python_object);
    PyObject* self = get_or_create_wrapper<InterpolatorObject>(interpolator_type(), interpolator);
    if (self) {
        auto* object = as<InterpolatorObject>(self);
        // A wrapper made by this route gets its two extra fields here, as interpolator_new sets
        // them for objects constructed from Python.
        object->scipy_interpolator = nullptr;
        object->vectorcall = call_function;
    }
    return self;
}

}  // namespace veltrix
