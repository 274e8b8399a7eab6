// Module functions on polygon sets: boolean, offset, heal and envelope.
#include <cstring>
#include <optional>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/rings.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/rectangle.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/geometry/geometry_functions.hpp"
#include "python/structures/polygon_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_type.hpp"
#include "python/structures/rectangle_type.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

using tessel::PolygonRings;

// The placeholder takes the argument name, so callers pass the keyword the user sees, such as
// "operand1". The string goes to `PyErr_Format` with exactly one argument.
constexpr const char* operand_message =
    "'%s' must be an instance of Polygon, Path, Reference, Component, or an iterable of those.";

// A ring's copy snapped to the grid, with the rounder's reciprocal made once for a whole operand
// instead of once per polygon.
tessel::Ring snapped_copy(const tessel::Ring& ring, const tessel::GridRounder& round) {
    // `snap_ring` changes its ring in place, so it works on a copy: the source ring may belong to
    // a polygon that Python code still holds.
    tessel::Ring copy = ring;
    tessel::snap_ring(copy, round);
    return copy;
}

// The rings of a polygon as its outline gives them (`Polygon::to_polygon`, a snapped copy), without
// the copy of the object, its properties and its caches around them.
PolygonRings polygon_rings(const tessel::Polygon& polygon, const tessel::GridRounder& round) {
    // The braces fill the outline and leave the holes empty. Outline and holes go through the same
    // rounder, so equal coordinates in both snap alike.
    PolygonRings rings{snapped_copy(polygon.vertices, round), {}};
    rings.holes.reserve(polygon.holes.size());
    for (const tessel::Ring& hole : polygon.holes) rings.holes.push_back(snapped_copy(hole, round));
    return rings;
}

// The polygons of everything a component or reference places, at every depth.
template <typename Placed>
bool add_placed_polygons(const Placed& placed, std::vector<PolygonRings>& out) {
    // The polygons are local to this call, so their rings are moved out rather than copied. The
    // cast to `PolygonRings&` takes only the ring part of each polygon. Errors are turned into a
    // Python exception last: on false, `out` may already hold some polygons, and the caller has to
    // drop it.
    tessel::ErrorHandler errors;
    std::vector<tessel::Polygon> polygons = placed.layer_polygons(false, tessel::Layer{}, -1, {}, errors);
    out.reserve(out.size() + polygons.size());
    for (tessel::Polygon& polygon : polygons) out.push_back(std::move(static_cast<PolygonRings&>(polygon)));
    return !propagate_errors(errors);
}

// One item of an operand: a planar structure gives its outline, a reference or component the
// polygons of everything it places.
bool add_structure_polygons(PyObject* item, const char* name, const tessel::GridRounder& round,
                            std::vector<PolygonRings>& out) {
    // Polygons, by far the most common items, are read in place: their outline is their own rings.
    if (PyObject_TypeCheck(item, polygon_type())) {
        // The raw pointer is enough here: `item` keeps the polygon alive and its rings are copied
        // before the function returns. An object without a core polygon gets the same TypeError as
        // an operand of the wrong type.
        const tessel::Polygon* polygon = as<PolygonObject>(item)->core.get();
        if (!polygon) {
            PyErr_Format(PyExc_TypeError, operand_message, name);
            return false;
        }
        out.push_back(polygon_rings(*polygon, round));
        return true;
    }
    // References and components are handled before the general outline path because one of them
    // can add many polygons, or none, while the path below adds exactly one.
    if (PyObject_TypeCheck(item, reference_type())) {
        auto* reference = core_of<ReferenceObject>(item);
        return reference && add_placed_polygons(*reference, out);
    }
    if (PyObject_TypeCheck(item, component_type())) {
        auto* component = core_of<ComponentObject>(item);
        return component && add_placed_polygons(*component, out);
    }
    tessel::ErrorHandler errors;
    // An empty result may come with a Python error already pending. That one is kept because it is
    // more specific; the general message is set only when nothing is pending, so false is never
    // returned without an exception.
    std::optional<tessel::Polygon> polygon = structure_outline(item, errors);
    if (!polygon) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, operand_message, name);
        return false;
    }
    // The outline is a value owned by this function, so its rings can be moved into `out`.
    out.push_back(std::move(static_cast<PolygonRings&>(*polygon)));
    return true;
}

}  // namespace

// Items are appended to what `out` already holds. None ends the call at once: it is a failure if
// `reject_none` left an error pending, otherwise it counts as an empty operand and gives true with
// nothing added.
bool parse_structure_list(PyObject* object, const char* name, bool required, std::vector<PolygonRings>& out) {
    if (reject_none(object, name, required)) return !PyErr_Occurred();
    // Outlines snap to the grid of this thread, as `Polygon::to_polygon` does.
    const tessel::GridRounder round(tessel::active_grid_settings().grid);
    // Iteration is tried first. An object that gives no iterator is taken as a single structure,
    // and the error from the attempt is cleared so that it does not hide the outcome of reading
    // that structure.
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_Clear();
        return add_structure_polygons(object, name, round, out);
    }
    // Only exact lists and tuples have a size that this macro can read directly; a generator has
    // none. The count is just a hint, because a reference or component among the items may add
    // more than one polygon.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) out.reserve(out.size() + std::size_t(PySequence_Fast_GET_SIZE(object)));
    // `PyIter_Next` returns null both at the end and when the iterator raises, so the loop ends
    // the same way in both cases. The check after it tells them apart.
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (!add_structure_polygons(item.borrow(), name, round, out)) return false;
    }
    return !PyErr_Occurred();
}

// Takes the polygons by value so that each can be moved into its own shared object; a caller that
// moves its vector in pays for no copy of the vertices.
PyObject* polygons_to_list(std::vector<tessel::Polygon> polygons) {
    PyRef list(PyList_New(Py_ssize_t(polygons.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        PyObject* item = get_polygon_object(std::make_shared<tessel::Polygon>(std::move(polygons[i])));
        if (!item) return nullptr;
        // The list takes over the reference to `item`, so it must not be released here. If a later
        // item fails, dropping the list frees those already stored; slots not yet filled are null,
        // which a list allows when it is destroyed.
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
    // The position in this string is the operation code handed to the kernel: '+' is 0, '*' is 1,
    // '-' is 2 and '^' is 3. Reordering the characters would silently change which operation runs.
    const char* codes = "+*-^";
    // The length test is needed for the empty string too: `strchr` also finds the terminating
    // null, so "" would otherwise yield code 4. It also refuses longer strings such as "+*".
    const char* found = std::strlen(operation) == 1 ? std::strchr(codes, operation[0]) : nullptr;
    if (!found) {
        PyErr_SetString(PyExc_ValueError, "Argument 'operation' must be one of '+', '*', '-', or '^'.");
        return nullptr;
    }
    // Both operands are read into local vectors while the lock is held, so the kernel has no need
    // of Python objects. The vectors must outlive the unlocked block, which works on references to
    // their rings. A bad first operand ends the call before the second is iterated.
    std::vector<PolygonRings> a, b;
    if (!parse_structure_list(first, "operand1", true, a) || !parse_structure_list(second, "operand2", true, b))
        return nullptr;
    // The settings are read here, under the lock: another thread may change `config` while the
    // kernel runs, and one result must keep one grid.
    const tessel::GridSettings settings = tessel::grid_settings();
    std::vector<std::shared_ptr<tessel::Polygon>> result;
    without_interpreter_lock([&] {
        result = tessel::to_shared_polygons(
            tessel::boolean_rings(tessel::rings_refs(a), tessel::rings_refs(b), int32_t(found - codes), settings));
    });
    // Python objects can only be made with the lock held again, which is why the result is stored
    // outside the lambda and converted here.
    return shared_polygons_to_list(result);
}

PyObject* offset_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand", "distance", "round_joins", "trim_x_min", "trim_x_max",
                                     "trim_y_min", "trim_y_max", nullptr};
    PyObject* operand = nullptr;
    double distance = 0;
    int round_joins = 0;
    // The `p` format writes a whole int for each flag, so these cannot be bools. They become
    // `BoxSides` below in the order x_min, x_max, y_min, y_max.
    int trim[4] = {0, 0, 0, 0};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od|ppppp:offset", const_cast<char**>(keywords), &operand,
                                     &distance, &round_joins, &trim[0], &trim[1], &trim[2], &trim[3]))
        return nullptr;
    int64_t d = 0;
    // The distance is converted before the operand is read, so a bad distance fails without
    // consuming an operand that is a generator.
    if (!to_integer_length(distance, d)) return nullptr;
    std::vector<PolygonRings> polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    const tessel::BoxSides sides{trim[0] != 0, trim[1] != 0, trim[2] != 0, trim[3] != 0};
    const tessel::GridSettings settings = tessel::grid_settings();
    std::vector<std::shared_ptr<tessel::Polygon>> result;
    without_interpreter_lock([&] {
        result = tessel::to_shared_polygons(
            tessel::offset_trimmed_rings(tessel::rings_refs(polygons), d, round_joins != 0, sides, settings));
    });
    return shared_polygons_to_list(result);
}

PyObject* heal_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand", "feature_size", nullptr};
    PyObject* operand = nullptr;
    double feature = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Od:heal", const_cast<char**>(keywords), &operand, &feature))
        return nullptr;
    int64_t f = 0;
    if (!to_integer_length(feature, f)) return nullptr;
    std::vector<PolygonRings> polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    const tessel::GridSettings settings = tessel::grid_settings();
    std::vector<std::shared_ptr<tessel::Polygon>> result;
    without_interpreter_lock([&] {
        const tessel::RingsRefs refs = tessel::rings_refs(polygons);
        // The test is on the converted integer, not on the double that was passed. With zero there
        // is nothing to heal by, and the operand is merged by a union with an empty second
        // operand.
        result = tessel::to_shared_polygons(f != 0 ? tessel::heal_rings(refs, f, settings)
                                                   : tessel::boolean_rings(refs, {}, tessel::boolean_union, settings));
    });
    return shared_polygons_to_list(result);
}

PyObject* envelope_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand",    "offset",     "trim_x_min",  "trim_x_max",
                                     "trim_y_min", "trim_y_max", "round_joins", "use_box", nullptr};
    PyObject* operand = nullptr;
    double offset = 0;
    int trim[4] = {0, 0, 0, 0};
    int round_joins = 0, use_box = 0;
    // Here the trim flags come before `round_joins`, while `offset` takes them after it. Keywords,
    // format and pointers must keep one order, and changing it would alter the meaning of
    // positional calls.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|dpppppp:envelope", const_cast<char**>(keywords), &operand, &offset,
                                     &trim[0], &trim[1], &trim[2], &trim[3], &round_joins, &use_box))
        return nullptr;
    if (offset < 0) {
        PyErr_SetString(PyExc_ValueError, "The envelope 'offset' cannot be negative.");
        return nullptr;
    }
    int64_t m = 0;
    if (!to_integer_length(offset, m)) return nullptr;
    std::vector<PolygonRings> polygons;
    if (!parse_structure_list(operand, "operand", true, polygons)) return nullptr;
    const tessel::BoxSides sides{trim[0] != 0, trim[1] != 0, trim[2] != 0, trim[3] != 0};
    const tessel::GridSettings settings = tessel::grid_settings();
    // Errors are gathered in this handler while the lock is released, because a Python exception
    // may only be set with the lock held. They are raised after the block, before the result is
    // looked at.
    tessel::ErrorHandler errors;
    std::shared_ptr<tessel::Structure> result;
    without_interpreter_lock(
        [&] { result = tessel::envelope(tessel::rings_refs(polygons), m, sides, round_joins != 0, use_box != 0, settings, errors); });
    if (propagate_errors(errors)) return nullptr;
    // A rectangle keeps its own Python type. Anything else is cast to a polygon without a check,
    // so `envelope` must return no third kind of structure; a new kind needs its own branch here.
    if (auto rectangle = std::dynamic_pointer_cast<tessel::Rectangle>(result)) return get_rectangle_object(rectangle);
    return get_polygon_object(std::static_pointer_cast<tessel::Polygon>(result));
}

}  // namespace veltrix
