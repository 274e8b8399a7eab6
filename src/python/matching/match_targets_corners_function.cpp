// `_match_resolve_targets` and `_match_corners`: one target per net, and the corner points of one
// trombone or staircase insert.
#include <cstring>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "matching/insert_corners.hpp"
#include "matching/route_measure.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/matching/match_functions.hpp"

namespace veltrix {

// Converts the three arguments in order and leaves the matching rules to `resolve_targets`. A None
// target or None offsets reaches it as an empty vector.
PyObject* match_resolve_targets_function(PyObject*, PositionalArguments args) {
    PyObject* lengths_arg = nullptr;
    PyObject* target_arg = nullptr;
    PyObject* offsets_arg = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &lengths_arg, &target_arg, &offsets_arg)) return nullptr;
    const std::vector<double> lengths = parse_real_vector(lengths_arg, "lengths", true);
    // The returned vector does not say whether its conversion failed, so the pending exception is
    // what counts. It is tested after each conversion because the next one must not start with an
    // exception set.
    if (PyErr_Occurred()) return nullptr;
    // A NumPy array is a list of targets even when it holds one value.
    std::vector<double> targets;
    if (target_arg != Py_None) targets = parse_real_sequence(target_arg, "target", false);
    if (PyErr_Occurred()) return nullptr;
    std::vector<double> offsets;
    if (offsets_arg != Py_None) offsets = parse_real_vector(offsets_arg, "offsets", false);
    if (PyErr_Occurred()) return nullptr;

    tessel::ErrorHandler errors;
    const std::vector<double> resolved = tessel::resolve_targets(lengths, targets, offsets, errors);
    // The resolver reports through `errors` rather than a Python exception, so its message is
    // turned into a ValueError here.
    if (errors.has_error()) {
        PyErr_SetString(PyExc_ValueError, errors.message.c_str());
        return nullptr;
    }
    return tuple_from(resolved, [](double v) { return PyFloat_FromDouble(v); });
}

PyObject* match_corners_function(PyObject*, PositionalArguments args) {
    const char* kind = nullptr;
    PyObject* from_arg = nullptr;
    PyObject* to_arg = nullptr;
    double position = 0.0, width = 0.0, depth = 0.0, gap = 0.0;
    int axis = 0, count = 0;
    if (!PyArg_ParseTuple(args, "sOOdddiid", &kind, &from_arg, &to_arg, &position, &width, &depth, &axis, &count,
                          &gap))
        return nullptr;
    tessel::Vector2i from{};
    tessel::Vector2i to{};
    // The `||` stops at the first failure, so `to` is not converted while the exception for `from`
    // is pending.
    if (!parse_grid_vector(from_arg, "from", true, from) || !parse_grid_vector(to_arg, "to", true, to))
        return nullptr;
    if (axis != 0 && axis != 1) {
        PyErr_SetString(PyExc_ValueError, "Argument 'axis' must be 0 or 1.");
        return nullptr;
    }
    const bool staircase = std::strcmp(kind, "staircase") == 0;
    if (!staircase && std::strcmp(kind, "trombone") != 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'kind' must be 'trombone' or 'staircase'.");
        return nullptr;
    }
    // Rises are put on the layout grid, read here under the interpreter lock.
    const int64_t grid = tessel::global_config.grid;
    // `count` and `gap` serve the trombone alone. A staircase call must still pass both to satisfy
    // the format string, but their values are not used.
    const std::vector<tessel::Vector2i> corners =
        staircase ? tessel::staircase_corners(from, to, axis, position, width, depth, grid)
                  : tessel::trombone_corners(from, to, axis, count, position, width, depth, gap, grid);
    // An empty list is the only sign of failure from either corner function, so one message has to
    // cover all the causes.
    if (corners.empty()) {
        PyErr_SetString(PyExc_ValueError,
                        "Insert corners cannot be placed: a value is not finite, out of range, or asks for too many "
                        "loops.");
        return nullptr;
    }
    return tuple_from(corners, [](const tessel::Vector2i& p) -> PyObject* {
        // The casts come before the division so that a corner between whole user units keeps its
        // fraction. If a user unit held 1000 grid units, 1500 would give 1.5 and not 1.
        return Py_BuildValue("(dd)", double(p[0]) / tessel::units_per_user_length,
                             double(p[1]) / tessel::units_per_user_length);
    });
}

}  // namespace veltrix
