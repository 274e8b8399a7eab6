// `veltrix.PathLengthMatching`: the Python face of one path-length matching group's specification.
#pragma once

#include <Python.h>

#include <memory>

#include "layout/path_length_matching.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

using PathLengthMatchingObject = Wrapper<tessel::PathLengthMatching>;

PyTypeObject* path_length_matching_type();

// The one live wrapper of a core record (new reference), made on first need without running the
// type's constructor. Null with a Python error when allocation fails.
PyObject* get_path_length_matching_object(const std::shared_ptr<tessel::PathLengthMatching>& matching);

}  // namespace veltrix
