// `veltrix.Polygon`: rings from Python point sequences, validity, attributes and the polygon-only
// methods.
#include "python/structures/polygon_type.hpp"

#include "core/error_handler.hpp"
#include "layout/structure_equality.hpp"
#include "core/units.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

// Turns Python point sequences into grid-unit rings, builds a core polygon from them and exposes
// it through static attribute and method tables. Construction and both ring setters go through
// `valid_polygon`, so rings are normalised and checked on a separate object before the wrapped
// polygon changes. Getters go the other way and copy the rings into new arrays in user units.
// `polygon_type` ties the tables, the initialiser and the comparison into one static type object.
// Functions signal failure by a null, false or -1 result with a Python exception pending.
constexpr const char* invalid_created =
    "Created polygon is invalid. Make sure the exterior boundary and holes are non-degenerate and that all holes are "
    "inside the exterior boundary.";
constexpr const char* invalid_assigned =
    "Polygon is invalid. Make sure the exterior boundary and holes are non-degenerate and that all holes are inside "
    "the exterior boundary.";

// Callers test the result for null and then return their own failure value without setting an
// exception, so they rely on `core_of` for the pending error.
tessel::Polygon* core(PyObject* self) { return core_of<PolygonObject>(self); }

// The exterior ring argument in grid units; false with a Python error pending.
bool parse_outer(PyObject* object, tessel::Ring& ring) { return parse_grid_points(object, "vertices", true, ring); }

// Holes are optional, hence the `false` for required: `polygon_init` passes a null pointer here
// when the argument is omitted. On failure `holes` may be partly filled, so callers parse into a
// local vector and drop it.
bool parse_holes(PyObject* object, std::vector<tessel::Ring>& holes) {
    auto rings = parse_vector2_sequence_list(object, "holes", false);
    // An empty list is also a legitimate result, so only the pending exception tells a failed
    // parse from a polygon without holes.
    if (PyErr_Occurred()) return false;
    // Each hole needs its slot before the loop, because `to_integer_points` writes into an
    // existing ring. Hole i of the input stays hole i here.
    holes.resize(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (!to_integer_points(rings[i], holes[i])) return false;
    return true;
}

// Snapped and normalised polygon of the given rings; null when it is not a valid polygon.
std::shared_ptr<tessel::Polygon> valid_polygon(tessel::Ring outer, std::vector<tessel::Ring> holes) {
    // The rings are taken by value and moved in, so a caller that passes its stored rings hands
    // over copies, and `normalize` can rewrite them without touching the originals.
    auto polygon = std::make_shared<tessel::Polygon>(std::move(outer), std::move(holes));
    if (!polygon->normalize()) return nullptr;
    return polygon;
}

// Parses both arguments, builds a validated polygon and installs it as the very last step. Each
// earlier failure returns -1 with nothing installed in `self`.
int polygon_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"vertices", "holes", nullptr};
    PyObject* vertices = nullptr;
    PyObject* holes = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:Polygon", const_cast<char**>(keywords), &vertices, &holes))
        return -1;
    tessel::Ring outer;
    std::vector<tessel::Ring> hole_rings;
    if (!parse_outer(vertices, outer) || !parse_holes(holes, hole_rings)) return -1;
    auto polygon = valid_polygon(std::move(outer), std::move(hole_rings));
    // `valid_polygon` sets no Python error itself, because the message differs between creation
    // and assignment; each caller has to raise its own.
    if (!polygon) {
        PyErr_SetString(PyExc_RuntimeError, invalid_created);
        return -1;
    }
    wrapper_install<PolygonObject>(self, std::move(polygon));
    return 0;
}

// The array is a fresh copy, so writing into it does not move the polygon's vertices. Changing
// them takes an assignment, which goes through the setter and its validation.
PyObject* polygon_get_vertices(PyObject* self, void*) {
    auto* p = core(self);
    return p ? make_points_array(p->vertices) : nullptr;
}

// Returns a tuple with one (n, 2) array per hole, in stored order; a polygon without holes gives
// an empty tuple.
PyObject* polygon_get_holes(PyObject* self, void*) {
    auto* p = core(self);
    if (!p) return nullptr;
    PyRef tuple(PyTuple_New(Py_ssize_t(p->holes.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < p->holes.size(); ++i) {
        PyObject* array = make_points_array(p->holes[i]);
        // Leaving here drops the partly filled tuple through `PyRef`. Slots not yet set are null,
        // which tuple deallocation accepts.
        if (!array) return nullptr;
        // `PyTuple_SET_ITEM` steals the reference to the array, so there is no release for it
        // here; adding one would free an array the tuple still holds.
        PyTuple_SET_ITEM(tuple.borrow(), Py_ssize_t(i), array);
    }
    return tuple.release();
}

// Validates the new rings on a copy and installs them only when the polygon they make is valid,
// so a rejected assignment leaves the polygon as it was.
int assign_rings(PyObject* self, tessel::Ring outer, std::vector<tessel::Ring> holes) {
    auto* p = core(self);
    if (!p) return -1;
    auto polygon = valid_polygon(std::move(outer), std::move(holes));
    if (!polygon) {
        PyErr_SetString(PyExc_RuntimeError, invalid_assigned);
        return -1;
    }
    // The rings move into the existing polygon instead of replacing the object, so the wrapper and
    // other holders of the same core polygon see the new outline and its other data stays.
    p->vertices = std::move(polygon->vertices);
    p->holes = std::move(polygon->holes);
    // The rings were written directly, so results cached from the old ones have to be dropped
    // here; without this call, later queries could answer for the previous outline.
    p->clear_caches();
    return 0;
}

// Keeps the current holes and checks them again with the new outline. With a hole around (3, 1),
// for example, shrinking the exterior to the square from (0, 0) to (2, 2) raises RuntimeError,
// because the hole would lie outside.
int polygon_set_vertices(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    tessel::Ring outer;
    if (!parse_outer(value, outer)) return -1;
    return assign_rings(self, std::move(outer), p->holes);
}

// The mirror case of the vertices setter: the stored exterior is copied and validated together
// with the new holes, which replace the old set as a whole.
int polygon_set_holes(PyObject* self, PyObject* value, void*) {
    auto* p = core(self);
    if (!p) return -1;
    std::vector<tessel::Ring> holes;
    if (!parse_holes(value, holes)) return -1;
    return assign_rings(self, p->vertices, std::move(holes));
}

// Changes this polygon in place. The radius arrives in user units and is converted to whole grid
// units before the core sees it.
PyObject* polygon_fillet(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"radius", nullptr};
    double radius = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "d:fillet", const_cast<char**>(keywords), &radius)) return nullptr;
    int64_t units = 0;
    if (!to_integer_length(radius, units)) return nullptr;
    auto* p = core(self);
    if (!p) return nullptr;
    tessel::ErrorHandler errors;
    p->fillet(units, errors);
    // The core reports into `errors`, not to Python; without this step a failed fillet would
    // return normally.
    if (propagate_errors(errors)) return nullptr;
    // Returning `self` allows chained calls, and the caller must own what it receives, so a new
    // reference is needed.
    return Py_NewRef(self);
}

// Also works in place and returns the same object, so a script that still needs the original
// contour has to call `copy` first.
PyObject* polygon_remove_collinear(PyObject* self) {
    auto* p = core(self);
    if (!p) return nullptr;
    p->remove_collinear();
    return Py_NewRef(self);
}

// Gives `compared_by` a plain function with Polygon parameters, whose address can serve as a
// template argument.
bool polygons_equal(const tessel::Polygon& a, const tessel::Polygon& b) { return tessel::structures_equal(a, b); }

// The closure field of `PyGetSetDef` is a non-const `void*`, so these are writable arrays and not
// string literals. `structure_get_bound` and `structure_set_bound` serve all six attributes and
// learn from this text which one is meant.
char x_min[] = "x_min", y_min[] = "y_min", x_max[] = "x_max", y_max[] = "y_max", x_mid[] = "x_mid",
     y_mid[] = "y_mid";

// `x_mid` and `y_mid` use the bounding box here, not a center field: the triangle (0, 0), (4, 0),
// (0, 1) has `x_mid` 2, although its centroid lies at 4/3. The all-null row ends the table for
// CPython and must stay last.
PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<PolygonObject>>, guarded<&wrapper_set_properties<PolygonObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<PolygonObject>>, guarded<&wrapper_set_id<PolygonObject>>, "Internal object ID.",
     nullptr},
    {"x_min", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Minimal x coordinate.", x_min},
    {"y_min", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Minimal y coordinate.", y_min},
    {"x_max", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Maximal x coordinate.", x_max},
    {"y_max", guarded<&structure_get_bound>, guarded<&structure_set_bound>, "float: Maximal y coordinate.", y_max},
    {"x_mid", guarded<&structure_get_bound>, guarded<&structure_set_bound>,
     "float: x coordinate of the middle of the bounding box.", x_mid},
    {"y_mid", guarded<&structure_get_bound>, guarded<&structure_set_bound>,
     "float: y coordinate of the middle of the bounding box.", y_mid},
    {"vertices", guarded<&polygon_get_vertices>, guarded<&polygon_set_vertices>,
     "ndarray: Vertices of the exterior boundary of the polygon (read-only).", nullptr},
    {"holes", guarded<&polygon_get_holes>, guarded<&polygon_set_holes>, "list[ndarray]: List of polygon holes (read-only).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// `copy` and `__copy__` share one function, so the `copy` module and the method behave alike. The
// type object keeps a pointer to this array, which therefore has static storage, and the final
// null row marks its end.
PyMethodDef methods[] = {
    method_row<&structure_add_gds_property>("add_gds_property",
        "add_gds_property(self, attribute, value)\n--\n\nAdd a GDSII property to this polygon."),
    method_row<&structure_copy>("copy", "copy(self)\n--\n\nCreate a copy of this polygon.\n\nReturns:\n   Polygon"),
    method_row<&structure_copy>("__copy__", nullptr),
    method_row<&structure_deepcopy>("__deepcopy__", nullptr),
    method_row<&structure_area>("area", "area(self)\n--\n\nPolygon area.\n\nReturns:\n   float"),
    method_row<&structure_perimeter>("perimeter", "perimeter(self)\n--\n\nPolygon perimeter.\n\nReturns:\n   float"),
    method_row<&structure_bounds>("bounds",
        "bounds(self)\n--\n\nBounding box of the polygon.\n\nReturns:\n   tuple[ndarray, ndarray]"),
    method_row<&structure_to_polygon>("to_polygon",
        "to_polygon(self)\n--\n\nNew polygon with the same outline.\n\nReturns:\n   Polygon"),
    method_row<&structure_transform>("transform",
        "transform(self, translation=(0, 0), rotation=0, scaling=1, x_reflection=False)\n--\n\n"
        "Scale, reflect across the x axis, rotate and translate this polygon.\n\nReturns:\n   Polygon"),
    method_row<&structure_translate>("translate",
        "translate(self, translation)\n--\n\nTranslate this polygon.\n\nReturns:\n   Polygon"),
    method_row<&structure_rotate>("rotate",
        "rotate(self, rotation, center=(0, 0))\n--\n\nRotate this polygon (degrees).\n\nReturns:\n   Polygon"),
    method_row<&structure_scale>("scale",
        "scale(self, scaling, center=(0, 0))\n--\n\nScale this polygon.\n\nReturns:\n   Polygon"),
    method_row<&structure_mirror>("mirror",
        "mirror(self, axis_endpoint=(1, 0), axis_origin=(0, 0))\n--\n\nMirror this polygon across an axis.\n\n"
        "Returns:\n   Polygon"),
    method_row<&polygon_remove_collinear>("remove_collinear",
        "remove_collinear(self)\n--\n\nRemove the internal vertices of straight segments from the contours.\n\n"
        "Returns:\n   Polygon"),
    method_row<&polygon_fillet>("fillet",
        "fillet(self, radius)\n--\n\nReplace every corner by a circular arc of the given radius. Where an "
        "adjacent edge is shorter than twice the radius, the radius of that corner is reduced to half the "
        "edge length.\n\nReturns:\n   Polygon"),
    method_row<&structure_repr_svg>("_repr_svg_", "_repr_svg_(self)\n--\n\nSVG representation."),
    {nullptr, nullptr, 0, nullptr},
};

// The first line followed by `--` and a blank line is the form from which CPython takes the call
// signature shown by `help`; the rest becomes the visible documentation.
constexpr const char* documentation =
    "Polygon(vertices, holes=None)\n--\n\n"
    "Polygon with holes.\n\n"
    "Args:\n"
    "   vertices (Sequence): Exterior boundary: a sequence of points, each a sequence of two numbers\n"
    "     or a complex number.\n"
    "   holes (Sequence | None): Hole boundaries, each a sequence of points like 'vertices'.\n\n"
    "Examples:\n"
    "   >>> quad = Polygon([(0, 0), (2, 0), (2, 1), (0, 1.5)])\n"
    "   >>> frame = Polygon([(0, 0), (4, 0), (4, 2), (0, 2)],\n"
    "   ...                 holes=[[(0.5, 0.5), (1.5, 0.5), (1, 1.5)], [(2.5, 0.5), (3.5, 0.5), (3, 1.5)]])\n";

}  // namespace

// Writes the points row by row: point i fills elements 2i and 2i + 1. At 1e-5 user units per grid
// unit, the grid point (200000, 50000) becomes (2.0, 0.5). An empty ring gives an array of shape
// (0, 2).
PyObject* make_points_array(const tessel::Ring& ring) {
    Py_ssize_t shape[2] = {Py_ssize_t(ring.size()), 2};
    PyObject* array = make_array(2, shape, NPY_DOUBLE);
    if (!array) return nullptr;
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    for (std::size_t i = 0; i < ring.size(); ++i) {
        data[2 * i] = double(ring[i][0]) * tessel::user_length_per_unit;
        data[2 * i + 1] = double(ring[i][1]) * tessel::user_length_per_unit;
    }
    return array;
}

// The function-local static is built on the first call and has the same address ever after.
// Wrapper creation and type checks compare that address, so there must be one object for the whole
// process.
PyTypeObject* polygon_type() {
    static PyTypeObject type = wrapper_type<PolygonObject>({
        .name = "veltrix.Polygon",
        .doc = documentation,
        .init = guarded<&polygon_init>,
        .richcompare = compared_by<PolygonObject, &polygons_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_polygon_object(const std::shared_ptr<tessel::Polygon>& polygon) {
    return get_or_create_wrapper<PolygonObject>(polygon_type(), polygon);
}

}  // namespace veltrix
