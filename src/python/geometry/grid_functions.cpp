// Module functions that snap numbers and points to the layout grid, and `_triangulate`.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "geometry/triangulation.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// `nearest` works on whole units in `snap_units`; the other two work on doubles in
// `round_on_grid`, which treats whatever is not `floor` as `ceil`.
enum class Rounding { nearest, floor, ceil };

// Nearest multiple of g, ties to the larger one, in exact integer arithmetic.
int64_t snap_units(int64_t value, int64_t g) {
    // 128 bits keep both this sum and the product below from overflowing. With g = 10, the value
    // 15 becomes 20, quotient 2, result 20; the tie at -15 becomes -10, quotient -1, result -10,
    // again the larger multiple.
    __int128 shifted = __int128(value) + g / 2;
    __int128 quotient = shifted / g;
    // C++ division truncates toward zero, which is one too high for a negative inexact quotient:
    // with g = 10, the value -16 shifts to -11, which divides to -1 and is lowered to -2, giving
    // -20.
    if (shifted % g != 0 && shifted < 0) --quotient;  // floor division
    __int128 result = quotient * g;
    // A multiple past the 64-bit range is held at the limit, since narrowing it would wrap to the
    // opposite sign.
    return int64_t(std::clamp<__int128>(result, INT64_MIN, INT64_MAX));
}

// Rounding down or up in floating point. The value must convert to integer units as a length does
// (finite, within the 64-bit range), so these functions accept exactly what `snap_to_grid` accepts;
// false with the length converter's error pending.
bool round_on_grid(double x, double step, Rounding rounding, double& out) {
    // `units` is not read again: the conversion serves as the range check, while the rounding
    // works on `x` itself, so fractions of a unit still count.
    int64_t units = 0;
    if (!to_integer_length(x, units)) return false;
    double e = (x * tessel::units_per_user_length) / step;
    // A double of magnitude 2^52 or more has no fractional part, so it is already a whole number
    // of steps. Below that, e = 2.5 becomes 2 for floor and 3 for ceil, and e = -2.5 becomes -3
    // and -2.
    if (std::fabs(e) < 4503599627370496.0) e = rounding == Rounding::floor ? std::floor(e) : std::ceil(e);
    out = to_user_length(e * step);
    return true;
}

// Grid step in units: the configured grid or the given one, times `multiple`. False with a Python
// error pending.
bool grid_step(PyObject* grid, int multiple, int64_t& step) {
    int64_t units = tessel::global_config.grid;
    if (grid && grid != Py_None) {
        if (!parse_length(grid, units)) return false;
        // The test is on the converted units, because the step later divides in both rounding
        // paths.
        if (units < 1) {
            PyErr_SetString(PyExc_ValueError, "'grid' must be greater than 0.");
            return false;
        }
    }
    if (multiple < 1) {
        PyErr_SetString(PyExc_ValueError, "'multiple' must be greater than 0.");
        return false;
    }
    // A 64-bit value times an int always fits in 128 bits, so the range can be tested after
    // multiplying. A grid of 5 units with `multiple` 3 gives a step of 15.
    __int128 product = __int128(units) * multiple;
    if (product > INT64_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Grid step out of range.");
        return false;
    }
    step = int64_t(product);
    return true;
}

// Applies one rounding to a value given as 2D points, numbers or one number.
PyObject* round_values(PyObject* value, int64_t step, Rounding rounding) {
    // Used for a list of numbers and for a single number; the points branch has its own loop. When
    // `ok` comes back false, a Python error is pending and the result must be dropped.
    auto apply = [&](double x, bool& ok) -> double {
        if (rounding != Rounding::nearest) {
            double result = 0;
            ok = round_on_grid(x, double(step), rounding, result);
            return result;
        }
        int64_t units = 0;
        ok = to_integer_length(x, units);
        return to_user_length(double(snap_units(units, step)));
    };
    // The accepted forms are tried in turn: points, numbers, one number. The pending Python error
    // is what tells whether a parse matched, so none may be pending on entry, and each failed
    // attempt is cleared before the next.
    auto points = parse_vector2_sequence(value, "value", true);
    if (!PyErr_Occurred()) {
        Py_ssize_t shape[2] = {Py_ssize_t(points.size()), 2};
        std::vector<double> coordinates;
        coordinates.reserve(points.size() * 2);
        for (const auto& p : points) {
            for (int axis = 0; axis < 2; ++axis) {
                if (rounding != Rounding::nearest) {
                    double result = 0;
                    // Once the value has parsed as points, a coordinate that cannot be converted
                    // ends the call with its own error; the other forms are not tried.
                    if (!round_on_grid(p[axis], double(step), rounding, result)) return nullptr;
                    coordinates.push_back(result);
                    continue;
                }
                int64_t units = 0;
                if (!to_integer_length(p[axis], units)) return nullptr;
                coordinates.push_back(double(snap_units(units, step)) * tessel::user_length_per_unit);
            }
        }
        PyObject* array = make_array(2, shape, NPY_DOUBLE);
        // The coordinates were pushed as x0, y0, x1, y1, the row order of an (n, 2) array. With no
        // points the copy is skipped, and a null array is returned as the failure.
        if (array && !coordinates.empty())
            std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), coordinates.data(),
                        coordinates.size() * sizeof(double));
        return array;
    }
    PyErr_Clear();
    auto numbers = parse_real_vector(value, "value", true);
    if (!PyErr_Occurred()) {
        for (double& x : numbers) {
            bool ok = true;
            x = apply(x, ok);
            if (!ok) return nullptr;
        }
        return make_real_array(numbers);
    }
    PyErr_Clear();
    double x = PyFloat_AsDouble(value);
    // -1.0 is both a valid value and the error return, so the pending error decides. That error is
    // replaced by one that names all three accepted forms.
    if (x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError,
                        "Argument 'value' must be a scalar, sequence of scalars, or sequence of 2D coordinates.");
        return nullptr;
    }
    bool ok = true;
    double result = apply(x, ok);
    return ok ? PyFloat_FromDouble(result) : nullptr;
}

// Shared body of the three grid functions. The part of `format` after the colon puts the called
// function's name into argument errors; `grid` and `multiple` keep their defaults of null and 1
// when omitted.
PyObject* grid_function(PyObject* args, PyObject* kwargs, const char* format, Rounding rounding) {
    static const char* keywords[] = {"value", "grid", "multiple", nullptr};
    PyObject* value = nullptr;
    PyObject* grid = nullptr;
    int multiple = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &value, &grid, &multiple))
        return nullptr;
    int64_t step = 0;
    if (!grid_step(grid, multiple, step)) return nullptr;
    return round_values(value, step, rounding);
}

}  // namespace

PyObject* snap_to_grid_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return grid_function(args, kwargs, "O|Oi:snap_to_grid", Rounding::nearest);
}

PyObject* grid_floor_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return grid_function(args, kwargs, "O|Oi:grid_floor", Rounding::floor);
}

PyObject* grid_ceil_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return grid_function(args, kwargs, "O|Oi:grid_ceil", Rounding::ceil);
}

PyObject* triangulate_function(PyObject*, PositionalArguments args) {
    PyObject *vertices_arg = nullptr, *ends_arg = nullptr;
    if (!PyArg_ParseTuple(args, "OO:_triangulate", &vertices_arg, &ends_arg)) return nullptr;
    // The flags ask for contiguous, aligned data of the given type, which the raw pointer reads
    // below depend on, and let other number types be cast. The zeros set no limit on dimensions,
    // so the shape is checked afterwards.
    PyRef vertices(PyArray_FROMANY(vertices_arg, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST));
    if (!vertices) return nullptr;
    auto* v = reinterpret_cast<PyArrayObject*>(vertices.borrow());
    // The dimension count is tested first, because axis 1 exists only when there are at least two.
    if (PyArray_NDIM(v) != 2 || PyArray_DIM(v, 1) != 2) {
        PyErr_SetString(PyExc_ValueError, "'vertices' must have shape (N, 2).");
        return nullptr;
    }
    PyRef ends(PyArray_FROMANY(ends_arg, NPY_UINT64, 0, 0, NPY_ARRAY_CARRAY | NPY_ARRAY_FORCECAST));
    if (!ends) return nullptr;
    auto* e = reinterpret_cast<PyArrayObject*>(ends.borrow());
    if (PyArray_NDIM(e) != 1) {
        PyErr_SetString(PyExc_ValueError, "'ring_ends' must be one-dimensional.");
        return nullptr;
    }
    // Vertices and ring ends are copied into C++ vectors, so the triangulation reads no Python
    // memory while the lock is released. Both arrays are let go before that, since dropping a
    // reference needs the lock.
    std::vector<tessel::Vector2d> points(static_cast<std::size_t>(PyArray_DIM(v, 0)));
    const auto* xy = static_cast<const double*>(PyArray_DATA(v));
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {{xy[2 * i], xy[2 * i + 1]}};
    const auto* ring_data = static_cast<const uint64_t*>(PyArray_DATA(e));
    std::vector<uint64_t> ring_ends(ring_data, ring_data + PyArray_DIM(e, 0));
    vertices.reset();
    ends.reset();

    tessel::ErrorHandler errors;
    std::vector<tessel::Vector2d> triangles;
    // No Python error can be set without the lock, so problems are collected in `errors` and
    // turned into an exception once the lock is held again.
    without_interpreter_lock([&] { tessel::triangulate_rings(points, ring_ends, triangles, errors); });
    if (propagate_errors(errors)) return nullptr;
    // `triangles` is a flat list with three corners per triangle: 6 points make an array of shape
    // (2, 3, 2). The copy below relies on a Vector2d being just two adjacent doubles.
    Py_ssize_t shape[3] = {Py_ssize_t(triangles.size() / 3), 3, 2};
    PyObject* array = make_array(3, shape, NPY_DOUBLE);
    if (array && !triangles.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), triangles.data(),
                    triangles.size() * sizeof(tessel::Vector2d));
    return array;
}

}  // namespace veltrix
