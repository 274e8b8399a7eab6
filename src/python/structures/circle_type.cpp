// `veltrix.Circle`: construction, the attributes with their radius rule, and equality; the planar
// methods are the shared ones. Every change goes through the core setters, which drop the cached
// polygon.
#include "python/structures/circle_type.hpp"

#include <cstdint>

#include "core/error_handler.hpp"
#include "layout/structure_equality.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/planar_tables.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

tessel::Circle* core(PyObject* self) { return core_of<CircleObject>(self); }

bool negative(const tessel::Vector2i& radius) { return radius[0] < 0 || radius[1] < 0; }

// Radii are never negative, and the hole must stay inside the shape, component by component.
bool check_radii(const tessel::Vector2i& radius, const tessel::Vector2i& inner_radius) {
    if (negative(radius)) {
        PyErr_SetString(PyExc_ValueError, tessel::Circle::negative_radius_message);
        return false;
    }
    if (negative(inner_radius)) {
        PyErr_SetString(PyExc_ValueError, tessel::Circle::negative_inner_radius_message);
        return false;
    }
    if (inner_radius[0] < radius[0] && inner_radius[1] < radius[1]) return true;
    PyErr_SetString(PyExc_ValueError, "Inner radius larger or equal to outer radius.");
    return false;
}

// A sector spans at most one turn. Angles that are not finite are left to the core setter, which
// reports them.
bool check_sector(const tessel::Vector2d& sector) {
    if (tessel::Circle::sector_within_one_turn(sector[0], sector[1])) return true;
    PyErr_SetString(PyExc_ValueError, tessel::Circle::sector_span_message);
    return false;
}

// Equal radii read as one number, others as an array.
PyObject* radius_value(const tessel::Vector2i& radius) {
    if (radius[0] == radius[1]) return length_object(radius[0]);
    return grid_vector_array(radius);
}

int circle_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"radius", "center", "inner_radius", "sector", "rotation", "min_evals", nullptr};
    PyObject *radius_arg = nullptr, *center_arg = nullptr, *inner_arg = nullptr, *sector_arg = nullptr;
    double rotation = 0;
    int min_evals = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOOdi:Circle", const_cast<char**>(keywords), &radius_arg,
                                     &center_arg, &inner_arg, &sector_arg, &rotation, &min_evals))
        return -1;
    tessel::Vector2i radius{}, center{}, inner{};
    if (!parse_grid_radius(radius_arg, "radius", true, radius) ||
        !parse_grid_vector(center_arg, "center", false, center) ||
        !parse_grid_radius(inner_arg, "inner_radius", false, inner))
        return -1;
    tessel::Vector2d sector = parse_vector2(sector_arg, "sector", false);
    if (PyErr_Occurred()) return -1;
    if (!check_radii(radius, inner) || !check_sector(sector)) return -1;
    auto circle = std::make_shared<tessel::Circle>(radius, inner, center, 0.0, 0.0, 0.0,
                                                   uint32_t(min_evals < 0 ? 0 : min_evals));
    // The angles go through the core setters (which also order the sector), so that a circle never
    // holds angles that are not finite.
    tessel::ErrorHandler errors;
    if (circle->set_sector(sector[0], sector[1], errors)) circle->set_rotation(rotation, errors);
    if (propagate_errors(errors)) return -1;
    wrapper_install<CircleObject>(self, std::move(circle));
    return 0;
}

PyObject* circle_get_radius(PyObject* self, void*) {
    auto* c = core(self);
    return c ? radius_value(c->radius()) : nullptr;
}

PyObject* circle_get_inner_radius(PyObject* self, void*) {
    auto* c = core(self);
    return c ? radius_value(c->inner_radius()) : nullptr;
}

// `radius` and `inner_radius` (the closure names which): the new value is checked against the
// other one before anything is written.
int circle_set_radii(PyObject* self, PyObject* value, void* closure) {
    const char* name = static_cast<const char*>(closure);
    const bool inner = name[0] == 'i';
    tessel::Vector2i radius;
    if (!parse_grid_radius(value, name, true, radius)) return -1;
    auto* c = core(self);
    if (!c || !check_radii(inner ? c->radius() : radius, inner ? radius : c->inner_radius())) return -1;
    if (inner)
        c->set_inner_radius(radius);
    else
        c->set_radius(radius);
    return 0;
}

PyObject* circle_get_sector(PyObject* self, void*) {
    auto* c = core(self);
    return c ? make_real_array({c->sector_start(), c->sector_end()}) : nullptr;
}

int circle_set_sector(PyObject* self, PyObject* value, void*) {
    tessel::Vector2d sector = parse_vector2(value, "sector", true);
    if (PyErr_Occurred() || !check_sector(sector)) return -1;
    auto* c = core(self);
    if (!c) return -1;
    tessel::ErrorHandler errors;
    c->set_sector(sector[0], sector[1], errors);
    return propagate_errors(errors) ? -1 : 0;
}

PyObject* circle_get_min_evals(PyObject* self, void*) {
    auto* c = core(self);
    return c ? PyLong_FromUnsignedLong(c->min_evals()) : nullptr;
}

int circle_set_min_evals(PyObject* self, PyObject* value, void*) {
    if (refuse_deletion(value, "min_evals")) return -1;
    long long count = PyLong_AsLongLong(value);
    if (count == -1 && PyErr_Occurred()) return -1;
    auto* c = core(self);
    if (!c) return -1;
    // Negative counts mean no minimum; larger ones keep their low 32 bits.
    c->set_min_evals(count < 0 ? 0u : uint32_t(static_cast<unsigned long long>(count) & 0xffffffffu));
    return 0;
}

bool circles_equal(const tessel::Circle& a, const tessel::Circle& b) { return tessel::structures_equal(a, b); }

PyGetSetDef getset[] = {
    VELTRIX_CENTERED_STRUCTURE_GETSETS(CircleObject),
    {"radius", guarded<&circle_get_radius>, guarded<&circle_set_radii>, "ndarray: Circle radius.",
     const_cast<char*>("radius")},
    {"center", guarded<&grid_vector_get<CircleObject, &tessel::Circle::center>>,
     guarded<&grid_vector_set<CircleObject, &tessel::Circle::set_center>>, "ndarray: Center of the circle.",
     const_cast<char*>("center")},
    {"inner_radius", guarded<&circle_get_inner_radius>, guarded<&circle_set_radii>, "ndarray: Inner radius of a ring.",
     const_cast<char*>("inner_radius")},
    {"sector", guarded<&circle_get_sector>, guarded<&circle_set_sector>,
     "ndarray: Initial and final angles of a circular sector.", nullptr},
    {"rotation", guarded<&rotation_get<CircleObject>>, guarded<&rotation_set<CircleObject>>,
     "float: Rotation angle of an elliptical shape (in degrees).", nullptr},
    {"min_evals", guarded<&circle_get_min_evals>, guarded<&circle_set_min_evals>,
     "int: Minimal number of points used to convert arcs in this shape to polygonal lines.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    VELTRIX_PLANAR_METHODS("circle", "Circle", "Polygon approximating this circle within 'config.tolerance'."),
    VELTRIX_PLANAR_SVG_METHOD,
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* documentation =
    "Circle(radius, center=(0, 0), inner_radius=None, sector=(0, 0), rotation=0, min_evals=0)\n--\n\n"
    "Circle, ellipse, ring or sector of any of these.\n\n"
    "Args:\n"
    "   radius (float | Sequence[float]): Radius, or the two radii of an ellipse along its own x and\n"
    "     y axes.\n"
    "   center (Sequence[float] | complex): Center.\n"
    "   inner_radius (float | Sequence[float] | None): Radius (or radii) of the hole of a ring.\n"
    "   sector (Sequence[float] | complex): Initial and final angles of a sector, in degrees; equal\n"
    "     angles give the full shape.\n"
    "   rotation (float): Rotation of an elliptical shape, in degrees.\n"
    "   min_evals (int): Minimal number of points used for each arc of the outline; more are used\n"
    "     where 'config.tolerance' requires them.\n\n"
    "Examples:\n"
    "   >>> disk = Circle(5, center=(1, 2))\n"
    "   >>> elliptical_ring = Circle((6, 4), inner_radius=(4, 2))\n"
    "   >>> half_ring = Circle(10, inner_radius=8, sector=(0, 180))\n";

}  // namespace

PyTypeObject* circle_type() {
    static PyTypeObject type = wrapper_type<CircleObject>({
        .name = "veltrix.Circle",
        .doc = documentation,
        .init = guarded<&circle_init>,
        .richcompare = compared_by<CircleObject, &circles_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_circle_object(const std::shared_ptr<tessel::Circle>& circle) {
    return get_or_create_wrapper<CircleObject>(circle_type(), circle);
}

}  // namespace veltrix
