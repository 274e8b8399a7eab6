// `veltrix.Rectangle`: construction from corners, center and size, and the rectangle's own
// attributes; the planar methods are the shared ones.
#include "python/structures/rectangle_type.hpp"

#include <algorithm>
#include <cstdint>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "layout/structure_equality.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/structures/planar_tables.hpp"

namespace veltrix {

namespace {

using tessel::int128;

int128 magnitude(int64_t value) { return value < 0 ? -int128(value) : int128(value); }

// Two corners in 128 bits, so that the sums and differences of the corner rules cannot overflow.
struct Corners {
    int128 a[2];
    int128 b[2];
};

// The corner rules of the constructor: which arguments were given decides which stay unused.
Corners resolve_corners(bool has1, bool has2, bool has_size, const tessel::Vector2i& c1,
                        const tessel::Vector2i& c2, const tessel::Vector2i& center, const tessel::Vector2i& size) {
    Corners out{};
    for (int i = 0; i < 2; ++i) {
        const int128 s = magnitude(size[i]);
        if (!has_size) {
            out.a[i] = has1 ? int128(c1[i]) : 2 * int128(center[i]) - c2[i];
            out.b[i] = has2 ? int128(c2[i]) : 2 * int128(center[i]) - c1[i];
        } else if (has1) {
            out.a[i] = c1[i];
            out.b[i] = c1[i] + s;
        } else if (has2) {
            out.a[i] = c2[i] - s;
            out.b[i] = c2[i];
        } else {
            // An odd size puts its extra unit below and to the left of the center.
            out.a[i] = center[i] - ((s + 1) >> 1);
            out.b[i] = center[i] + (s >> 1);
        }
    }
    return out;
}

// The box spanned by two corners; OverflowError when a corner or the extent leaves the int64 range.
bool corner_box(const Corners& corners, tessel::Box2i& box) {
    for (int i = 0; i < 2; ++i) {
        const int128 lo = std::min(corners.a[i], corners.b[i]);
        const int128 hi = std::max(corners.a[i], corners.b[i]);
        int64_t extent = 0;
        if (!narrow_length(lo, box.min[i]) || !narrow_length(hi, box.max[i]) || !narrow_length(hi - lo, extent))
            return false;
    }
    return true;
}

int rectangle_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"corner1", "corner2", "center", "size", "rotation", nullptr};
    PyObject *corner1 = nullptr, *corner2 = nullptr, *center = nullptr, *size = nullptr;
    double rotation = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOOd:Rectangle", const_cast<char**>(keywords), &corner1,
                                     &corner2, &center, &size, &rotation))
        return -1;
    const bool has1 = !is_none(corner1), has2 = !is_none(corner2), has_size = !is_none(size);
    if (!has1 && !has2 && !has_size) {
        PyErr_SetString(PyExc_ValueError,
                        "Not enough arguments for 'Rectangle': please provide at least one corner or 'size'.");
        return -1;
    }
    tessel::Vector2i c1{}, c2{}, middle{}, extent{};
    if (!parse_grid_vector(corner1, "corner1", false, c1) || !parse_grid_vector(corner2, "corner2", false, c2) ||
        !parse_grid_vector(center, "center", false, middle) || !parse_grid_vector(size, "size", false, extent))
        return -1;
    tessel::Box2i box;
    if (!corner_box(resolve_corners(has1, has2, has_size, c1, c2, middle, extent), box)) return -1;
    auto rectangle = std::make_shared<tessel::Rectangle>(box, 0.0);
    // The rotation goes through the core setter so that a rectangle never holds one that is not
    // finite (every later operation would fail on it).
    tessel::ErrorHandler errors;
    rectangle->set_rotation(rotation, errors);
    if (propagate_errors(errors)) return -1;
    wrapper_install<RectangleObject>(self, std::move(rectangle));
    return 0;
}

bool rectangles_equal(const tessel::Rectangle& a, const tessel::Rectangle& b) { return tessel::structures_equal(a, b); }

PyGetSetDef getset[] = {
    VELTRIX_CENTERED_STRUCTURE_GETSETS(RectangleObject),
    {"center", guarded<&grid_vector_get<RectangleObject, &tessel::Rectangle::center>>,
     guarded<&grid_vector_set<RectangleObject, &tessel::Rectangle::set_center>>, "ndarray: Center of the rectangle.",
     const_cast<char*>("center")},
    {"size", guarded<&grid_vector_get<RectangleObject, &tessel::Rectangle::size>>,
     guarded<&grid_vector_set<RectangleObject, &tessel::Rectangle::set_size>>, "ndarray: Size of the rectangle.",
     const_cast<char*>("size")},
    {"rotation", guarded<&rotation_get<RectangleObject>>, guarded<&rotation_set<RectangleObject>>,
     "float: Rotation angle of rectangle (in degrees).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    VELTRIX_PLANAR_METHODS("rectangle", "Rectangle", "Polygon with the outline of this rectangle."),
    VELTRIX_PLANAR_SVG_METHOD,
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* documentation =
    "Rectangle(corner1=None, corner2=None, center=None, size=None, rotation=0)\n--\n\n"
    "Rectangle, possibly rotated about its center.\n\n"
    "Args:\n"
    "   corner1 (Sequence[float] | complex | None): First corner.\n"
    "   corner2 (Sequence[float] | complex | None): Opposite corner.\n"
    "   center (Sequence[float] | complex | None): Center, used when fewer than two of the corners\n"
    "     and 'size' fix the rectangle (the origin by default).\n"
    "   size (Sequence[float] | complex | None): Width and height.\n"
    "   rotation (float): Rotation around the center, in degrees. Corners describe the rectangle\n"
    "     before it is rotated.\n\n"
    "Examples:\n"
    "   >>> by_corners = Rectangle((0, 0), (2, 1))\n"
    "   >>> by_size = Rectangle(center=(1, 0.5), size=(2, 1), rotation=30)\n";

}  // namespace

PyTypeObject* rectangle_type() {
    static PyTypeObject type = wrapper_type<RectangleObject>({
        .name = "veltrix.Rectangle",
        .doc = documentation,
        .init = guarded<&rectangle_init>,
        .richcompare = compared_by<RectangleObject, &rectangles_equal>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_rectangle_object(const std::shared_ptr<tessel::Rectangle>& rectangle) {
    return get_or_create_wrapper<RectangleObject>(rectangle_type(), rectangle);
}

}  // namespace veltrix
