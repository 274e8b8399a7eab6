// Solver geometry of one extruded solid, by the shape of its face: box, cylinder, slab polygons, or
// triangle meshes between the offset outlines at the two limits.
#include "python/solver/extruded_solver_geometry.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/global_config.hpp"
#include "layout/circle.hpp"
#include "core/error_handler.hpp"
#include "layout/rectangle.hpp"
#include "core/units.hpp"
#include "layout/extruded.hpp"
#include "geometry/extrusion_meshing.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "layout/polygon_sets.hpp"
#include "geometry/ring_tree.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solver_geometry.hpp"
#include "python/solver/solver_table.hpp"
#include "python/solver/solver_transforms.hpp"

namespace veltrix {

namespace {

using tessel::user_length_per_unit;
// From this many holes on, a polygon is meshed instead of clipped from slabs.
constexpr std::size_t mesh_hole_count = 100;

using Point3 = std::array<double, 3>;

// Wide sums and differences of grid lengths, so that extreme values never overflow.
double wide_sum(int64_t a, int64_t b) { return double(__int128(a) + __int128(b)); }
double wide_difference(int64_t a, int64_t b) { return double(__int128(a) - __int128(b)); }

// The solid's numbers as the conversion uses them: limits l0, l1, dilations d0, d1 (grid units),
// axis a and the in-plane axes u = (a + 1) mod 3 (face x) and v = (a + 2) mod 3 (face y).
struct Frame {
    int64_t l0, l1, d0, d1;
    int a, u, v;
    double sidewall_angle;  // radians; tan × (l1 − l0) = d0 − d1

    explicit Frame(const tessel::Extruded& solid)
        : l0(solid.limits[0]),
          l1(solid.limits[1]),
          d0(solid.dilations[0]),
          d1(solid.dilations[1]),
          a(solid.axis()),
          u((solid.axis() + 1) % 3),
          v((solid.axis() + 2) % 3),
          sidewall_angle(l0 == l1 ? 0.0 : std::atan(wide_difference(d0, d1) / wide_difference(l1, l0))) {}

    double length() const { return std::fabs(double(l1) * user_length_per_unit - double(l0) * user_length_per_unit); }

    // The 3D point of a face point at the middle of the limits.
    Point3 center(const tessel::Vector2i& face_point) const {
        Point3 c{};
        c[a] = (double(l0) * user_length_per_unit + double(l1) * user_length_per_unit) / 2;
        c[u] = double(face_point[0]) * user_length_per_unit;
        c[v] = double(face_point[1]) * user_length_per_unit;
        return c;
    }

    // A mesh vertex (face x, face y, height) in 3D; `exchanged` when the face coordinates were
    // swapped beforehand (axis y in the slab route).
    tessel::Vector3i place(const tessel::Vector3i& p, bool exchanged) const {
        tessel::Vector3i out;
        out[a] = p[2];
        out[u] = exchanged ? p[1] : p[0];
        out[v] = exchanged ? p[0] : p[1];
        return out;
    }
};

PyRef call_with_keywords(PyObject* callable, PyRef keywords) {
    return PyRef(call_solvane(callable, keywords.borrow()));
}

PyRef point_tuple(const Point3& p) { return PyRef(Py_BuildValue("(ddd)", p[0], p[1], p[2])); }

PyRef make_box(const Point3& center, const Point3& size) {
    PyRef c = point_tuple(center);
    PyRef s = point_tuple(size);
    if (!c || !s) return {};
    return call_with_keywords(solvane_modules().box,
                              PyRef(Py_BuildValue("{s:O,s:O}", "center", c.borrow(), "size", s.borrow())));
}

PyRef make_clip(const char* operation, PyObject* a, PyObject* b) {
    return PyRef(make_solvane_clip(operation, a, b));
}

// Turns a geometry made about the origin by the face's rotation about the axis and moves it to c.
PyRef placed(PyRef geometry, const Frame& frame, double rotation, const Point3& c) {
    if (!geometry) return {};
    PyRef turned(solvane_rotated(geometry.borrow(), frame.a, rotation));
    if (!turned) return {};
    return PyRef(solvane_translated(turned.borrow(), c[0], c[1], c[2]));
}

PyRef box_geometry(const Frame& frame, const tessel::Rectangle& rectangle) {
    Point3 c = frame.center(rectangle.center());
    Point3 size{};
    size[frame.a] = frame.length();
    size[frame.u] = (double(rectangle.size()[0]) + 2.0 * double(frame.d0)) * user_length_per_unit;
    size[frame.v] = (double(rectangle.size()[1]) + 2.0 * double(frame.d0)) * user_length_per_unit;
    if (rectangle.rotation() == 0.0) return make_box(c, size);
    return placed(make_box({0, 0, 0}, size), frame, rectangle.rotation(), c);
}

PyRef cylinder_geometry(const Frame& frame, const tessel::Circle& circle) {
    Point3 c = frame.center(circle.center());
    // An ellipse is stretched about the origin, so it is made there and moved afterwards, like a
    // turned shape.
    bool at_origin = circle.rotation() != 0.0 || !circle.is_round();
    Point3 at = at_origin ? Point3{0, 0, 0} : c;
    std::array<double, 2> radii{wide_sum(circle.radius()[0], frame.d1) * user_length_per_unit,
                                wide_sum(circle.radius()[1], frame.d1) * user_length_per_unit};
    PyRef result(make_solvane_cylinder(at, radii, frame.a, frame.length(), frame.sidewall_angle));
    if (!result) return {};
    if (circle.inner_radius()[0] > 0) {
        std::array<double, 2> inner{wide_difference(circle.inner_radius()[0], frame.d1) * user_length_per_unit,
                                    wide_difference(circle.inner_radius()[1], frame.d1) * user_length_per_unit};
        // A hole closed by the dilation disappears.
        if (inner[0] > 0 && inner[1] > 0) {
            PyRef hole(make_solvane_cylinder(at, inner, frame.a, frame.length(), -frame.sidewall_angle));
            if (!hole) return {};
            result = make_clip("difference", result.borrow(), hole.borrow());
        }
    }
    if (!at_origin) return result;
    return placed(std::move(result), frame, circle.rotation(), c);
}

// One geometry, or the group of several (an empty list included).
PyRef combined(std::vector<PyRef> geometries) {
    if (geometries.size() == 1) return std::move(geometries.front());
    PyRef list(PyList_New(Py_ssize_t(geometries.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < geometries.size(); ++i)
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), geometries[i].release());
    return PyRef(make_solvane_group(list.borrow()));
}

std::vector<tessel::TriangleMesh> mesh_levels(const std::vector<tessel::PolygonRings>& lower,
                                              const std::vector<tessel::PolygonRings>& upper, const Frame& frame) {
    int64_t d = 0;
    if (__builtin_sub_overflow(frame.d1, frame.d0, &d)) return {};
    tessel::RingTreeNode lower_tree = tessel::build_ring_tree(lower);
    tessel::RingTreeNode upper_tree = tessel::build_ring_tree(upper);
    const int64_t grid = tessel::global_config.grid;
    tessel::CapList lower_caps = tessel::ring_tree_triangulations(lower_tree, grid);
    tessel::CapList upper_caps = tessel::ring_tree_triangulations(upper_tree, grid);
    return tessel::mesh_between_levels(lower_tree, upper_tree, lower_caps, upper_caps, frame.l0, frame.l1, d, grid);
}

// Appends the triangle meshes, placed in 3D; false with the Python error of the first one the
// solver refuses.
bool append_meshes(const std::vector<tessel::TriangleMesh>& meshes, const Frame& frame, bool exchanged,
                   std::vector<PyRef>& out) {
    for (const tessel::TriangleMesh& mesh : meshes) {
        std::vector<tessel::Vector3i> vertices;
        vertices.reserve(mesh.vertices.size());
        for (const auto& p : mesh.vertices) vertices.push_back(frame.place(p, exchanged));
        PyRef geometry(mesh_to_solvane(vertices, mesh.triangles));
        if (!geometry) return false;
        out.push_back(std::move(geometry));
    }
    return true;
}

// The meshes of one polygon with many holes; false (a Python error possibly pending) when there
// are none between distinct limits or the solver refuses one.
bool mesh_route(const tessel::Polygon& polygon, const Frame& frame, bool exchanged, std::vector<PyRef>& out) {
    const tessel::RingsRefs face{&polygon};
    const tessel::GridSettings settings = tessel::grid_settings();
    std::vector<tessel::PolygonRings> lower = frame.d0 != 0 ? tessel::offset_rings(face, frame.d0, false, settings)
                                                            : std::vector<tessel::PolygonRings>{polygon};
    std::vector<tessel::PolygonRings> upper = frame.d1 != 0 ? tessel::offset_rings(face, frame.d1, false, settings)
                                                            : std::vector<tessel::PolygonRings>{polygon};
    auto meshes = mesh_levels(lower, upper, frame);
    if (meshes.empty()) return frame.l0 == frame.l1;
    return append_meshes(meshes, frame, exchanged, out);
}

PyRef slab(const tessel::Ring& ring, const Frame& frame, double dilation, double angle) {
    return PyRef(make_solvane_slab(ring, frame.a, frame.l0, frame.l1, dilation, angle));
}

// One polygon (holes included) as a slab, or a slab minus the slabs of its holes.
PyRef polygon_slabs(const tessel::Polygon& polygon, const Frame& frame) {
    const double d1 = double(frame.d1);
    if (polygon.holes.empty()) return slab(polygon.vertices, frame, d1, frame.sidewall_angle);
    std::vector<PyRef> holes;
    for (const tessel::Ring& hole : polygon.holes) {
        PyRef geometry = slab(hole, frame, -d1, -frame.sidewall_angle);
        if (!geometry) return {};
        holes.push_back(std::move(geometry));
    }
    PyRef hole_geometry = combined(std::move(holes));
    if (!hole_geometry) return {};
    PyRef outer = slab(polygon.vertices, frame, d1, frame.sidewall_angle);
    if (!outer) return {};
    return make_clip("difference", outer.borrow(), hole_geometry.borrow());
}

// The slab route over the separate polygons of the face's outline; false (a Python error
// possibly pending) on the first failure.
bool slab_route(const tessel::Extruded& solid, const Frame& frame, std::vector<PyRef>& out) {
    tessel::ErrorHandler errors;
    tessel::Polygon outline = solid.face->to_polygon(errors);
    if (propagate_errors(errors)) return false;
    const tessel::GridSettings settings = tessel::grid_settings();
    std::vector<tessel::Polygon> parts =
        tessel::to_polygons(tessel::boolean_rings({&outline}, {}, tessel::boolean_union, settings));
    const bool exchanged = frame.a == 1;
    for (tessel::Polygon& part : parts) {
        if (exchanged) {
            // The solver takes in-plane coordinates in increasing axis order (x, z), the face
            // holds them as (z, x).
            tessel::ErrorHandler swap_errors;
            part.transform({{0, 0}}, 90.0, 1.0, true, swap_errors);
            if (propagate_errors(swap_errors)) return false;
        }
        if (part.holes.size() >= mesh_hole_count) {
            if (!mesh_route(part, frame, exchanged, out)) return false;
            continue;
        }
        PyRef geometry = polygon_slabs(part, frame);
        if (!geometry) return false;
        out.push_back(std::move(geometry));
    }
    return true;
}

// Quiets the solver's logging while slabs are built (it reports refused slabs itself) and puts
// the previous level back, keeping any pending error. Failures to read or set are ignored.
class QuietSolverLogging {
public:
    QuietSolverLogging() {
        PyObject* logging = solvane_modules().logging;
        saved_ = PyRef(PyObject_GetAttrString(logging, "level"));
        if (!saved_) {
            PyErr_Clear();
            return;
        }
        PyRef quiet(PyUnicode_FromString("CRITICAL"));
        if (!quiet || PyObject_SetAttrString(logging, "level", quiet.borrow()) < 0) PyErr_Clear();
    }
    ~QuietSolverLogging() { restore(); }
    QuietSolverLogging(const QuietSolverLogging&) = delete;
    QuietSolverLogging& operator=(const QuietSolverLogging&) = delete;

    void restore() {
        if (!saved_) return;
        PyObject* raised = PyErr_GetRaisedException();
        if (PyObject_SetAttrString(solvane_modules().logging, "level", saved_.borrow()) < 0) PyErr_Clear();
        saved_.reset();
        PyErr_SetRaisedException(raised);
    }

private:
    PyRef saved_;
};

// The last resort: the whole face meshed between its two offset outlines.
PyRef whole_face_meshes(const tessel::Extruded& solid, const Frame& frame) {
    tessel::ErrorHandler errors;
    tessel::Polygon outline = solid.face->to_polygon(errors);
    if (propagate_errors(errors)) return {};
    const tessel::RingsRefs face{&outline};
    const tessel::GridSettings settings = tessel::grid_settings();
    auto meshes = mesh_levels(tessel::offset_rings(face, frame.d0, false, settings),
                              tessel::offset_rings(face, frame.d1, false, settings), frame);
    if (meshes.empty()) {
        PyErr_SetString(PyExc_RuntimeError,
                        "Error converting extruded structure to Solvane geometry. You may try changing the default "
                        "tolerance.");
        return {};
    }
    std::vector<PyRef> geometries;
    if (!append_meshes(meshes, frame, false, geometries)) return {};
    return combined(std::move(geometries));
}

PyRef polygon_geometry(const tessel::Extruded& solid, const Frame& frame) {
    std::vector<PyRef> geometries;
    bool built;
    {
        QuietSolverLogging quiet;
        built = slab_route(solid, frame, geometries);
    }
    if (built) return combined(std::move(geometries));
    PyErr_Clear();
    geometries.clear();
    return whole_face_meshes(solid, frame);
}

}  // namespace

PyObject* make_solvane_slab(const tessel::Ring& ring, int axis, int64_t lower, int64_t upper, double dilation,
                            double sidewall_angle) {
    PyRef vertices(make_points_array(ring));
    if (!vertices) return nullptr;
    PyRef keywords(Py_BuildValue("{s:i,s:d,s:s,s:(dd),s:d,s:O}", "axis", axis, "sidewall_angle", sidewall_angle,
                                 "reference_plane", "top", "slab_bounds", double(lower) * user_length_per_unit,
                                 double(upper) * user_length_per_unit, "dilation", dilation * user_length_per_unit,
                                 "vertices", vertices.borrow()));
    return call_with_keywords(solvane_modules().complex_slab_base, std::move(keywords)).release();
}

PyObject* make_solvane_cylinder(const std::array<double, 3>& center, const std::array<double, 2>& radii, int axis,
                                double length, double sidewall_angle) {
    PyRef c = point_tuple(center);
    if (!c) return nullptr;
    PyRef cylinder = call_with_keywords(
        solvane_modules().cylinder,
        PyRef(Py_BuildValue("{s:O,s:d,s:d,s:d,s:i,s:s}", "center", c.borrow(), "radius", radii[0], "length", length,
                            "sidewall_angle", sidewall_angle, "axis", axis, "reference_plane", "top")));
    if (!cylinder) return nullptr;
    Point3 factors{1, 1, 1};
    // Equal radii need no stretch, also when both are zero.
    if (radii[1] != radii[0]) factors[(axis + 2) % 3] = radii[1] / radii[0];
    return solvane_scaled(cylinder.borrow(), factors[0], factors[1], factors[2]);
}

PyObject* extruded_to_solvane(const tessel::Extruded& solid) {
    if (!solid.face) {
        PyErr_SetString(PyExc_RuntimeError, "Extruded structure has no face.");
        return nullptr;
    }
    const Frame frame(solid);
    const tessel::Structure& face = *solid.face;
    if (frame.d0 == frame.d1 && face.structure_kind() == tessel::StructureKind::Rectangle)
        return box_geometry(frame, static_cast<const tessel::Rectangle&>(face)).release();
    if (face.structure_kind() == tessel::StructureKind::Circle) {
        const auto& circle = static_cast<const tessel::Circle&>(face);
        if (circle.is_full() && ((frame.d0 == 0 && frame.d1 == 0) || circle.is_round()))
            return cylinder_geometry(frame, circle).release();
    }
    return polygon_geometry(solid, frame).release();
}

}  // namespace veltrix
