// NumPy's C API, shared by every translation unit of the extension and imported once at start-up.
#pragma once

#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL veltrix_ARRAY_API
#ifndef VELTRIX_IMPORT_NUMPY
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace veltrix {

// Imports NumPy's C API with its version and byte-order checks. On failure the reason is printed
// and ImportError "numpy._core.multiarray failed to import" is left pending.
bool import_numpy();

}  // namespace veltrix
