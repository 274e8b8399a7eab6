// Module functions on sets of components as a whole: the top-level components of a set, and
// unique names across components and their dependencies.
#pragma once

#include <Python.h>

#include "python/frame/positional_arguments.hpp"

namespace veltrix {

// find_top_level(*components)
PyObject* find_top_level_function(PyObject* module, PositionalArguments args);
// set_unique_names(*components)
PyObject* set_unique_names_function(PyObject* module, PositionalArguments args);

inline constexpr const char* find_top_level_doc =
    "find_top_level(*components)\n--\n\n"
    "Keep the components that no other of the given components references.\n\n"
    "Args:\n"
    "   *components: Components, or iterators over components.\n\n"
    "Returns:\n"
    "   list[Component]: The top-level components.";

inline constexpr const char* set_unique_names_doc =
    "set_unique_names(*components)\n--\n\n"
    "Rename components and their dependencies so that all names are unique.\n\n"
    "Args:\n"
    "   *components: Components, or iterators over components.\n\n"
    "Returns:\n"
    "   list[Component]: The components whose names changed.";

}  // namespace veltrix
