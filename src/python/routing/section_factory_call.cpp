// The one call of a Python route-section factory and the check of what it returns.
#include "python/routing/section_factory_call.hpp"

#include "python/layout/component_type.hpp"

namespace veltrix {

PyRef call_section_factory(PyObject* function, PyObject* kwargs, const char* type_message) {
    PyRef positional(PyTuple_New(0));
    if (!positional) return PyRef();
    PyRef result(PyObject_Call(function, positional.borrow(), kwargs));
    if (!result) return PyRef();
    if (!PyObject_TypeCheck(result.borrow(), component_type())) {
        PyErr_SetString(PyExc_TypeError, type_message);
        return PyRef();
    }
    return result;
}

}  // namespace veltrix
