// Members shared by `FiberPort` and `GaussianPort`: the wrapper road, centre and input vector,
// copies, reflection, matching and comparison.
#include "python/layout/port3d_binding.hpp"

#include <cmath>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "core/units.hpp"
#include "layout/port_mode.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/media_args.hpp"
#include "python/layout/port_classes.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

double length_of(const tessel::Vector3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The port type that `self` is an instance of; predicates and comparisons accept instances of it.
PyTypeObject* own_type(PyObject* self) {
    return PyObject_TypeCheck(self, fiber_port_type()) ? fiber_port_type() : gaussian_port_type();
}

// The port that a predicate is given: the core port for an instance of this port's type, null
// without an error for a port of another class (the predicate is False), null with TypeError for
// anything else.
tessel::Port3D* predicate_peer(PyObject* self, PyObject* other) {
    if (PyObject_TypeCheck(other, own_type(self))) return port3d_of(other);
    if (!is_port_object(other))
        PyErr_SetString(PyExc_TypeError, "Argument 'port' must be an instance of one of the port classes.");
    return nullptr;
}

PyObject* parse_port_argument(PyObject* args, PyObject* kwargs, const char* format) {
    static const char* keywords[] = {"port", nullptr};
    PyObject* other = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &other)) return nullptr;
    return other;
}

// The port seen from the opposite direction: reversed mode, negated input vector, centre snapped
// again; no properties and a new identity. Null with the Python error when the reversal reports
// an error (or a warning that the filters make an error).
std::shared_ptr<tessel::Port3D> reflection_of(const tessel::Port3D& port) {
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::PortMode> mode = port.mode->reversed(errors);
    if (propagate_errors(errors)) return nullptr;
    const tessel::Vector3d& v = port.input_vector;
    return std::make_shared<tessel::Port3D>(port.center, tessel::Vector3d{{-v[0], -v[1], -v[2]}}, std::move(mode));
}

// The mode of a wrapper's port, of the kind the wrapper's type stands for.
template <typename Mode, tessel::PortModeKind Kind>
Mode* mode_of(PyObject* self) {
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    if (!port->mode || port->mode->kind() != Kind) {
        PyErr_SetString(PyExc_RuntimeError, "Unrecognized port type.");
        return nullptr;
    }
    return static_cast<Mode*>(port->mode.get());
}

PyObject* copied(PyObject* self, bool deep) {
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    if (!deep) return get_port3d_object(std::make_shared<tessel::Port3D>(*port));
    tessel::CopyMemo memo;
    return get_port3d_object(port->copy(memo));
}

}  // namespace

PyObject* get_port3d_object(const std::shared_ptr<tessel::Port3D>& port) {
    PyTypeObject* type = nullptr;
    if (port->mode && port->mode->kind() == tessel::PortModeKind::Gaussian) type = gaussian_port_type();
    if (port->mode && port->mode->kind() == tessel::PortModeKind::Fiber) type = fiber_port_type();
    if (!type) {
        PyErr_SetString(PyExc_RuntimeError, "Unrecognized port type.");
        return nullptr;
    }
    return get_or_create_wrapper<FiberPortObject>(type, port);
}

tessel::Port3D* port3d_of(PyObject* self) { return core_of<FiberPortObject>(self); }

tessel::FiberMode* fiber_mode_of(PyObject* self) {
    return mode_of<tessel::FiberMode, tessel::PortModeKind::Fiber>(self);
}

tessel::GaussianMode* gaussian_mode_of(PyObject* self) {
    return mode_of<tessel::GaussianMode, tessel::PortModeKind::Gaussian>(self);
}

bool parse_port_center(PyObject* object, tessel::Vector3i& out) {
    const tessel::Vector3d center = parse_vector3(object, "center", true);
    if (PyErr_Occurred()) return false;
    return to_integer_lengths({{center[0], &out[0]}, {center[1], &out[1]}, {center[2], &out[2]}});
}

bool parse_input_vector(PyObject* object, tessel::Vector3d& out) {
    out = parse_vector3(object, "input_vector", true);
    if (PyErr_Occurred()) return false;
    if (tessel::negligible_direction(out)) {
        PyErr_SetString(PyExc_ValueError, "Argument 'input_vector' must have non-negligible length.");
        return false;
    }
    return true;
}

tessel::Vector3i snapped_center(const tessel::Vector3i& center) {
    const int64_t half = tessel::global_config.grid / 2;
    tessel::Vector3i result;
    for (std::size_t i = 0; i < 3; ++i) result[i] = tessel::round_to_grid(center[i], half);
    return result;
}

bool parse_port_frequencies(PyObject* object, std::vector<double>& out) {
    out = parse_real_vector(object, "frequencies", true);
    if (PyErr_Occurred()) return false;
    if (out.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Argument 'frequencies' cannot be empty.");
        return false;
    }
    return true;
}

bool parse_beam_medium(PyObject* frequencies_arg, PyObject* medium_arg, std::vector<double>& frequencies,
                       std::vector<double>& permittivities) {
    if (!parse_port_frequencies(frequencies_arg, frequencies)) return false;
    permittivities = parse_medium_permittivity(medium_arg, frequencies);
    return !PyErr_Occurred();
}

PyObject* new_vector3_array(const tessel::Vector3d& vector) { return make_real_array({vector[0], vector[1], vector[2]}); }

PyObject* axis_aligned_tuple(const tessel::Port3D::AxisAlignedProperties& plane, bool with_extrusion) {
    const auto user = [](const tessel::Vector3d& v) {
        return tessel::Vector3d{{to_user_length(v[0]), to_user_length(v[1]), to_user_length(v[2])}};
    };
    PyRef center(new_vector3_array(user(plane.center)));
    if (!center) return nullptr;
    PyRef size(new_vector3_array(user(plane.size)));
    if (!size) return nullptr;
    const char direction[] = {plane.direction, '\0'};
    if (!with_extrusion)
        return Py_BuildValue("(OOsdd)", center.borrow(), size.borrow(), direction, plane.theta, plane.phi);
    return Py_BuildValue("(OOsddd)", center.borrow(), size.borrow(), direction, plane.theta, plane.phi,
                         to_user_length(double(plane.extrusion_length)));
}

double waist_distance_sign(const tessel::Port3D& port) {
    return port.axis_aligned_properties({}, {}).direction == '+' ? -1.0 : 1.0;
}

PyObject* port3d_get_classification(PyObject* self, void*) {
    return port3d_of(self) ? PyUnicode_FromString("optical") : nullptr;
}

PyObject* port3d_get_center(PyObject* self, void*) {
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    const tessel::Vector3i& c = port->center;
    return new_vector3_array({{double(c[0]) * tessel::user_length_per_unit, double(c[1]) * tessel::user_length_per_unit,
                               double(c[2]) * tessel::user_length_per_unit}});
}

int port3d_set_center(PyObject* self, PyObject* value, void*) {
    tessel::Vector3i center;
    if (!parse_port_center(value, center)) return -1;
    auto* port = port3d_of(self);
    if (!port) return -1;
    port->center = snapped_center(center);
    return 0;
}

PyObject* port3d_get_input_vector(PyObject* self, void*) {
    auto* port = port3d_of(self);
    return port ? new_vector3_array(port->input_vector) : nullptr;
}

int port3d_set_input_vector(PyObject* self, PyObject* value, void*) {
    tessel::Vector3d vector;
    if (!parse_input_vector(value, vector)) return -1;
    auto* port = port3d_of(self);
    if (!port) return -1;
    const double length = length_of(vector);
    for (std::size_t i = 0; i < 3; ++i) port->input_vector[i] = vector[i] / length;
    return 0;
}

PyObject* port3d_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    int deep = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    return copied(self, deep != 0);
}

PyObject* port3d_shallow_copy(PyObject* self) { return copied(self, false); }

PyObject* port3d_deep_copy(PyObject* self, PyObject*, PyObject*) { return copied(self, true); }

PyObject* port3d_matches(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* other = parse_port_argument(args, kwargs, "O:matches");
    if (!other) return nullptr;
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    auto* peer = predicate_peer(self, other);
    if (!peer) return PyErr_Occurred() ? nullptr : Py_NewRef(Py_False);
    const bool result = port->matches(*peer);
    // Fiber media compare through the solver package, which may raise.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(result);
}

PyObject* port3d_is_connected_to(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* other = parse_port_argument(args, kwargs, "O:is_connected_to");
    if (!other) return nullptr;
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    auto* peer = predicate_peer(self, other);
    if (!peer) return PyErr_Occurred() ? nullptr : Py_NewRef(Py_False);
    std::shared_ptr<tessel::Port3D> reflected = reflection_of(*peer);
    if (!reflected) return nullptr;
    const bool result = port->matches(*reflected);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(result);
}

PyObject* port3d_reflected(PyObject* self) {
    auto* port = port3d_of(self);
    if (!port) return nullptr;
    std::shared_ptr<tessel::Port3D> reflected = reflection_of(*port);
    return reflected ? get_port3d_object(reflected) : nullptr;
}

PyObject* port3d_richcompare(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, own_type(self))) Py_RETURN_NOTIMPLEMENTED;
    auto* a = port3d_of(self);
    if (!a) return nullptr;
    auto* b = port3d_of(other);
    if (!b) return nullptr;
    const bool equal = *a == *b;
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(equal == (op == Py_EQ));
}

}  // namespace veltrix
