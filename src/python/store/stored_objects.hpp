// Python objects to and from stored objects: one Python object written into a vxf stream, the
// object at a location of a stream, and the Python object of a loaded core object.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "core/store_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/stored_kinds.hpp"

namespace tessel {
struct ErrorHandler;
class VxfStream;
}  // namespace tessel

namespace veltrix {

// Writes the object into a stream open for writing, listed among the explicitly written objects,
// as the kind its Python type selects (the table of stored kinds). Then raises what `errors`
// holds; true when no Python error is pending afterwards. A wrapper without a core object and a
// record that refers back to itself are errors, never a record at location 0.
bool write_python_object(tessel::VxfStream& stream, PyObject* object, tessel::ErrorHandler& errors);

// The Python object of the record at a location of a stream open for reading, read as `kind` (the
// kind listed for it). RuntimeError "Unsupported type in vxf stream." for kinds without a row;
// otherwise null with the reason in `errors` (which the caller raises) or a Python error pending.
PyRef stream_object_to_python(tessel::VxfStream& stream, uint64_t location, uint8_t kind,
                              tessel::ErrorHandler& errors);

// A stored text that the interpreter could not decode is damage like any other: a pending
// UnicodeDecodeError becomes RuntimeError "A text in <record> of '<file>' is not UTF-8 (<codec's
// reason>): invalid or corrupted <form> data." ("A stored text" when the record is not known, the
// file part only when there is one).
// Any other pending error is left as it is. `form` is "vxf" or "JSON".
void refuse_undecodable_text(const char* form, const std::string& file, const std::string& record);
// The same for a vxf stream: its file and its innermost failed record.
void refuse_undecodable_text(const tessel::VxfStream& stream);

// The Python object of a loaded core object, chosen by its store type; null without a Python
// error for store types without a row (callers report "Invalid object type found").
PyRef core_object_to_python(const CoreObject& object);

}  // namespace veltrix
