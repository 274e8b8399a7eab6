// The port predicates: whether two ports match, are connected, or could be connected, judged by
// position, classification, direction and the path profiles of their specifications.
#include "python/layout/port_type.hpp"

#include "layout/port_spec.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/port_classes.hpp"

namespace veltrix {

namespace {

// Parses the one argument `port` and applies `rule` to the two core ports when it is a Port; any
// other port class gives False, any other object TypeError.
template <bool (*Rule)(const tessel::Port&, const tessel::Port&)>
PyObject* port_predicate(PyObject* self, PyObject* args, PyObject* kwargs, const char* format) {
    static const char* keywords[] = {"port", nullptr};
    PyObject* other = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &other)) return nullptr;
    if (!PyObject_TypeCheck(other, port_type())) {
        if (is_port_object(other)) Py_RETURN_FALSE;
        PyErr_SetString(PyExc_TypeError, "Argument 'port' must be an instance of one of the port classes.");
        return nullptr;
    }
    auto* a = core_of<PortObject>(self);
    if (!a) return nullptr;
    auto* b = core_of<PortObject>(other);
    if (!b) return nullptr;
    return PyBool_FromLong(Rule(*a, *b));
}

bool rule_matches(const tessel::Port& a, const tessel::Port& b) { return a.matches(b); }

bool rule_is_connected_to(const tessel::Port& a, const tessel::Port& b) { return a.is_connected_to(b); }

// Position and direction aside: the same classification, and profiles that meet when the ports are
// brought face to face (mirrored unless exactly one of them is inverted).
bool rule_can_connect_to(const tessel::Port& a, const tessel::Port& b) {
    if (a.spec->electrical() != b.spec->electrical()) return false;
    if (a.inverted == b.inverted) return a.spec->profile_matches(b.spec->inverted());
    return a.spec->profile_matches(*b.spec);
}

}  // namespace

PyObject* port_matches(PyObject* self, PyObject* args, PyObject* kwargs) {
    return port_predicate<&rule_matches>(self, args, kwargs, "O:matches");
}

PyObject* port_is_connected_to(PyObject* self, PyObject* args, PyObject* kwargs) {
    return port_predicate<&rule_is_connected_to>(self, args, kwargs, "O:is_connected_to");
}

PyObject* port_can_connect_to(PyObject* self, PyObject* args, PyObject* kwargs) {
    return port_predicate<&rule_can_connect_to>(self, args, kwargs, "O:can_connect_to");
}

}  // namespace veltrix
