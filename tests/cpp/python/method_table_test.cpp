// Method rows: the calling convention comes from the function's signature, and the interpreter
// calls each function with the arguments its signature names.
#include <gtest/gtest.h>

#include <stdexcept>

#include "frame_test_support.hpp"
#include "python/frame/method_table.hpp"

namespace veltrix::test_method_table {
namespace {

using testing_support::take_error;

PyObject* no_arguments(PyObject* self) { return Py_BuildValue("(sO)", "none", self); }
PyObject* one_argument(PyObject* self, PyObject* argument) { return Py_BuildValue("(sOO)", "one", self, argument); }
PyObject* positional(PyObject* self, PositionalArguments args) {
    return Py_BuildValue("(sOO)", "positional", self, static_cast<PyObject*>(args));
}
PyObject* with_keywords(PyObject* self, PyObject* args, PyObject* kwargs) {
    return Py_BuildValue("(sOOO)", "keywords", self, args, kwargs ? kwargs : Py_None);
}
PyObject* vector(PyObject* self, PyObject* const*, Py_ssize_t nargs) {
    return Py_BuildValue("(sOn)", "vector", self, nargs);
}
PyObject* vector_with_keywords(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    return Py_BuildValue("(sOnO)", "vector keywords", self, nargs, kwnames ? kwnames : Py_None);
}
PyObject* throwing(PyObject*) { throw std::runtime_error("thrown inside"); }

// Signatures of no calling convention: a getter, a slot's, one argument too many.
PyObject* getter(PyObject*, void*) { return nullptr; }
int slot(PyObject*) { return 0; }
PyObject* too_many(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) { return nullptr; }

template <auto Function, int Binding = 0>
constexpr bool makes_row = requires { method_row<Function, Binding>("f", nullptr); };

static_assert(makes_row<&no_arguments> && makes_row<&positional> && makes_row<&vector_with_keywords>);
static_assert(!makes_row<&getter> && !makes_row<&slot> && !makes_row<&too_many>);
// A row adds how its method binds, never how it is called.
static_assert(makes_row<&with_keywords, METH_CLASS> && makes_row<&no_arguments, METH_STATIC>);
static_assert(!makes_row<&no_arguments, METH_O> && !makes_row<&one_argument, METH_NOARGS> &&
              !makes_row<&with_keywords, METH_KEYWORDS>);

struct Case {
    PyMethodDef row;
    int flags;
    const char* call;      // the call of `f`, the function made of the row bound to "self"
    const char* expected;  // repr of the result
};

class MethodRows : public testing::TestWithParam<int> {};

// The rows live as long as the functions made of them: the cases are made once.
Case* cases() {
    static Case table[] = {
        {method_row<&no_arguments>("f", nullptr), METH_NOARGS, "f()", "('none', 'self')"},
        {method_row<&one_argument>("f", nullptr), METH_O, "f(7)", "('one', 'self', 7)"},
        {method_row<&positional>("f", nullptr), METH_VARARGS, "f(1, 2)", "('positional', 'self', (1, 2))"},
        {method_row<&with_keywords>("f", nullptr), METH_VARARGS | METH_KEYWORDS, "f(1, k=2)",
         "('keywords', 'self', (1,), {'k': 2})"},
        {method_row<&vector>("f", nullptr), METH_FASTCALL, "f(1, 2, 3)", "('vector', 'self', 3)"},
        {method_row<&vector_with_keywords>("f", nullptr), METH_FASTCALL | METH_KEYWORDS, "f(1, k=2)",
         "('vector keywords', 'self', 1, ('k',))"},
        {method_row<&with_keywords, METH_CLASS>("f", nullptr), METH_VARARGS | METH_KEYWORDS | METH_CLASS, "f()",
         "('keywords', 'self', (), None)"},
    };
    return table;
}

// Calls `call` with `f` the row's function bound to the string "self"; the repr of the result, or
// the error raised.
std::string called(PyMethodDef* row, const char* call) {
    PyRef self(PyUnicode_FromString("self"));
    PyRef function(PyCFunction_NewEx(row, self.borrow(), nullptr));
    if (!function) return take_error();
    PyRef globals(PyDict_New());
    PyDict_SetItemString(globals.borrow(), "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals.borrow(), "f", function.borrow());
    PyRef result(PyRun_String(call, Py_eval_input, globals.borrow(), globals.borrow()));
    if (!result) return take_error();
    PyRef text(PyObject_Repr(result.borrow()));
    return PyUnicode_AsUTF8(text.borrow());
}

TEST_P(MethodRows, FlagsFollowTheSignature) {
    const Case& c = cases()[GetParam()];
    EXPECT_EQ(c.row.ml_flags, c.flags);
    EXPECT_STREQ(c.row.ml_name, "f");
}

// METH_CLASS binds only in a type's dict: a function made of its row is called as the others.
TEST_P(MethodRows, TheInterpreterPassesWhatTheSignatureTakes) {
    Case& c = cases()[GetParam()];
    EXPECT_EQ(called(&c.row, c.call), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Conventions, MethodRows, testing::Range(0, 7));

TEST(MethodRowArity, TheInterpreterRefusesCallsTheConventionDoesNotTake) {
    static PyMethodDef none = method_row<&no_arguments>("f", nullptr);
    static PyMethodDef one = method_row<&one_argument>("f", nullptr);
    EXPECT_EQ(called(&none, "f(1)"), "TypeError: str.f() takes no arguments (1 given)");
    EXPECT_EQ(called(&one, "f()"), "TypeError: str.f() takes exactly one argument (0 given)");
}

TEST(MethodRowGuard, AnExceptionBecomesAPythonError) {
    static PyMethodDef row = method_row<&throwing>("f", nullptr);
    EXPECT_EQ(called(&row, "f()"), "RuntimeError: thrown inside");
}

TEST(MethodRowGuard, AnUnguardedRowCallsTheFunctionItself) {
    static PyMethodDef row = unguarded_method_row<&no_arguments>("f", nullptr);
    EXPECT_EQ(row.ml_flags, METH_NOARGS);
    EXPECT_EQ(called(&row, "f()"), "('none', 'self')");
}

}  // namespace
}  // namespace veltrix::test_method_table
