// Keeping the memory of NumPy arrays that native code reads and writes through raw pointers from
// moving, for as long as a call or a binding holds the pointers.
#pragma once

#include <Python.h>

#include "python/frame/py_ref.hpp"

namespace veltrix {

// The array at the end of `array`'s chain of array bases (new reference): the one that owns the
// memory, or whose base (a buffer export NumPy holds, an object) does.
PyRef memory_owner(PyObject* array);

// Fills `pin` with a weak reference to `owner` (an array `memory_owner` gave) when NumPy could
// otherwise resize it; leaves it empty when NumPy cannot (the array does not own its memory).
// NumPy refuses to resize an array that is weakly referenced, also with `refcheck=False`, the road
// that skips its count of references; every ndarray, of any subclass, can be weakly referenced.
// The memory stays put for as long as the reference lives. False only with a Python error
// (MemoryError). `ctypes.resize` of a buffer an array wraps checks nobody: it is the caller's.
bool pin_memory(PyObject* owner, PyRef& pin);

}  // namespace veltrix
