// The one definition of NumPy's C-API table and its import.
#define VELTRIX_IMPORT_NUMPY
#include "python/frame/numpy_api.hpp"

namespace veltrix {

bool import_numpy() {
    if (_import_array() >= 0) return true;
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
    return false;
}

}  // namespace veltrix
