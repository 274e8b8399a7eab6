// Media made by the solver package: entries of its material library and constant media of a given
// permittivity.
#pragma once

#include <Python.h>

namespace veltrix {

// library[material][variant] of the solver's material library (new reference); TypeError "Material
// item is not a mapping object." when the material's entry is no mapping, the mapping's KeyError
// for a missing name.
PyObject* material_library_item(const char* material, const char* variant);

// A new constant medium made with the keyword "permittivity".
PyObject* make_permittivity_medium(double permittivity);

}  // namespace veltrix
