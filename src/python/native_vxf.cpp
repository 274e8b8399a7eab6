// Native values in vxf (being written).
#include <Python.h>

#include "python/py_native.hpp"

namespace veltrix {

// Neither direction touches its stream: the writer returns false and the reader null, with the
// reason in a pending NotImplementedError, so the GIL must be held.
bool PyNative::write_vxf_data(std::ostream&, tessel::VxfStream&, tessel::ErrorHandler&) const {
    PyErr_SetString(PyExc_NotImplementedError, "native values in vxf");
    return false;
}

std::shared_ptr<tessel::Native> PyNative::read_vxf_data(tessel::VxfStream&, tessel::ErrorHandler&) const {
    PyErr_SetString(PyExc_NotImplementedError, "native values in vxf");
    return nullptr;
}

}  // namespace veltrix
