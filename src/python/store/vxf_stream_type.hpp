// `veltrix.VxfStream`: writing objects into a vxf file one call at a time, or reading one back.
#pragma once

#include <Python.h>

#include <memory>
#include <unordered_set>

#include "persistence/vxf_stream.hpp"

namespace veltrix {

// Laid out like `Wrapper<tessel::AbstractVxfStream>` in its first two members. Objects are made by
// the interpreter's allocator, which zeroes the record; the shared pointer is constructed in place.
struct VxfStreamObject {
    PyObject_HEAD
    // The open stream; empty before initialisation, after closing and after a failed one.
    std::shared_ptr<tessel::AbstractVxfStream> core;
    // The objects that the loaders handed out, one strong reference each, so that loading the same
    // record again gives the same object while the stream is open. Owned; null while closed.
    std::unordered_set<PyObject*>* loaded;
    // The configuration read when opened for reading (owned); null otherwise.
    PyObject* config;
    // A write failed: closing abandons the new file and reports "File I/O error.".
    bool write_failed;
};

PyTypeObject* vxf_stream_type();

}  // namespace veltrix
