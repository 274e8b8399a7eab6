// Module functions on polygon sets: boolean, offset, heal and envelope.
#include <algorithm>
#include <cstring>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "geometry/convex_hull.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/geometry_functions.hpp"
#include "python/polygon_type.hpp"
#include "python/py_ref.hpp"
#include "python/rectangle_type.hpp"
#include "python/structure_binding.hpp"

namespace veltrix {

namespace {

using PolygonRefs = std::vector<std::shared_ptr<tessel::Polygon>>;

// The placeholder takes the argument's name, such as operand1. A bad item inside an iterable gives
// the same message, without its position.
constexpr const char* operand_message =
    "'%s' must be an instance of Polygon, Path, Reference, Component, or an iterable of those.";

// One item of an operand: a planar structure gives its outline.
bool add_structure_polygons(PyObject* item, const char* name, PolygonRefs& out) {
    auto structure = structure_from_object(item);
    if (!structure) {
        PyErr_Format(PyExc_TypeError, operand_message, name);
        return false;
    }
    tessel::ErrorHandler errors;
    tessel::Polygon polygon = structure->to_polygon(errors);
    if (propagate_errors(errors)) return false;
    // Each entry is a separate polygon owned by the list, not the record behind the Python object,
    // which is what lets boolean_function work on it without the GIL.
    out.push_back(std::make_shared<tessel::Polygon>(std::move(polygon)));
    return true;
}

// Turns a length in user units into whole grid units. Callers return null as soon as this is
// false, so they count on a Python exception being set by then.
bool grid_length(double value, int64_t& out) {
    return to_integer_length(value, tessel::units_per_user_length, out);
}

// Needs at least one polygon, because it starts from front(); both callers rule out an empty list
// first. Boxes (0,0)-(4,2) and (3,-1)-(6,1) give (0,-1)-(6,2).
tessel::Box2i union_box(const std::vector<tessel::Polygon>& polygons) {
    tessel::Box2i box = polygons.front().bounds();
    for (std::size_t i = 1; i < polygons.size(); ++i) {
        tessel::Box2i next = polygons[i].bounds();
        for (int axis = 0; axis < 2; ++axis) {
            box.min[axis] = std::min(box.min[axis], next.min[axis]);
            box.max[axis] = std::max(box.max[axis], next.max[axis]);
        }
    }
    return box;
}

// Lists the corners counterclockwise, starting from the lower left one.
tessel::Polygon box_polygon(const tessel::Box2i& box) {
    return tessel::Polygon(tessel::Ring{{{box.min[0], box.min[1]}},
                                        {{box.max[0], box.min[1]}},
                                        {{box.max[0], box.max[1]}},
                                        {{box.min[0], box.max[1]}}});
}

// Moves the flagged sides of a box inward by `margin` (saturating at the ends of the range).
tessel::Box2i trimmed(tessel::Box2i box, int64_t margin, const bool flags[4]) {
    auto move = [](int64_t value, int64_t by) {
        // The sum is formed in 128 bits because a coordinate near the end of the 64-bit range plus
        // the margin would overflow; the clamp then brings it back into range.
        __int128 result = __int128(value) + by;
        return int64_t(std::clamp<__int128>(result, INT64_MIN, INT64_MAX));
    };
    // The flags are ordered x min, x max, y min, y max, as in the trim arguments of the Python
    // functions. Inward means adding to a minimum and subtracting from a maximum.
    if (flags[0]) box.min[0] = move(box.min[0], margin);
    if (flags[1]) box.max[0] = move(box.max[0], -margin);
    if (flags[2]) box.min[1] = move(box.min[1], margin);
    if (flags[3]) box.max[1] = move(box.max[1], -margin);
    return box;
}

}  // namespace

bool parse_structure_list(PyObject* object, const char* name, bool required, PolygonRefs& out) {
    // When reject_none returns true, the pending exception decides: with one the parse fails,
    // without one the argument counts as absent and `out` gains nothing.
    if (reject_none(object, name, required)) return !PyErr_Occurred();
    // Iteration is tried first, so an object that offers an iterator is walked and not itself
    // tested as a structure. Anything else has its error cleared and is taken as a single
    // structure.
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_Clear();
        return add_structure_polygons(object, name, out);
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (!add_structure_polygons(item.borrow(), name, out)) return false;
    }
    // PyIter_Next returns null both at the end and when the iterator raises, and only the pending
    // exception tells them apart. On failure, `out` may still hold the items added before it.
    return !PyErr_Occurred();
}

PyObject* polygons_to_list(std::vector<tessel::Polygon> polygons) {
    PyRef list(PyList_New(Py_ssize_t(polygons.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        PyObject* item = get_polygon_object(std::make_shared<tessel::Polygon>(std::move(polygons[i])));
        if (!item) return nullptr;
        // PyList_SET_ITEM takes over the item's reference. If a later item fails, the unfilled
        // slots are still null, which the list's cleanup accepts.
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);
    }
    return list.release();
}

PyObject* boolean_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand1", "operand2", "operation", nullptr};
    PyObject *first = nullptr, *second = nullptr;
    const char* operation = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOs:boolean", const_cast<char**>(keywords), &first, &second,
                                     &operation))
        return nullptr;
    // The position in this string is the operation code handed to the core: '+' is 0, '*' is 1,
    // '-' is 2 and '^' is 3. Reordering the characters would change the operation that runs.
    const char* codes = "+*-^";
    // The length test also keeps out the empty string, for which strchr would find the terminator
    // and yield code 4.
    const char* found = std::strlen(operation) == 1 ? std::strchr(codes, operation[0]) : nullptr;
    if (!found) {
        PyErr_SetString(PyExc_ValueError, "Argument 'operation' must be one of '+', '*', '-', or '^'.");
        return nullptr;
    }
    PolygonRefs a, b;
    if (!parse_structure_list(first, "operand1", true, a) || !parse_structure_list(second, "operand2", true, b))
        return nullptr;
    std::vector<tessel::Polygon> result;
    // The GIL can be released because the core call works on the outlines in `a` and `b` and
    // touches no Python object. It must be held again before the list is built.
    Py_BEGIN_ALLOW_THREADS
    result = tessel::boolean_polygon_refs(a, b, int32_t(found - codes));
    Py_END_ALLOW_THREADS
    return polygons_to_list(std::move(result));
}

PyObject* offset_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand", "distance", "round_joins", "trim_x_min", "trim_x_max",
                                     "trim_y_min", "trim_y_max", nullptr};
    PyObject* operand = nullptr;
    double distance = 0;
    int round_joins = 0;
    int trim[4] = {0, 0, 0, 0};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od|ppppp:offset", const_cast<char**>(keywords), &operand,
                                     &distance, &round_joins, &trim[0], &trim[1], &trim[2], &trim[3]))
        return nullptr;
    int64_t d = 0;
    if (!grid_length(distance, d)) return nullptr;
    PolygonRefs polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    std::vector<tessel::Polygon> result = tessel::offset_polygon_refs(polygons, d, round_joins != 0);
    const bool flags[4] = {trim[0] != 0, trim[1] != 0, trim[2] != 0, trim[3] != 0};
    // Trimming applies only to growth of at least one grid unit; for zero or negative distances
    // the flags have no effect.
    if (d >= 1 && (flags[0] || flags[1] || flags[2] || flags[3]) && !result.empty()) {
        // The cut uses the box around all results together, not one box per polygon. A square from
        // 0 to 10 grown by 2 spans -2 to 12; with trim_x_min the box starts at x = 0, so the
        // result spans 0 to 12 in x.
        tessel::Polygon box = box_polygon(trimmed(union_box(result), d, flags));
        result = tessel::boolean_polygons(result, {box}, tessel::boolean_intersection);
    }
    return polygons_to_list(std::move(result));
}

PyObject* heal_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand", "feature_size", nullptr};
    PyObject* operand = nullptr;
    double feature = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od:heal", const_cast<char**>(keywords), &operand, &feature))
        return nullptr;
    int64_t f = 0;
    if (!grid_length(feature, f)) return nullptr;
    PolygonRefs polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    // A size of zero grid units skips healing but still merges the operands, as a union with an
    // empty second list.
    std::vector<tessel::Polygon> result = f != 0 ? tessel::heal_polygon_refs(polygons, f)
                                                 : tessel::boolean_polygon_refs(polygons, {}, tessel::boolean_union);
    return polygons_to_list(std::move(result));
}

PyObject* envelope_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand",    "offset",     "trim_x_min",  "trim_x_max",
                                     "trim_y_min", "trim_y_max", "round_joins", "use_box", nullptr};
    PyObject* operand = nullptr;
    double offset = 0;
    int trim[4] = {0, 0, 0, 0};
    int round_joins = 0, use_box = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|dpppppp:envelope", const_cast<char**>(keywords), &operand, &offset,
                                     &trim[0], &trim[1], &trim[2], &trim[3], &round_joins, &use_box))
        return nullptr;
    if (offset < 0) {
        PyErr_SetString(PyExc_ValueError, "The envelope 'offset' cannot be negative.");
        return nullptr;
    }
    int64_t m = 0;
    if (!grid_length(offset, m)) return nullptr;
    PolygonRefs polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    // An empty iterable parses without error, yet there is nothing to enclose, and union_box needs
    // at least one polygon.
    if (polygons.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "No valid operands found.");
        return nullptr;
    }
    const bool flags[4] = {trim[0] != 0, trim[1] != 0, trim[2] != 0, trim[3] != 0};
    tessel::Polygon base;
    if (!use_box) {
        base = tessel::envelope_hull(polygons);
    } else {
        std::vector<tessel::Polygon> values;
        for (const auto& p : polygons) values.push_back(*p);
        tessel::Box2i box = union_box(values);
        // Without rounded corners a grown box is still a box, so its sides are moved directly and
        // a Rectangle is returned, also for a zero offset. Sides flagged for trimming stay put: x
        // from 0 to 10 with offset 2 and trim_x_min becomes 0 to 12.
        if (!round_joins) {
            const bool grow[4] = {!flags[0], !flags[1], !flags[2], !flags[3]};
            // Growing outward is trimming by a negative margin.
            box = trimmed(box, -m, grow);
            return get_rectangle_object(std::make_shared<tessel::Rectangle>(box, 0.0));
        }
        base = box_polygon(box);
    }
    // With no growth there is nothing to trim, so the flags are not looked at.
    if (m < 1) return get_polygon_object(std::make_shared<tessel::Polygon>(std::move(base)));
    std::vector<tessel::Polygon> grown = tessel::offset_polygons({base}, m, round_joins != 0);
    // A single outline is expected to grow into exactly one polygon; any other count is raised as
    // an error instead of returning only a part.
    if (grown.size() != 1) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid envelope offset result.");
        return nullptr;
    }
    if (!(flags[0] || flags[1] || flags[2] || flags[3]))
        return get_polygon_object(std::make_shared<tessel::Polygon>(std::move(grown.front())));
    // Growth moved each side out by `m`, so moving the flagged sides of the grown bounds back in
    // by `m` puts them at the extent of the ungrown shape.
    tessel::Polygon box = box_polygon(trimmed(grown.front().bounds(), m, flags));
    std::vector<tessel::Polygon> cut = tessel::boolean_pair(grown.front(), box, tessel::boolean_intersection);
    if (cut.size() != 1) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid boolean result.");
        return nullptr;
    }
    return get_polygon_object(std::make_shared<tessel::Polygon>(std::move(cut.front())));
}

}  // namespace veltrix
