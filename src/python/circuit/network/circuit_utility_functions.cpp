// Frequency classification, S-bend length, PRBS steps and the solver settings derived from a mesh
// refinement, as module functions.
#include "python/circuit/network/circuit_utility_functions.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/path_s_bend.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_grid.hpp"

namespace veltrix {

namespace {

// The single item of a positional-only call; RuntimeError "Expected N positional argument(s)."
// for another count.
bool positional_count(PyObject* args, Py_ssize_t count) {
    // Only counts of 1 and 3 have a matching message; another count needs its own text.
    if (PyTuple_GET_SIZE(args) == count) return true;
    PyErr_SetString(PyExc_RuntimeError,
                    count == 1 ? "Expected 1 positional argument." : "Expected 3 positional arguments.");
    return false;
}

// One step of an n-bit Fibonacci shift register fed back from bits p and q.
template <unsigned N, unsigned P, unsigned Q>
PyObject* prbs_step(PyObject* args) {
    // Keeps the shifts below the width of the 64-bit state and both feedback bits inside the
    // register.
    static_assert(N < 64 && P < N && Q < N);
    if (!positional_count(args, 1)) return nullptr;
    const unsigned long long state = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(args, 0));
    // The all-ones value is also a valid integer, so only a pending error marks a failed
    // conversion.
    if (state == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
    // For the 7-bit register (P = 6, Q = 5), state 64 has bit 6 set and bit 5 clear, so the new
    // bit is 1 and the next state is (128 | 1) & 127 = 1. State 96 has both set, feeds back 0 and
    // gives 64. State 0 stays 0.
    const unsigned long long bit = ((state >> P) ^ (state >> Q)) & 1u;
    // Drops the bit shifted out at the top, along with any input bits above the register.
    const unsigned long long mask = (1ull << N) - 1;
    return PyLong_FromUnsignedLongLong(((state << 1) | bit) & mask);
}

bool float_argument(PyObject* args, double& out) {
    if (!positional_count(args, 1)) return false;
    out = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 0));
    // -1.0 is a valid argument as well as the error value, so the pending error decides.
    return !(out == -1.0 && PyErr_Occurred());
}

}  // namespace

PyObject* frequency_classification_function(PyObject*, PositionalArguments args) {
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:frequency_classification", &object)) return nullptr;
    const std::vector<double> frequencies = parse_real_sequence(object, "frequencies", true);
    if (PyErr_Occurred()) return nullptr;
    return PyUnicode_FromString(tessel::Component::is_electrical_request(frequencies) ? "electrical" : "optical");
}

PyObject* s_bend_length_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"offset", "radius", "meander", nullptr};
    double offset = 0;
    PyObject* radius_object = nullptr;
    int meander = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d|Op:s_bend_length", const_cast<char**>(keywords), &offset,
                                     &radius_object, &meander))
        return nullptr;
    int64_t a = 0;
    // Only the size of the offset counts: -3 and 3 give the same length.
    if (!to_integer_length(std::fabs(offset), a)) return nullptr;
    // Owns the default radius until the end of the call, since `radius_object` only borrows it.
    PyRef radius_default;
    if (is_none(radius_object)) {
        radius_default = PyRef(default_kwarg("radius", nullptr, true));
        if (!radius_default) return nullptr;
        radius_object = radius_default.borrow();
    }
    int64_t r = 0;
    if (!parse_length(radius_object, r)) return nullptr;
    // Tested after conversion to integer units, so a default radius from the configuration is held
    // to the same rule as a passed one.
    if (r <= 0) {
        PyErr_SetString(PyExc_ValueError, "Arc radius must be positive.");
        return nullptr;
    }
    // An empty result means that the length does not fit, and becomes an OverflowError.
    const std::optional<int64_t> length = tessel::s_bend::length(a, r, meander, tessel::global_config.grid);
    if (!length) {
        PyErr_SetString(PyExc_OverflowError, length_messages.out_of_range);
        return nullptr;
    }
    return length_object(*length);
}

PyObject* prbs7_function(PyObject*, PositionalArguments args) { return prbs_step<7, 6, 5>(args); }
PyObject* prbs15_function(PyObject*, PositionalArguments args) { return prbs_step<15, 14, 13>(args); }
PyObject* prbs31_function(PyObject*, PositionalArguments args) { return prbs_step<31, 30, 27>(args); }

PyObject* auto_scale_from_refinement_function(PyObject*, PositionalArguments args) {
    double refinement = 0;
    if (!float_argument(args, refinement)) return nullptr;
    // Refinements up to 6 count as 6, which also keeps the divisor below at 1.4 or more. NaN is
    // let through on purpose of the second test and comes out as NaN.
    const double x = (refinement > 6 || std::isnan(refinement)) ? refinement : 6.0;
    const double value = 1.0 / (0.4 * x - 1.0) + 1.1;
    // The result falls from about 1.81 at a refinement of 6 to the floor of 1.2, reached at 27.5.
    // For 10 it is 1 / 3 + 1.1, about 1.43.
    return PyFloat_FromDouble(1.2 > value ? 1.2 : value);
}

// A square that does not fit the integer step count (NaN, infinite or huge refinements) gives no
// step count, like a non-positive one.
PyObject* layer_steps_from_refinement_function(PyObject*, PositionalArguments args) {
    double refinement = 0;
    if (!float_argument(args, refinement)) return nullptr;
    const double scaled = 0.09 * (refinement - 4.0);
    const double square = scaled * scaled;
    // Written as a negated comparison so that NaN is caught too. Below the limit, twice the square
    // plus 2 still fits int64_t.
    if (!(square < 4.0e18)) Py_RETURN_NONE;
    // The square is truncated before doubling, so the count is even: a refinement of 20 gives 1.44
    // squared, 2.07, hence 2 * 2 + 2 = 6 steps, and a refinement of 4 gives 2.
    const int64_t steps = 2 * int64_t(square) + 2;
    if (steps > 0) return PyLong_FromLongLong(steps);
    Py_RETURN_NONE;
}

PyObject* make_layer_refinement_spec_function(PyObject*, PositionalArguments args) {
    if (!positional_count(args, 3)) return nullptr;
    PyObject* spec_object = PyTuple_GET_ITEM(args, 0);
    if (!PyObject_TypeCheck(spec_object, extrusion_spec_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 0 must be an ExtrusionSpec instance.");
        return nullptr;
    }
    auto* spec = core_of<ExtrusionSpecObject>(spec_object);
    // A null core means that the Python error is already set.
    if (!spec) return nullptr;
    const long count = PyLong_AsLong(PyTuple_GET_ITEM(args, 1));
    if (count == -1 && PyErr_Occurred()) return nullptr;
    PyObject* classification = PyTuple_GET_ITEM(args, 2);
    std::string_view text;
    if (!PyUnicode_Check(classification) || !utf8_view(classification, text) ||
        (text != "electrical" && text != "optical")) {
        // Reading the text may have left an error of its own; the ValueError replaces it.
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "Argument 2 must be 'optical' or 'electrical'.");
        return nullptr;
    }
    // Held for the call: the solver package runs Python code.
    auto held = as<ExtrusionSpecObject>(spec_object)->core;
    return make_layer_refinement_spec(*held, count, text == "electrical" ? 1 : 0);
}

}  // namespace veltrix
