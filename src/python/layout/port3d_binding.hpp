// What `FiberPort` and `GaussianPort` share: their records, the one road from core 3D ports to
// Python, the converters of their arguments and the members that both types offer.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "layout/port3d.hpp"
#include "python/frame/wrapper.hpp"

namespace tessel {
class FiberMode;
class GaussianMode;
}  // namespace tessel

namespace veltrix {

// A `FiberPort` object always holds a port with a fiber mode, a `GaussianPort` one a port with a
// Gaussian mode.
using FiberPortObject = Wrapper<tessel::Port3D>;
using GaussianPortObject = Wrapper<tessel::Port3D>;

// `FiberPort` accepts Python subclasses; `GaussianPort` does not.
PyTypeObject* fiber_port_type();
PyTypeObject* gaussian_port_type();

// The one live Python object of a core 3D port (new reference): the cached one, else a new object
// of exactly `GaussianPort` (Gaussian mode) or `FiberPort` (fiber mode), never of a subclass.
// RuntimeError "Unrecognized port type." for a mode of another kind; null with the Python error.
PyObject* get_port3d_object(const std::shared_ptr<tessel::Port3D>& port);

// The port of a wrapper, and its mode; null with RuntimeError when the wrapper was never
// initialised (or, which no road allows, holds a mode of the other kind).
tessel::Port3D* port3d_of(PyObject* self);
tessel::FiberMode* fiber_mode_of(PyObject* self);
tessel::GaussianMode* gaussian_mode_of(PyObject* self);

// A port centre: three user lengths as grid units, each rounded to the nearest unit (not yet
// snapped). False with the Python error pending.
bool parse_port_center(PyObject* object, tessel::Vector3i& out);
// An input vector as given; ValueError "Argument 'input_vector' must have non-negligible length."
// when shorter than 1e-16. False with the Python error pending.
bool parse_input_vector(PyObject* object, tessel::Vector3d& out);
// A centre snapped to half the configured grid, as ports are placed.
tessel::Vector3i snapped_center(const tessel::Vector3i& center);

// The `frequencies` argument of the solver exports and the plane summary: a required list of
// numbers; RuntimeError "Argument 'frequencies' cannot be empty." for an empty one. False with the
// Python error pending.
bool parse_port_frequencies(PyObject* object, std::vector<double>& out);
// The frequencies as above, then one relative permittivity per frequency from a medium argument
// (null: 1.0 each).
bool parse_beam_medium(PyObject* frequencies_arg, PyObject* medium_arg, std::vector<double>& frequencies,
                       std::vector<double>& permittivities);

// A new float64 array of shape (3,); MemoryError "Unable to create return array." on failure.
PyObject* new_vector3_array(const tessel::Vector3d& vector);
// The axis-aligned plane of a port for Python: (center, size, direction, theta, phi), and the
// minimal extrusion length after them when `with_extrusion`; lengths divided into user units.
PyObject* axis_aligned_tuple(const tessel::Port3D::AxisAlignedProperties& plane, bool with_extrusion);

// The sign that turns a waist position (along the input vector) into a waist distance (along the
// axis of the port's plane) and back: -1 when the input vector's dominant component is positive,
// else 1.
double waist_distance_sign(const tessel::Port3D& port);

// Members of both types.
PyObject* port3d_get_classification(PyObject* self, void*);
PyObject* port3d_get_center(PyObject* self, void*);
int port3d_set_center(PyObject* self, PyObject* value, void*);
PyObject* port3d_get_input_vector(PyObject* self, void*);
int port3d_set_input_vector(PyObject* self, PyObject* value, void*);
// copy(deep=False); `__copy__` and `__deepcopy__` (which ignores its arguments) as the two kinds.
PyObject* port3d_copy(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port3d_shallow_copy(PyObject* self);
PyObject* port3d_deep_copy(PyObject* self, PyObject*, PyObject*);
PyObject* port3d_matches(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port3d_is_connected_to(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* port3d_reflected(PyObject* self);
// == and != against instances of the same port type (subclasses included).
PyObject* port3d_richcompare(PyObject* self, PyObject* other, int op);

}  // namespace veltrix
