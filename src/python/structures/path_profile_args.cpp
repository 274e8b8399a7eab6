// Path profile specifications: numbers, kind tuples, expression pairs and Expression objects
// turned into constant, linear, smooth and parametric profiles.
#include "python/structures/path_profile_args.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/path_profiles.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/expression_type.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

namespace {

using Profile = std::shared_ptr<tessel::PathInterpolator>;

// A profile value in grid units. A value that does not convert to a float raises `message`
// (ValueError, with the argument name and the item index when the message has one); values that
// are not finite or beyond the integer range raise the length converter's errors.
bool profile_value(PyObject* item, const char* message, const char* name, std::size_t index, int64_t& out) {
    double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, message, name, index);
        return false;
    }
    return to_integer_length(value, out);
}

// An Expression argument: one parameter and at least two entries after it (value, derivative).
Profile expression_profile(PyObject* object) {
    std::shared_ptr<tessel::Expression> expression = path_curve_expression(object, 2);
    if (!expression) return nullptr;
    return std::make_shared<tessel::ParametricPathInterpolator>(*expression);
}

// (value_expression, derivative_expression) in the parameter "u".
Profile expression_pair_profile(PyObject* tuple, const char* name) {
    if (PyTuple_GET_SIZE(tuple) == 3) {
        PyErr_SetString(PyExc_TypeError, "Expression tuple must have only 2 items, not 3.");
        return nullptr;
    }
    PyObject* derivative_item = PyTuple_GET_ITEM(tuple, 1);
    if (!PyUnicode_Check(derivative_item)) {
        PyErr_Format(PyExc_TypeError, "Second item in interpolator '%s' must be a string.", name);
        return nullptr;
    }
    std::string value_text, derivative_text;
    if (!utf8_text_without_nul(PyTuple_GET_ITEM(tuple, 0), value_text) ||
        !utf8_text_without_nul(derivative_item, derivative_text))
        return nullptr;
    tessel::Expression expression(std::vector<std::string>{"u"});
    expression.add_expression("value", std::move(value_text));
    expression.add_expression("derivative", std::move(derivative_text));
    tessel::ErrorHandler errors;
    expression.compile(errors);
    if (propagate_errors(errors)) return nullptr;
    return std::make_shared<tessel::ParametricPathInterpolator>(expression);
}

// (value, kind) or (start, end, kind), kind one of "constant", "linear", "smooth". The kind is read
// first and compared after the numbers, so a bad number is reported before a bad kind.
Profile kind_tuple_profile(PyObject* tuple, int64_t current, const char* name) {
    const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
    PyObject* kind_item = PyTuple_GET_ITEM(tuple, size - 1);
    if (!PyUnicode_Check(kind_item)) {
        PyErr_Format(PyExc_TypeError, "Last item in interpolator '%s' must be a string.", name);
        return nullptr;
    }
    std::string kind;
    if (!utf8_text(kind_item, kind)) return nullptr;
    int64_t values[2] = {current, 0};
    int64_t* targets[2] = {size == 2 ? &values[1] : &values[0], &values[1]};
    for (Py_ssize_t i = 0; i + 1 < size; ++i)
        if (!profile_value(PyTuple_GET_ITEM(tuple, i), "Interpolator '%s' value %zu cannot be parsed as a float.",
                           name, std::size_t(i), *targets[i]))
            return nullptr;
    const double start = double(values[0]);
    const double end = double(values[1]);
    if (kind == "constant") {
        if (size == 3) {
            PyErr_Format(PyExc_ValueError, "Constant interpolator '%s' must have a single value.", name);
            return nullptr;
        }
        return std::make_shared<tessel::ConstantPathInterpolator>(end);
    }
    if (kind == "linear") return std::make_shared<tessel::LinearPathInterpolator>(start, end);
    if (kind == "smooth") return std::make_shared<tessel::SmoothPathInterpolator>(start, end);
    PyErr_Format(PyExc_ValueError,
                 "Last item in interpolator '%s' must be one of 'constant', 'linear', or 'smooth'.", name);
    return nullptr;
}

}  // namespace

std::shared_ptr<tessel::Expression> path_curve_expression(PyObject* object, std::size_t least_entries) {
    std::shared_ptr<tessel::Expression> expression = as<ExpressionObject>(object)->core;
    if (!expression) {
        PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
        return nullptr;
    }
    if (expression->parameter_count != 1) {
        PyErr_Format(PyExc_TypeError, "Expression has %zu paramteres, 1 expected.",
                     std::size_t(expression->parameter_count));
        return nullptr;
    }
    const std::size_t entries = expression->entries.size() - 1;
    if (entries < least_entries) {
        PyErr_Format(PyExc_TypeError, "Expression has %zu expression, at least %zu are expected.", entries,
                     least_entries);
        return nullptr;
    }
    return expression;
}

Profile parse_interpolator_spec(PyObject* object, int64_t current, const char* name) {
    if (is_none(object)) return nullptr;
    if (PyObject_TypeCheck(object, expression_type())) return expression_profile(object);
    if (PyNumber_Check(object)) {
        int64_t value = 0;
        if (!profile_value(object, "Interpolator '%s' value cannot be parsed as a float.", name, 0, value))
            return nullptr;
        return std::make_shared<tessel::LinearPathInterpolator>(double(current), double(value));
    }
    if (!PyTuple_Check(object)) {
        PyErr_Format(PyExc_TypeError,
                     "Argument '%s' is not an interpolation specification. It must be a number or a tuple.", name);
        return nullptr;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(object);
    if (size != 2 && size != 3) {
        PyErr_Format(PyExc_TypeError, "Interpolator '%s' must have length 2 or 3.", name);
        return nullptr;
    }
    if (PyUnicode_Check(PyTuple_GET_ITEM(object, 0))) return expression_pair_profile(object, name);
    return kind_tuple_profile(object, current, name);
}

}  // namespace veltrix
