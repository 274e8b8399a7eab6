// `veltrix.Expression`: the Python face of a parametric expression.
#pragma once

#include <Python.h>

#include <memory>

#include "core/expression.hpp"

namespace veltrix {

struct ExpressionObject {
    PyObject_HEAD
    std::shared_ptr<tessel::Expression> core;
    vectorcallfunc vectorcall;
};

PyTypeObject* expression_type();

// The one live wrapper of a core expression (new reference), made on first need.
PyObject* get_expression_object(const std::shared_ptr<tessel::Expression>& expression);

// Fills `target` from an expression argument: a Python Expression replaces its entries (compiled
// here); a str or a number is appended as the next unnamed entry, to be compiled by the caller.
// False when a Python error was raised.
bool parse_expression_or_number(tessel::Expression& target, PyObject* object, const char* name, bool required);

}  // namespace veltrix
