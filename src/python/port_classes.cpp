// The table of port types behind `is_port_object`.
#include "python/port_classes.hpp"

#include "python/port3d_binding.hpp"

namespace veltrix {

namespace {

// Tested in this order; the planar `Port` type takes the null first row once its binding is part
// of the build.
PyTypeObject* (*const port_types[])() = {
    nullptr,
    &gaussian_port_type,
    &fiber_port_type,
};

}  // namespace

bool is_port_object(PyObject* object) {
    for (auto type : port_types)
        if (type && PyObject_TypeCheck(object, type())) return true;
    return false;
}

}  // namespace veltrix
