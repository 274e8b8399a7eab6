// What the Python types of planar structures share: the dispatch between Python objects and core
// structures, the radius parser, the bounding-box attributes and the methods every planar type
// offers.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>

#include "layout/polygon.hpp"
#include "layout/structure.hpp"
#include "core/vector.hpp"

namespace veltrix {

// The core structure of a Python Rectangle, Circle, Polygon or Path (or of an instance of a
// subtype); empty for any other object, with no Python error set.
std::shared_ptr<tessel::Structure> structure_from_object(PyObject* object);
// The outline of a Python planar structure, made into `errors`, which are then reported
// (`propagate_errors`; the handler keeps what it holds). Empty with no Python error set when the
// object is no planar structure, empty with a Python error pending when the report raised.
std::optional<tessel::Polygon> structure_outline(PyObject* object, tessel::ErrorHandler& errors);
// The Python object of a core planar structure, by its kind (new reference).
PyObject* get_structure_object(const std::shared_ptr<tessel::Structure>& structure);

// A number gives (v, v); anything else is read as a 2-vector.
tessel::Vector2d parse_scalar_or_vector2(PyObject* object, const char* name, bool required);
// A radius argument (a number for equal radii, or a 2-vector) in integer units. False with a Python
// error pending.
bool parse_grid_radius(PyObject* object, const char* name, bool required, tessel::Vector2i& out);
// (min, max) as two 1-D float64 arrays of length 2, in user units.
PyObject* new_bounds_tuple(const tessel::Box2i& box);

// Methods shared by the planar types (parse, call the core operation, report, convert).
PyObject* structure_copy(PyObject* self);
PyObject* structure_deepcopy(PyObject* self, PyObject*, PyObject*);
PyObject* structure_area(PyObject* self);
PyObject* structure_perimeter(PyObject* self);
PyObject* structure_bounds(PyObject* self);
PyObject* structure_transform(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* structure_translate(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* structure_rotate(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* structure_scale(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* structure_mirror(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* structure_repr_svg(PyObject* self);
PyObject* structure_to_polygon(PyObject* self);
PyObject* structure_add_gds_property(PyObject* self, PyObject* args, PyObject* kwargs);

// Bounding-box attributes, the closure naming the attribute: "x_min", "y_min", "x_max", "y_max",
// and, from the bounds, "x_mid" and "y_mid".
PyObject* structure_get_bound(PyObject* self, void* closure);
int structure_set_bound(PyObject* self, PyObject* value, void* closure);
// The same attributes of a given structure (terminals answer them for the structure they hold):
// the bound named `name` in user units, and the structure moved so that its bound lands on the
// target (checked by `parse_bound_target`).
PyObject* bound_of(const tessel::Structure& structure, const char* name);
int move_bound_to(tessel::Structure& structure, int64_t target, const char* name);

}  // namespace veltrix
