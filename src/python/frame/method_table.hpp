// The rows of the types' method tables, made one way.
#pragma once

#include <Python.h>

#include "python/frame/errors.hpp"

namespace veltrix {

// One PyMethodDef row: `Function` wrapped in `guarded<>` and stored as a PyCFunction, as the
// interpreter keeps METH_NOARGS, METH_O and METH_VARARGS | METH_KEYWORDS entries alike; `flags`
// tells it how to call it back. `name` and `doc` must live as long as the type.
template <auto Function>
PyMethodDef method_row(const char* name, int flags, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(guarded<Function>), flags, doc};
}

}  // namespace veltrix
