// The table of port types behind `is_port_object`.
#include "python/layout/port_classes.hpp"

#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_type.hpp"

namespace veltrix {

namespace {

// Tested in this order.
PyTypeObject* (*const port_types[])() = {
    &port_type,
    &gaussian_port_type,
    &fiber_port_type,
};

}  // namespace

bool is_port_object(PyObject* object) {
    for (auto type : port_types)
        if (PyObject_TypeCheck(object, type())) return true;
    return false;
}

}  // namespace veltrix
