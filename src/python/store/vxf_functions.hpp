// Module functions that read or write a whole vxf file, or the vxf bytes of Python values, in one
// call.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// load_vxf(filename, only_explicit=True, set_config=True)
PyObject* load_vxf_function(PyObject* module, PyObject* args, PyObject* kwargs);
// load_full_vxf(filename, set_config=True)
PyObject* load_full_vxf_function(PyObject* module, PyObject* args, PyObject* kwargs);
// write_vxf(filename, *args)
PyObject* write_vxf_function(PyObject* module, PositionalArguments args);
// _content_repr(*args, include_config=True)
PyObject* content_repr_function(PyObject* module, PyObject* args, PyObject* kwargs);

// The first line and the "--" after it follow the CPython convention for a text signature, which
// is split off from the visible documentation. Names and defaults must be kept equal to the
// keyword table and initial values in load_vxf_function, where both flags start at 1.
inline constexpr const char* load_vxf_doc =
    "load_vxf(filename, only_explicit=True, set_config=True)\n--\n\n"
    "Load the components and technologies of a vxf file, of the current or an older format version.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to read.\n"
    "   only_explicit (bool): Load only the objects written explicitly, not their dependencies.\n"
    "   set_config (bool): Make the configuration stored in the file the global configuration (of\n"
    "     files of the older format versions, their grid and tolerance).\n\n"
    "Returns:\n"
    "   Dictionary with the lists 'components' and 'technologies'.";

// There is no only_explicit parameter because the function walks the stream's explicit list and
// nothing else. That list also gives the tuple its order.
inline constexpr const char* load_full_vxf_doc =
    "load_full_vxf(filename, set_config=True)\n--\n\n"
    "Load every object written explicitly into a vxf file of the current format version.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to read.\n"
    "   set_config (bool): Make the configuration stored in the file the global configuration.\n\n"
    "Returns:\n"
    "   Tuple of the objects, in the order they were written.";

// The function receives no keyword dictionary, so filename can be given by position only. The
// promise about replacing the file depends on the failure flag and the shared error collector that
// write_vxf_function hands to the close.
inline constexpr const char* write_vxf_doc =
    "write_vxf(filename, *args)\n--\n\n"
    "Write objects into a new vxf file. The file is replaced only when every object was written.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to write.\n"
    "   *args: Objects to write; objects that are not veltrix types are stored as Python values.";

// As include_config follows *args, it can be given by keyword only; a positional False would
// become one of the values.
inline constexpr const char* content_repr_doc =
    "_content_repr(*args, include_config=True)\n--\n\n"
    "Internal use: the vxf bytes of a tuple of values, without object identities.";

}  // namespace veltrix
