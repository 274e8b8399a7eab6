// Helpers of the frame tests: evaluating Python source and inspecting the pending exception.
#pragma once

#include <Python.h>

#include <string>

#include "python/frame/py_ref.hpp"

namespace veltrix::testing_support {

// Value of a Python expression (new reference); aborts the test process on a syntax error.
inline PyRef eval(const char* source) {
    PyRef globals(PyDict_New());
    PyDict_SetItemString(globals.borrow(), "__builtins__", PyEval_GetBuiltins());
    PyRef result(PyRun_String(source, Py_eval_input, globals.borrow(), globals.borrow()));
    if (!result) PyErr_Print();
    return result;
}

// Runs statements in a fresh namespace and returns that namespace.
inline PyRef run(const char* source) {
    PyRef globals(PyDict_New());
    PyDict_SetItemString(globals.borrow(), "__builtins__", PyEval_GetBuiltins());
    PyRef result(PyRun_String(source, Py_file_input, globals.borrow(), globals.borrow()));
    if (!result) PyErr_Print();
    return globals;
}

// "TypeName: message" of the pending exception, which is cleared; "" when none is pending.
inline std::string take_error() {
    PyRef exception(PyErr_GetRaisedException());
    if (!exception) return "";
    std::string text = Py_TYPE(exception.borrow())->tp_name;
    PyRef message(PyObject_Str(exception.borrow()));
    const char* utf8 = message ? PyUnicode_AsUTF8(message.borrow()) : nullptr;
    PyErr_Clear();
    return text + ": " + (utf8 ? utf8 : "?");
}

}  // namespace veltrix::testing_support
