// Module functions over the JSON store document: _export, _import, _dependencies and _store_type.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// _export(*args, filename=None)
PyObject* export_function(PyObject* module, PyObject* args, PyObject* kwargs);
// _import(filename=None, byte_repr=None, set_config=False)
PyObject* import_function(PyObject* module, PyObject* args, PyObject* kwargs);
// _dependencies(*args)
PyObject* dependencies_function(PyObject* module, PositionalArguments args);
// _store_type(type_id)
PyObject* store_type_function(PyObject* module, PyObject* args, PyObject* kwargs);

// The part up to "--" and the blank line is CPython's marker for a text signature: the interpreter
// takes it for __text_signature__, which inspect.signature reads, and leaves it out of __doc__. It
// works only while the text begins with the function's name and an opening parenthesis.
inline constexpr const char* export_doc =
    "_export(*args, filename=None)\n--\n\n"
    "Internal use: store objects and everything they refer to in a JSON store document.\n\n"
    "Returns:\n"
    "   The stored objects by store id; without a file name, a tuple of that dictionary and the\n"
    "   document's bytes.";

// The defaults are written out here as text, so a changed default in the function has to be
// changed here by hand as well.
inline constexpr const char* import_doc =
    "_import(filename=None, byte_repr=None, set_config=False)\n--\n\n"
    "Internal use: read a JSON store document from a file or from bytes.\n\n"
    "Returns:\n"
    "   Tuple of the list of top-level objects and the dictionary of the stored configuration.";

// The names are inline constexpr, so every source file that includes this header shares one
// definition of each text.
inline constexpr const char* dependencies_doc =
    "_dependencies(*args)\n--\n\n"
    "Internal use: the objects that exporting the arguments would store, by store id.";

inline constexpr const char* store_type_doc =
    "_store_type(type_id)\n--\n\n"
    "Internal use: the code of a store type name, or the name of a store type code.";

}  // namespace veltrix
