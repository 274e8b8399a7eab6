// The argument tuple of an entry point that takes positional arguments only.
#pragma once

#include <Python.h>

namespace veltrix {

// What a METH_VARARGS function receives: the call's argument tuple (borrowed), usable wherever a
// `PyObject*` is, and by the PyTuple_ macros, which cast to the tuple's own record. It has a type
// of its own because a plain `PyObject*` second parameter is the one argument of METH_O, and a
// method row reads the calling convention from the signature.
struct PositionalArguments {
    PyObject* tuple;

    operator PyObject*() const noexcept { return tuple; }
    operator PyTupleObject*() const noexcept { return reinterpret_cast<PyTupleObject*>(tuple); }
};

}  // namespace veltrix
