// The rows of the types' method tables, made one way.
#pragma once

#include <Python.h>

#include "python/frame/errors.hpp"
#include "python/frame/positional_arguments.hpp"

namespace veltrix {

namespace method_rows {

// The calling convention of each signature a method may have, and the function the interpreter
// calls for it, which has the convention's own signature and calls `F`. `self` is the instance, the
// type (METH_CLASS), the module, or null (METH_STATIC); the arguments are borrowed. A signature
// without a specialisation has no convention: no row is made of it.
template <typename Signature>
struct Convention;

// `F(self)`: called with no arguments.
template <>
struct Convention<PyObject* (*)(PyObject*)> {
    static constexpr int flags = METH_NOARGS;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject*) {
        return F(self);
    }
};

// `F(self, argument)`: exactly one argument, passed as it is.
template <>
struct Convention<PyObject* (*)(PyObject*, PyObject*)> {
    static constexpr int flags = METH_O;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject* argument) {
        return F(self, argument);
    }
};

// `F(self, args)`: positional arguments only, as a tuple.
template <>
struct Convention<PyObject* (*)(PyObject*, PositionalArguments)> {
    static constexpr int flags = METH_VARARGS;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject* args) {
        return F(self, PositionalArguments{args});
    }
};

// `F(self, args, kwargs)`: the argument tuple and the keyword dict (null without keywords).
template <>
struct Convention<PyObject* (*)(PyObject*, PyObject*, PyObject*)> {
    static constexpr int flags = METH_VARARGS | METH_KEYWORDS;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject* args, PyObject* kwargs) {
        return F(self, args, kwargs);
    }
};

// `F(self, args, nargs)`: positional arguments only, as a vector.
template <>
struct Convention<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t)> {
    static constexpr int flags = METH_FASTCALL;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
        return F(self, args, nargs);
    }
};

// `F(self, args, nargs, kwnames)`: the positional arguments, then the keywords' values, in one vector.
template <>
struct Convention<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)> {
    static constexpr int flags = METH_FASTCALL | METH_KEYWORDS;
    template <auto F>
    static PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return F(self, args, nargs, kwnames);
    }
};

// The flags a row may add to its calling convention: how the method binds, never how it is called.
inline constexpr int binding_flags = METH_CLASS | METH_STATIC | METH_COEXIST;

}  // namespace method_rows

// A function that a method row can be made of: its signature is one of the conventions above.
template <auto Function>
concept method_function = requires { method_rows::Convention<decltype(Function)>::flags; };

// One PyMethodDef row: `Function` wrapped in `guarded<>`, the calling convention read from its
// signature, so that the flags cannot disagree with the function; `Binding` adds METH_CLASS,
// METH_STATIC or METH_COEXIST. `name` and `doc` must live as long as the type.
template <auto Function, int Binding = 0>
    requires method_function<Function> && ((Binding & ~method_rows::binding_flags) == 0)
PyMethodDef method_row(const char* name, const char* doc) {
    using Convention = method_rows::Convention<decltype(Function)>;
    return {name, reinterpret_cast<PyCFunction>(guarded<&Convention::template entry<Function>>),
            Convention::flags | Binding, doc};
}

// The same row without `guarded<>`, for the few entry points that must not announce a change of
// layout objects and cannot throw.
template <auto Function>
    requires method_function<Function>
PyMethodDef unguarded_method_row(const char* name, const char* doc) {
    using Convention = method_rows::Convention<decltype(Function)>;
    return {name, reinterpret_cast<PyCFunction>(&Convention::template entry<Function>), Convention::flags, doc};
}

}  // namespace veltrix
