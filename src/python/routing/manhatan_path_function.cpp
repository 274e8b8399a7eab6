// `_manhatan_path`: the vertices of an axis-aligned polyline as a NumPy array, back-tracking
// vertices dropped with a warning.
#include <cstdint>
#include <sstream>
#include <vector>

#include "core/units.hpp"
#include "core/vector_text.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/routing/route_functions.hpp"
#include "routing/manhattan_path.hpp"

namespace veltrix {

namespace {

// Computes the vertices of an axis-aligned route between two centers from five positional
// arguments. The arguments are read into grid integers, the waypoints become corners, the core
// path function returns the kept and the skipped vertices, and the kept ones go back to Python as
// an (N, 2) array in user units.
bool parse_axis(PyObject* object, int64_t& out) {
    long long value = PyLong_AsLongLong(object);
    // -1 is also a valid integer, so only a pending error marks a failed conversion.
    if (value == -1 && PyErr_Occurred()) return false;
    out = tessel::clamp_path_axis(value);
    return true;
}

}  // namespace

PyObject* manhatan_path_function(PyObject*, PositionalArguments args) {
    // The item macros used below check neither type nor bounds, so this test has to come first.
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 5) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 5 arguments.");
        return nullptr;
    }
    tessel::Vector2i c1{}, c2{};
    int64_t start_axis = 0, end_axis = 0;
    if (!parse_grid_vector(PyTuple_GET_ITEM(args, 0), "center1", true, c1) ||
        !parse_grid_vector(PyTuple_GET_ITEM(args, 1), "center2", true, c2) ||
        !parse_axis(PyTuple_GET_ITEM(args, 2), start_axis) || !parse_axis(PyTuple_GET_ITEM(args, 3), end_axis))
        return nullptr;

    // Turn coordinates first; only when that reading fails, points. An empty sequence is therefore
    // always a sequence of numbers.
    PyObject* waypoints = PyTuple_GET_ITEM(args, 4);
    std::vector<tessel::Vector2i> corners;
    std::vector<double> values = parse_real_vector(waypoints, "waypoints", true);
    if (!PyErr_Occurred()) {
        std::vector<int64_t> units;
        // Once the waypoints have been read as numbers, a failed conversion is final and they are
        // not tried as points.
        if (!to_integer_lengths(values, units)) return nullptr;
        corners = tessel::manhattan_corners_from_values(c1, c2, start_axis, end_axis, units);
    } else {
        // The error from the first reading must be cleared, or it would still be pending while the
        // points are parsed and after they succeed.
        PyErr_Clear();
        if (!parse_grid_points(waypoints, "waypoints", true, corners)) return nullptr;
    }

    std::vector<tessel::Vector2i> skipped;
    std::vector<tessel::Vector2i> vertices =
        tessel::manhattan_path_vertices(c1, c2, start_axis, end_axis, std::move(corners), skipped);
    for (const tessel::Vector2i& vertex : skipped) {
        std::ostringstream text;
        text << "Skipped point " << tessel::user_units(vertex) << " from route";
        // When a warning filter turns warnings into exceptions, this call returns a negative value
        // and the route is abandoned with that exception pending.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.str().c_str(), 2) < 0) return nullptr;
    }

    const Py_ssize_t shape[2] = {Py_ssize_t(vertices.size()), 2};
    PyRef array(make_array(2, shape, NPY_FLOAT64));
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.borrow())));
    // Two numbers per row: vertex 3 fills data[6] and data[7].
    for (size_t i = 0; i < vertices.size(); ++i) {
        data[2 * i] = double(vertices[i][0]) * tessel::user_length_per_unit;
        data[2 * i + 1] = double(vertices[i][1]) * tessel::user_length_per_unit;
    }
    return array.release();
}

}  // namespace veltrix
