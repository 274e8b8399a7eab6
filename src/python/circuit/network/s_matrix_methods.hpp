// The methods of `veltrix.SMatrix` (s_matrix_methods.cpp), for the type's method table.
#pragma once

#include <Python.h>

namespace veltrix {

extern PyMethodDef s_matrix_methods[];

}  // namespace veltrix
