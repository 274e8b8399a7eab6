// `veltrix.Interpolator`: the Python face of a sampled-data interpolator, callable at query points.
#pragma once

#include <Python.h>

#include <memory>

#include "core/interpolator.hpp"

namespace veltrix {

// Laid out like `Wrapper<tessel::Interpolator>` in its first two members, so the shared wrapper
// templates apply. Objects are only ever made by the interpreter's allocator, which zeroes the
// record; the shared pointer is constructed in place, the two trailing fields are plain.
struct InterpolatorObject {
    PyObject_HEAD
    std::shared_ptr<tessel::Interpolator> core;
    // Owned reference to the SciPy interpolator built from the samples; null until built.
    PyObject* scipy_interpolator;
    // Always the type's call function.
    vectorcallfunc vectorcall;
};

PyTypeObject* interpolator_type();

// The one live wrapper of a core interpolator (new reference), made on first need without a
// SciPy interpolator; null with a Python error when allocation fails.
PyObject* get_interpolator_object(const std::shared_ptr<tessel::Interpolator>& interpolator);

}  // namespace veltrix
