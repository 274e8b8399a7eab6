// NumPy's C API, shared by every translation unit of the extension; imported once at start-up.
#pragma once

#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL veltrix_ARRAY_API
#ifndef VELTRIX_IMPORT_NUMPY
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
