// `Component.detect_ports` from Python: the specifications to search, the search box or the
// boundary strips, and the detected ports as new Port objects.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "core/vector.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using tessel::Box2i;
using tessel::Component;
using tessel::PortSpec;
using SpecList = std::vector<std::shared_ptr<PortSpec>>;

// These two limits stand for "no bound": the search box takes them on each side that the caller
// leaves open.
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// The box spanned by the two points of `bounds`, or the whole plane for None. False with the
// Python error pending.
bool parse_search_box(PyObject* bounds, Box2i& box) {
    // Set ahead of the None test, so None needs no further work; the corners replace it only after
    // both points have been converted and counted.
    box = Box2i{{{int64_min, int64_min}}, {{int64_max, int64_max}}};
    if (is_none(bounds)) return true;
    const std::vector<tessel::Vector2d> points = parse_vector2_sequence(bounds, "bounds", true);
    // The points come back by value, so a failed parse shows only as a pending Python error, not
    // in the vector itself.
    if (PyErr_Occurred()) return false;
    std::vector<tessel::Vector2i> corners;
    // Every point is converted before the count is tested, so a coordinate that cannot be
    // converted is reported ahead of a wrong number of points.
    if (!to_integer_points(points, corners)) return false;
    if (corners.size() != 2) {
        PyErr_Format(PyExc_TypeError, "'bounds' must be a sequence of exactly 2 points, %zu found.", corners.size());
        return false;
    }
    // The points may be any two opposite corners: (5, 1) and (2, 8) give min (2, 1) and max (5,
    // 8).
    for (int axis = 0; axis < 2; ++axis) {
        box.min[axis] = std::min(corners[0][axis], corners[1][axis]);
        box.max[axis] = std::max(corners[0][axis], corners[1][axis]);
    }
    return true;
}

// The specifications to search: every one of the technology in name order for None, else the
// items of the iterable, PortSpec objects or names in the technology. False with the error pending.
bool parse_specs(PyObject* specs, const Component& component, SpecList& out) {
    // May be null. PortSpec objects are still accepted then, but each name fails its lookup and
    // None selects nothing.
    const tessel::Technology* technology = component.technology.get();
    if (is_none(specs)) {
        // Null entries are passed over, and a component without a technology yields an empty list,
        // not an error.
        if (technology)
            for (const auto& [name, spec] : technology->ports)
                if (spec) out.push_back(spec);
        return true;
    }
    PyRef iterator(PyObject_GetIter(specs));
    if (!iterator) {
        // Replaces the error left by PyObject_GetIter with one that names the argument.
        PyErr_SetString(PyExc_TypeError, "'specs' must be an iterable of 'PortSpec' instances.");
        return false;
    }
    // PyIter_Next returns null both at the end and on an exception, so the loop stops either way
    // and the final return tells the two apart.
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (PyObject_TypeCheck(item.borrow(), port_spec_type())) {
            auto spec = held_port_spec(item.borrow());
            if (!spec) return false;
            out.push_back(std::move(spec));
        } else if (PyUnicode_Check(item.borrow())) {
            std::string name;
            if (!utf8_text(item.borrow(), name)) return false;
            // Stays null for a missing technology, an unknown name and a name stored with a null
            // specification, so one test covers all three.
            std::shared_ptr<PortSpec> spec;
            if (technology)
                if (auto found = technology->ports.find(name); found != technology->ports.end()) spec = found->second;
            if (!spec) {
                PyErr_Format(PyExc_RuntimeError, "Port specification '%s' not found in component's technology.",
                             name.c_str());
                return false;
            }
            out.push_back(std::move(spec));
        } else {
            PyErr_SetString(PyExc_TypeError, "All items in 'specs' must be strings or instances of 'PortSpec'.");
            return false;
        }
    }
    return !PyErr_Occurred();
}

// The four boundary strips of the component's bounds `c`, `margin` wide, clipped to the box `b`:
// left, right, bottom, top.
struct Strips {
    // Neighbouring strips overlap at the corners, so a point there can lie in two of them.
    Box2i left, right, bottom, top;
};

// With `c` from (0, 0) to (100, 50), `b` the whole plane and a margin of 5, left is (0, 0) to (5,
// 50), right (95, 0) to (100, 50), bottom (0, 0) to (100, 5) and top (0, 45) to (100, 50). A
// margin of 0 shrinks each strip to its edge.
Strips boundary_strips(const Box2i& c, const Box2i& b, int64_t margin) {
    using tessel::saturating_add;
    using tessel::saturating_subtract;
    // The intersection of the two boxes. Nothing here tests that they meet: if they don't, a min
    // coordinate ends up above its max.
    const int64_t x0 = std::max(c.min[0], b.min[0]);
    const int64_t x1 = std::min(b.max[0], c.max[0]);
    const int64_t y0 = std::max(c.min[1], b.min[1]);
    const int64_t y1 = std::min(b.max[1], c.max[1]);
    Strips strips;
    // The inner edge is clipped to `b` but not to the far side of `c`, so a margin wider than the
    // component reaches past it. The saturating sum stops at the integer limit where a plain one
    // would overflow.
    strips.left = {{{x0, y0}}, {{std::min(b.max[0], saturating_add(c.min[0], margin)), y1}}};
    strips.right = {{{std::max(b.min[0], saturating_subtract(c.max[0], margin)), y0}}, {{x1, y1}}};
    strips.bottom = {{{x0, y0}}, {{x1, std::min(b.max[1], saturating_add(c.min[1], margin))}}};
    strips.top = {{{x0, std::max(b.min[1], saturating_subtract(c.max[1], margin))}}, {{x1, y1}}};
    return strips;
}

// The boxes searched for an `on_boundary` value, in order; false for a value not accepted.
bool boundary_boxes(const char* side, const Strips& s, std::vector<Box2i>& boxes) {
    struct Choice {
        const char* name;
        std::vector<Box2i> boxes;
    };
    // The order inside each entry is the order in which the strips are searched.
    const Choice choices[] = {
        {"xy", {s.left, s.right, s.bottom, s.top}},
        {"x", {s.left, s.right}},
        {"y", {s.bottom, s.top}},
        {"-x", {s.left}},
        {"+x", {s.right}},
        {"-y", {s.bottom}},
        {"+y", {s.top}},
    };
    for (const Choice& choice : choices) {
        // The match is exact and case-sensitive; `boxes` keeps its former content when no name
        // fits.
        if (std::strcmp(side, choice.name) != 0) continue;
        boxes = choice.boxes;
        return true;
    }
    return false;
}

}  // namespace

// Arguments are parsed first, then the boxes are chosen, then each box is searched and the ports
// are wrapped. Each stage returns null with its Python error before the next one starts.
PyObject* component_detect_ports(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"specs",         "bounds",          "skip_internal_connections", "on_boundary",
                                     "boundary_margin", "minimal_turn_angle", nullptr};
    PyObject* specs_object = nullptr;
    PyObject* bounds_object = nullptr;
    int skip_internal_connections = 1;
    const char* on_boundary = nullptr;
    double boundary_margin = 0.0;
    double minimal_turn_angle = 10.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOpzdd:detect_ports", const_cast<char**>(keywords),
                                     &specs_object, &bounds_object, &skip_internal_connections, &on_boundary,
                                     &boundary_margin, &minimal_turn_angle))
        return nullptr;
    // Held for the whole call: the specifications' iterator may run Python code.
    std::shared_ptr<Component> component = component_from_object(self);
    if (!component) return nullptr;

    Box2i search_box;
    if (!parse_search_box(bounds_object, search_box)) return nullptr;
    SpecList specs;
    if (!parse_specs(specs_object, *component, specs)) return nullptr;

    // Without `on_boundary` this single box is the whole search; otherwise the chosen strips
    // replace it.
    std::vector<Box2i> boxes{search_box};
    if (on_boundary) {
        tessel::ErrorHandler bounds_errors;
        const Box2i bounds = bounds_with_fresh_cache(*component, true, false, bounds_errors);
        if (propagate_errors(bounds_errors)) return nullptr;
        int64_t margin = 0;
        // The sign of the margin is dropped, so -0.5 searches the same strips as 0.5.
        if (!to_integer_length(std::fabs(boundary_margin), margin, LengthRounding::add_half_truncate)) return nullptr;
        if (!boundary_boxes(on_boundary, boundary_strips(bounds, search_box, margin), boxes)) {
            PyErr_SetString(PyExc_ValueError,
                            "Argument 'on_boundary' must be one of 'xy', 'x', '+x', '-x', 'y', '-y', '+y'.");
            return nullptr;
        }
    }

    std::vector<tessel::Port> found;
    // One port list and one error handler serve all boxes, so errors are raised once after the
    // last box, and no partial list is returned.
    tessel::ErrorHandler errors;
    for (const Box2i& box : boxes)
        component->detect_ports(specs, box, skip_internal_connections != 0, found, errors, minimal_turn_angle);
    if (propagate_errors(errors)) return nullptr;
    // New objects, each a copy with an identity of its own.
    return list_from(found, [](const tessel::Port& port) {
        return get_port_object(std::make_shared<tessel::Port>(port));
    });
}

}  // namespace veltrix
