// The internal module function `_pack_rectangles`: rectangle sizes in user units packed into one
// growing bin.
#include <array>
#include <cmath>

#include "core/error_handler.hpp"
#include "geometry/rectangle_packing.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Placement rule names in the order of their codes.
constexpr std::array<const char*, 5> method_names = {"bssf", "blsf", "baf", "bl", "cp"};

// The code of a method name; -1 with TypeError pending for anything else.
int parse_method(PyObject* object) {
    if (PyUnicode_Check(object)) {
        for (std::size_t i = 0; i < method_names.size(); ++i)
            if (PyUnicode_CompareWithASCIIString(object, method_names[i]) == 0) return int(i);
    }
    PyErr_SetString(PyExc_TypeError, "Argument 'method' must be one of 'blsf', 'bssf', 'baf', 'bl', or 'cp'.");
    return -1;
}

PyObject* packed_tuple(const tessel::PackedRectangle& packed) {
    PyRef index(PyLong_FromUnsignedLongLong(packed.index));
    if (!index) return nullptr;
    PyRef position(make_real_array({double(packed.x) * tessel::user_length_per_unit,
                                    double(packed.y) * tessel::user_length_per_unit}));
    if (!position) return nullptr;
    return PyTuple_Pack(3, index.borrow(), position.borrow(), packed.rotated ? Py_True : Py_False);
}

}  // namespace

PyObject* pack_rectangles_function(PyObject*, PositionalArguments args) {
    if (PyTuple_GET_SIZE(args) != 7) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 7 positional arguments.");
        return nullptr;
    }
    std::vector<tessel::Vector2i> sizes;
    if (!parse_grid_points(PyTuple_GET_ITEM(args, 0), "sizes", true, sizes)) return nullptr;
    const int method = parse_method(PyTuple_GET_ITEM(args, 1));
    if (method < 0) return nullptr;
    tessel::Vector2i max_size;
    if (!parse_grid_vector(PyTuple_GET_ITEM(args, 2), "max_size", true, max_size)) return nullptr;
    const double aspect_ratio = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 3));
    if (aspect_ratio == -1.0 && PyErr_Occurred()) return nullptr;
    const double growth_factor = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 4));
    if (growth_factor == -1.0 && PyErr_Occurred()) return nullptr;
    // Factors up to 1 select the default growth; a factor that is not a number, infinite or
    // negative has no meaning as a growth.
    if (!std::isfinite(growth_factor) || growth_factor < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'growth_factor' must be a finite, non-negative number.");
        return nullptr;
    }
    const int keep_order = PyObject_IsTrue(PyTuple_GET_ITEM(args, 5));
    if (keep_order < 0) return nullptr;
    const int allow_rotation = PyObject_IsTrue(PyTuple_GET_ITEM(args, 6));
    if (allow_rotation < 0) return nullptr;

    tessel::ErrorHandler errors;
    const auto packed = tessel::pack_rectangles(sizes, method, max_size[0], max_size[1], keep_order != 0,
                                                aspect_ratio, growth_factor, allow_rotation != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    return list_from(packed, packed_tuple);
}

}  // namespace veltrix
