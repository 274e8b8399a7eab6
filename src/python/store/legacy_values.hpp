// Python values stored in vxf files of versions 1 to 6: the tagged encoding of the contents of
// parametric data and update keyword sets.
#pragma once

#include <Python.h>

#include <initializer_list>
#include <string>

#include "python/frame/py_ref.hpp"

namespace tessel {
struct ErrorHandler;
class Vxf6Stream;
}  // namespace tessel

namespace veltrix {

// One tagged value at the stream's read position (new reference); null with a Python error set.
// The data is trusted in nothing: counts and lengths stop at the end of the data, nesting is
// bounded, and a failed value leaves no partial object behind (objects that the stream's loader
// read stay cached in the stream).
PyRef read_python_value(tessel::Vxf6Stream& stream);

// A count and that many tagged values, as a tuple (new reference); null with a Python error set.
PyRef read_python_tuple(tessel::Vxf6Stream& stream);

// A legacy length and that many bytes. False when the input fails, or when the length runs past the
// end of the data (then nothing is read).
bool read_legacy_bytes(tessel::Vxf6Stream& stream, std::string& out);

// Values read one after the other into owned slots, each slot replaced (steals the value): None
// leaves its slot empty. False at the first value that fails, its Python error moved into `errors`,
// and likewise when a Python error was already pending on entry; no Python error stays pending.
bool read_python_fields(tessel::Vxf6Stream& stream, std::initializer_list<PyObject**> slots,
                        tessel::ErrorHandler& errors);

}  // namespace veltrix
