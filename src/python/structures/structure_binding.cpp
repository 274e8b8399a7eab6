// Shared surface of the planar structure types: dispatch, radius parsing, bounds and the common
// methods.
#include "python/structures/structure_binding.hpp"

#include <string_view>

#include "core/error_handler.hpp"
#include "layout/polygon.hpp"
#include "core/units.hpp"
#include "python/structures/bound_attributes.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/structures/circle_type.hpp"
#include "python/structures/path_type.hpp"
#include "python/structures/placement_args.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/structures/rectangle_type.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// The planar types in the order in which objects are tested. Kinds whose Python type is not part
// of this build have no row yet.
struct PlanarType {
    // Called anew for each test, which lets the constexpr table hold plain function addresses
    // instead of type objects.
    PyTypeObject* (*type)();
    // Valid only for an object that has passed the type check of the same row, since it reads the
    // object's memory as that row's record.
    std::shared_ptr<tessel::Structure> (*core)(PyObject*);
};

// The cast itself checks nothing and relies on the caller's type test. The result shares ownership
// of the core structure with the wrapper.
template <typename Object>
std::shared_ptr<tessel::Structure> core_structure(PyObject* object) {
    return reinterpret_cast<Object*>(object)->core;
}

// A new planar type needs a row here and a branch in `get_structure_object`; with only one of
// them, objects would convert in one direction only.
constexpr PlanarType planar_types[] = {
    {&rectangle_type, &core_structure<RectangleObject>},
    {&circle_type, &core_structure<CircleObject>},
    {&polygon_type, &core_structure<PolygonObject>},
    {&path_type, &core_structure<PathObject>},
};

// The structure behind `self`, or RuntimeError when there is none.
std::shared_ptr<tessel::Structure> self_structure(PyObject* self) {
    // Holding this pointer for the whole call keeps the structure alive even if Python code run
    // meanwhile releases the wrapper.
    auto structure = structure_from_object(self);
    if (!structure) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return structure;
}

// Takes over the reference to `result`, which the caller has built before the core's errors are
// looked at. When reporting them raises, the finished result is released and null returned, so a
// value never leaves together with an exception. A null `result` passes through, hence Py_XDECREF.
PyObject* after_core_call(const tessel::ErrorHandler& errors, PyObject* result) {
    if (propagate_errors(errors)) {
        Py_XDECREF(result);
        return nullptr;
    }
    return result;
}

}  // namespace

std::shared_ptr<tessel::Structure> structure_from_object(PyObject* object) {
    // The first row whose type matches ends the search, even when its core pointer is empty.
    for (const PlanarType& entry : planar_types)
        if (PyObject_TypeCheck(object, entry.type())) return entry.core(object);
    return nullptr;
}

std::optional<tessel::Polygon> structure_outline(PyObject* object, tessel::ErrorHandler& errors) {
    auto structure = structure_from_object(object);
    if (!structure) return std::nullopt;
    // The outline is computed first and judged afterwards; if the report raises, the polygon is
    // dropped, so the caller never sees the outline of a failed conversion.
    tessel::Polygon polygon = structure->to_polygon(errors);
    if (propagate_errors(errors)) return std::nullopt;
    return polygon;
}

PyObject* get_structure_object(const std::shared_ptr<tessel::Structure>& structure) {
    // Each branch tests the pointer before reading its kind, so a null structure falls through all
    // of them to the error at the end. The tested kind is what makes the unchecked pointer cast
    // valid.
    if (structure && structure->structure_kind() == tessel::StructureKind::Rectangle)
        return get_rectangle_object(std::static_pointer_cast<tessel::Rectangle>(structure));
    if (structure && structure->structure_kind() == tessel::StructureKind::Circle)
        return get_circle_object(std::static_pointer_cast<tessel::Circle>(structure));
    if (structure && structure->structure_kind() == tessel::StructureKind::Polygon)
        return get_polygon_object(std::static_pointer_cast<tessel::Polygon>(structure));
    if (structure && structure->structure_kind() == tessel::StructureKind::Path)
        return get_path_object(std::static_pointer_cast<tessel::Path>(structure));
    PyErr_SetString(PyExc_RuntimeError, "Unrecognized structure type.");
    return nullptr;
}

// The returned vector does not reveal a failure, because the error paths return an empty value
// too. Callers have to ask `PyErr_Occurred`, as `parse_grid_radius` does.
tessel::Vector2d parse_scalar_or_vector2(PyObject* object, const char* name, bool required) {
    if (reject_none(object, name, required)) return {};
    // NumPy arrays implement the number protocol and would pass the first test, so they are
    // excluded and read as vectors. NumPy scalars such as float64 are not arrays and take the
    // number path.
    if (PyNumber_Check(object) && !PyArray_Check(object)) {
        double value = PyFloat_AsDouble(object);
        // -1.0 is both the error signal of `PyFloat_AsDouble` and an ordinary value, so only a
        // pending exception tells them apart: the number -1 gives (-1, -1). A complex number
        // passes `PyNumber_Check` but fails here, and the error is replaced by one that names the
        // argument.
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Unable to get value from '%s'.", name);
            return {};
        }
        return {{value, value}};
    }
    return parse_vector2(object, name, required);
}

bool parse_grid_radius(PyObject* object, const char* name, bool required, tessel::Vector2i& out) {
    const tessel::Vector2d value = parse_scalar_or_vector2(object, name, required);
    // The error test comes first, so after a failed parse the conversion is skipped and `out`
    // stays as it was. No Python error may be pending on entry, since it would be taken for a
    // parse failure.
    return !PyErr_Occurred() && to_integer_point(value, out);
}

PyObject* new_bounds_tuple(const tessel::Box2i& box) {
    Py_ssize_t two = 2;
    // Both arrays are held by `PyRef`, so the first is released if making the second fails.
    PyRef low(make_array(1, &two, NPY_DOUBLE));
    if (!low) return nullptr;
    PyRef high(make_array(1, &two, NPY_DOUBLE));
    if (!high) return nullptr;
    auto* lo = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(low.borrow())));
    auto* hi = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(high.borrow())));
    for (int i = 0; i < 2; ++i) {
        // The integer coordinate is converted to double before scaling, so the fractional part in
        // user units survives.
        lo[i] = double(box.min[i]) * tessel::user_length_per_unit;
        hi[i] = double(box.max[i]) * tessel::user_length_per_unit;
    }
    // `PyTuple_Pack` takes references of its own, so borrowed pointers are passed and the two
    // holders still release theirs.
    return PyTuple_Pack(2, low.borrow(), high.borrow());
}

PyObject* structure_copy(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    // The core copy arrives as a base pointer, and its kind selects the Python type. A Python
    // subclass instance is therefore copied through its core kind, not through its own class.
    return get_structure_object(structure->copy());
}

// A planar copy has no deep variant here, so both forms give the same result. The memo is not
// needed, as `copy.deepcopy` records the returned object itself.
PyObject* structure_deepcopy(PyObject* self, PyObject*, PyObject*) { return structure_copy(self); }

PyObject* structure_area(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    tessel::Area area = structure->area(errors);
    // The area becomes a double before the division, so fractions are kept: a core area of
    // 25000000000 gives 2.5.
    return after_core_call(errors, PyFloat_FromDouble(area.to_double() / 1e10));
}

PyObject* structure_perimeter(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    int64_t length = structure->perimeter(errors);
    return after_core_call(errors, length_object(length));
}

PyObject* structure_bounds(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    tessel::Box2i box = structure->bounds(errors);
    // Tested before the conversion, so no arrays are made from the box of a failed call.
    if (propagate_errors(errors)) return nullptr;
    return new_bounds_tuple(box);
}

PyObject* structure_transform(PyObject* self, PyObject* args, PyObject* kwargs) {
    TransformArgs t;
    // Arguments are parsed before the structure is touched, so a bad argument leaves it unchanged.
    // The other modifying methods below keep the same order.
    if (!parse_transform_args(args, kwargs, t)) return nullptr;
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->transform(t.translation, t.rotation, t.scaling, t.x_reflection, errors);
    // The structure is changed in place and the same Python object is returned with a new
    // reference, which lets calls be chained. If reporting the errors raises, `after_core_call`
    // gives that reference back.
    return after_core_call(errors, Py_NewRef(self));
}

PyObject* structure_translate(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::Vector2i offset;
    if (!parse_translate_args(args, kwargs, offset)) return nullptr;
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    // The move acts on the shared core structure, so whatever else holds the same pointer sees it
    // too.
    structure->translate(offset, errors);
    return after_core_call(errors, Py_NewRef(self));
}

PyObject* structure_rotate(PyObject* self, PyObject* args, PyObject* kwargs) {
    // Zero is the neutral rotation.
    double rotation = 0;
    tessel::Vector2i pivot;
    if (!parse_rotate_args(args, kwargs, rotation, pivot)) return nullptr;
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->rotate(rotation, pivot, errors);
    return after_core_call(errors, Py_NewRef(self));
}

PyObject* structure_scale(PyObject* self, PyObject* args, PyObject* kwargs) {
    // One is the neutral factor; a start value of zero would collapse the structure if it ever
    // reached the core call.
    double scaling = 1;
    tessel::Vector2i pivot;
    if (!parse_scale_args(args, kwargs, scaling, pivot)) return nullptr;
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    structure->scale(scaling, pivot, errors);
    return after_core_call(errors, Py_NewRef(self));
}

PyObject* structure_mirror(PyObject* self, PyObject* args, PyObject* kwargs) {
    MirrorArgs axis;
    if (!parse_mirror_args(args, kwargs, false, axis)) return nullptr;
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    // The core takes the endpoint before the origin, so keep this order when changing the call.
    structure->mirror(axis.endpoint, axis.origin, errors);
    return after_core_call(errors, Py_NewRef(self));
}

PyObject* structure_repr_svg(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    std::string svg = structure->to_svg("", false, errors);
    // Python copies the text, so the local string may end with this call. The explicit length
    // spares a search for the terminator.
    return after_core_call(errors, PyUnicode_FromStringAndSize(svg.data(), Py_ssize_t(svg.size())));
}

PyObject* structure_to_polygon(PyObject* self) {
    auto structure = self_structure(self);
    if (!structure) return nullptr;
    tessel::ErrorHandler errors;
    // The outline gets an owner of its own, so the returned Polygon wraps a separate core object
    // and moving it does not move `self`.
    auto polygon = std::make_shared<tessel::Polygon>(structure->to_polygon(errors));
    if (propagate_errors(errors)) return nullptr;
    return get_polygon_object(polygon);
}

PyObject* structure_add_gds_property(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto structure = self_structure(self);
    return structure ? base_add_gds_property(*structure, args, kwargs) : nullptr;
}

PyObject* structure_get_bound(PyObject* self, void* closure) {
    auto structure = self_structure(self);
    // The closure is the attribute's name as a C string; a getset row that uses this getter must
    // supply one, because the cast cannot check it.
    return structure ? bound_of(*structure, static_cast<const char*>(closure)) : nullptr;
}

int structure_set_bound(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    int64_t target = 0;
    // The target is parsed first, so an unusable value fails before the structure is looked up or
    // moved.
    if (!parse_bound_target(value, name, target)) return -1;
    auto structure = self_structure(self);
    return structure ? move_bound_to(*structure, target, name) : -1;
}

PyObject* bound_of(const tessel::Structure& structure, const char* name) {
    tessel::ErrorHandler errors;
    // The box is computed anew on each read, so the attribute follows earlier moves of the
    // structure.
    tessel::Box2i box = structure.bounds(errors);
    if (propagate_errors(errors)) return nullptr;
    return bound_attribute_value(box, name);
}

// Setting a bound moves the whole structure and does not resize it. The current box is measured,
// the offset to the target is derived, and the structure is translated by it: with `x_min` at 10
// and a target of 25, the shift along x is 15 and `x_max` moves by 15 as well.
int move_bound_to(tessel::Structure& structure, int64_t target, const char* name) {
    tessel::ErrorHandler errors;
    tessel::Box2i box = structure.bounds(errors);
    if (propagate_errors(errors)) return -1;
    tessel::Vector2i offset;
    // A failure here returns before the translation, so the structure stays where it was.
    if (!bound_attribute_offset(box, name, target, offset)) return -1;
    structure.translate(offset, errors);
    return propagate_errors(errors) ? -1 : 0;
}

}  // namespace veltrix
