// Straight-index arguments: one number or a pair of numbers.
#include "python/routing/straight_index_arg.hpp"

namespace veltrix {

namespace {

constexpr const char* straight_index_message = "A straight index must be a number or a pair of numbers (x, y).";

}  // namespace

bool parse_straight_index(PyObject* object, tessel::StraightIndex& out) {
    if (PyNumber_Check(object)) {
        const double value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred()) return false;
        out = {value, value};
        return true;
    }
    tessel::StraightIndex parsed;
    bool ok = PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2;
    if (ok) {
        parsed.x = PyFloat_AsDouble(PyTuple_GET_ITEM(object, 0));
        ok = !(parsed.x == -1.0 && PyErr_Occurred());
    }
    if (ok) {
        parsed.y = PyFloat_AsDouble(PyTuple_GET_ITEM(object, 1));
        ok = !(parsed.y == -1.0 && PyErr_Occurred());
    }
    if (!ok) {
        // The item's own conversion error is replaced: the caller learns what shape is wanted.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, straight_index_message);
        return false;
    }
    out = parsed;
    return true;
}

}  // namespace veltrix
