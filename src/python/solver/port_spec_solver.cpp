// The solver entries of `veltrix.PortSpec`: the port's own solver export, run on a temporary port
// that carries this specification at the origin facing +x.
#include "python/layout/port_spec_type.hpp"

#include "layout/port.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Port((0, 0), 0, spec): extended, not inverted, straight; the specification shared. The
// arguments go unchanged to the port's method of that name.
PyObject* call_on_temporary_port(PyObject* self, const char* method, PyObject* args, PyObject* kwargs) {
    auto spec = held_port_spec(self);
    if (!spec) return nullptr;
    auto port = std::make_shared<tessel::Port>(tessel::Vector2i{{0, 0}}, 0.0, 0, std::move(spec), true, false);
    PyRef port_object(get_port_object(port));
    if (!port_object) return nullptr;
    PyRef function(PyObject_GetAttrString(port_object.borrow(), method));
    if (!function) return nullptr;
    return PyObject_Call(function.borrow(), args, kwargs);
}

}  // namespace

PyObject* port_spec_to_solvane(PyObject* self, PyObject* args, PyObject* kwargs) {
    return call_on_temporary_port(self, "to_solvane_mode_solver", args, kwargs);
}

PyObject* port_spec_to_solvane_impedance_calculator(PyObject* self, PyObject* args, PyObject* kwargs) {
    return call_on_temporary_port(self, "to_solvane_impedance_calculator", args, kwargs);
}

}  // namespace veltrix
