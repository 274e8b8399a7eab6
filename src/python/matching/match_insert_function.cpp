// `_match_insert`: the insert formulas of one trombone or staircase, in either direction.
#include <cstring>

#include "matching/insert_formulas.hpp"
#include "python/matching/match_functions.hpp"

namespace veltrix {

// Turns two texts into one formula call: `kind` becomes the `staircase` flag and `quantity` picks
// `insert_depth` or `insert_delta`. Both get the same geometry and the same `value` slot, so what
// `value` stands for depends on `quantity`. An unknown text in either place raises ValueError.
PyObject* match_insert_function(PyObject*, PositionalArguments args) {
    const char* kind = nullptr;
    const char* quantity = nullptr;
    double value = 0.0, bend_length = 0.0, radius = 0.0, index = 0.0;
    int count = 0;
    if (!PyArg_ParseTuple(args, "ssdiddd", &kind, &quantity, &value, &count, &bend_length, &radius, &index))
        return nullptr;
    const bool staircase = std::strcmp(kind, "staircase") == 0;
    // Both texts are compared exactly, case included. Without this test a misspelt kind would
    // leave the flag false and be computed as a trombone.
    if (!staircase && std::strcmp(kind, "trombone") != 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'kind' must be 'trombone' or 'staircase'.");
        return nullptr;
    }
    const tessel::InsertGeometry geometry = planner_geometry(bend_length, radius, index);
    if (std::strcmp(quantity, "depth") == 0)
        return PyFloat_FromDouble(tessel::insert_depth(staircase, count, geometry, value));
    if (std::strcmp(quantity, "delta") == 0)
        return PyFloat_FromDouble(tessel::insert_delta(staircase, count, geometry, value));
    PyErr_SetString(PyExc_ValueError, "Argument 'quantity' must be 'depth' or 'delta'.");
    return nullptr;
}

}  // namespace veltrix
