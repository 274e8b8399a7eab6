// Helpers of the native value tests: the start-up steps the codec relies on, Python values made and
// checked in a namespace holding this binary's core-object types, and the byte helpers of
// support/bytes.hpp.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../support/bytes.hpp"
#include "frame_test_support.hpp"
#include "python/structures/expression_type.hpp"
#include "python/structures/interpolator_type.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/properties_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/solver/solver_table.hpp"
#include "python/store/py_object_codecs.hpp"

namespace veltrix::codec_testing {

// Statements run once into the namespace of every test value.
constexpr const char* prelude = R"(
import collections, enum, fractions, json, math, re
import numpy, solvane
from veltrix import _solvane_to_bytes

class Number:
    """The number protocol with given conversions; None makes a conversion raise."""
    def __init__(self, real, integer):
        self.real, self.integer = real, integer
    def __float__(self):
        if self.real is None:
            raise ValueError('no float')
        return self.real
    def __int__(self):
        if self.integer is None:
            raise ValueError('no int')
        return self.integer
    def __repr__(self):
        return f'Number({self.real}, {self.integer})'

class Color(enum.IntEnum):
    RED = 1

Point = collections.namedtuple('Point', 'x y')

class Text(str):
    pass

class Items(list):
    pass

def nested(depth):
    value = None
    for _ in range(depth):
        value = [value]
    return value

def same(a, b):
    """Equal values of exactly the same types, all the way down."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    if isinstance(a, complex):
        return same(a.real, b.real) and same(a.imag, b.imag)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b
)";

// What start-up provides: prototypes and codecs, the kept `re` objects, the solver table, the
// package attributes and this binary's core-object types. The test fails when any step fails.
inline void start_codec() {
    static const std::string failure = [] {
        create_prototypes();
        install_object_codecs();
        bool ready = keep_re_objects() && import_solvane_modules(solvane_modules()) && load_package_attributes() &&
                     PyType_Ready(properties_type()) == 0 && PyType_Ready(expression_type()) == 0 &&
                     PyType_Ready(interpolator_type()) == 0 && PyType_Ready(random_variable_type()) == 0;
        return ready ? std::string() : testing_support::take_error();
    }();
    ASSERT_EQ(failure, "");
}

// The fixture of the codec tests: start-up before each test, and no Python error left pending
// after it.
class CodecTest : public ::testing::Test {
protected:
    void SetUp() override { start_codec(); }
    void TearDown() override { EXPECT_EQ(testing_support::take_error(), ""); }
};

// The namespace of test values: the prelude, and the core-object types of this binary (the
// package's own types belong to the extension module loaded beside it).
inline PyObject* values_namespace() {
    static PyObject* globals = [] {
        PyObject* names = PyDict_New();
        PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins());
        PyDict_SetItemString(names, "Properties", reinterpret_cast<PyObject*>(properties_type()));
        PyDict_SetItemString(names, "Expression", reinterpret_cast<PyObject*>(expression_type()));
        PyDict_SetItemString(names, "Interpolator", reinterpret_cast<PyObject*>(interpolator_type()));
        PyDict_SetItemString(names, "RandomVariable", reinterpret_cast<PyObject*>(random_variable_type()));
        PyRef result(PyRun_String(prelude, Py_file_input, names, names));
        if (!result) PyErr_Print();
        return names;
    }();
    return globals;
}

// The value of a Python expression (new reference); the test fails when it raises.
inline PyRef value_of(const std::string& source) {
    PyRef names(PyDict_Copy(values_namespace()));
    PyRef result(PyRun_String(source.c_str(), Py_eval_input, names.borrow(), names.borrow()));
    if (!result) PyErr_Print();
    EXPECT_TRUE(result) << source;
    return result;
}

// Whether a Python condition holds with `v` (and `w`) bound; false when it raises.
inline bool holds(const std::string& condition, PyObject* v, PyObject* w = nullptr) {
    if (!v) return false;
    PyRef names(PyDict_Copy(values_namespace()));
    PyDict_SetItemString(names.borrow(), "v", v);
    if (w) PyDict_SetItemString(names.borrow(), "w", w);
    PyRef result(PyRun_String(condition.c_str(), Py_eval_input, names.borrow(), names.borrow()));
    if (!result) {
        PyErr_Print();
        return false;
    }
    return PyObject_IsTrue(result.borrow()) == 1;
}

inline std::string repr(PyObject* object) {
    if (!object) return "<null>";
    PyRef text(PyObject_Repr(object));
    const char* utf8 = text ? PyUnicode_AsUTF8(text.borrow()) : nullptr;
    return utf8 ? utf8 : "<repr failed>";
}

using tessel::test_support::from_hex;
using tessel::test_support::memory;
using tessel::test_support::to_hex;

}  // namespace veltrix::codec_testing
