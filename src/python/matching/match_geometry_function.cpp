// `_match_geometry`: one group of built route components handed to the geometric matcher, its four
// Python callables wrapped as the matcher's callbacks, and the outcome as a dict.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "matching/geometric_matching.hpp"
#include "matching/obstacle_boxes.hpp"
#include "matching/route_sections.hpp"
#include "matching/splice_records.hpp"
#include "matching/splice_support.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/matching/match_functions.hpp"
#include "python/routing/obstacle_polygons.hpp"
#include "python/routing/straight_index_arg.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

// This must match the highest index passed to `arg` below, which is 15.
constexpr Py_ssize_t kArgumentCount = 16;

// Converts the integer corners to floating-point user lengths, the form in which the obstacle
// boxes are kept.
tessel::Box2d user_box(const tessel::Box2i& box) {
    return tessel::Box2d{
        {{double(box.min[0]) / tessel::units_per_user_length, double(box.min[1]) / tessel::units_per_user_length}},
        {{double(box.max[0]) / tessel::units_per_user_length, double(box.max[1]) / tessel::units_per_user_length}}};
}

// The callbacks hold borrowed callables: the argument tuple keeps them alive for the whole call.
// A callable that raised is never called again while its exception is pending, so the first
// exception is the one that propagates; the matcher stops at its next poll of `interrupted`.
void install_callbacks(tessel::SpliceContext& context, PyObject* measure, PyObject* make_section, PyObject* reshape,
                       PyObject* restore) {
    // The 0.0 returned on each failure is only a filler. The pending exception tells the matcher's
    // caller that the number means nothing.
    context.measure = [measure](const std::shared_ptr<tessel::Component>& route) -> double {
        if (PyErr_Occurred()) return 0.0;
        PyRef component(get_component_object(route));
        if (!component) return 0.0;
        PyRef result(PyObject_CallOneArg(measure, component.borrow()));
        if (!result) return 0.0;
        const double value = PyFloat_AsDouble(result.borrow());
        // A non-number is a failure of the callable, never a length of -1.
        return PyErr_Occurred() ? 0.0 : value;
    };
    context.make_section = [make_section](const tessel::Port& a, const tessel::Port& b,
                                          double radius) -> std::shared_ptr<tessel::Component> {
        if (PyErr_Occurred()) return nullptr;
        // The ports are copied before they are wrapped, so a callable that alters its arguments
        // does not change the matcher's own ports.
        PyRef first(get_port_object(std::make_shared<tessel::Port>(a)));
        if (!first) return nullptr;
        PyRef second(get_port_object(std::make_shared<tessel::Port>(b)));
        if (!second) return nullptr;
        PyRef value(PyFloat_FromDouble(radius));
        if (!value) return nullptr;
        PyRef result(PyObject_CallFunctionObjArgs(make_section, first.borrow(), second.borrow(), value.borrow(),
                                                  nullptr));
        // There are two ways to get null here. If the callable raised, its exception is pending
        // and `interrupted` reports it; if it returned something else, such as None, no error is
        // set and the matcher just receives no section.
        if (!result || !PyObject_TypeCheck(result.borrow(), component_type())) return nullptr;
        return component_from_object(result.borrow());
    };
    context.reshape = [reshape](const std::shared_ptr<tessel::Component>& route,
                                const std::vector<tessel::Vector2d>& points) -> bool {
        if (PyErr_Occurred()) return false;
        PyRef component(get_component_object(route));
        if (!component) return false;
        PyRef list(list_from(points, [](const tessel::Vector2d& p) {
            return pair_of([&] { return PyFloat_FromDouble(p[0]); }, [&] { return PyFloat_FromDouble(p[1]); });
        }));
        if (!list) return false;
        PyRef result(PyObject_CallFunctionObjArgs(reshape, component.borrow(), list.borrow(), nullptr));
        // Success means that the call did not raise. The returned object is ignored, so a callable
        // that returns None or even False still counts as having reshaped the route.
        return bool(result);
    };
    context.restore = [restore](std::size_t index) -> bool {
        if (PyErr_Occurred()) return false;
        PyRef number(PyLong_FromSize_t(index));
        if (!number) return false;
        // As with reshape, only an exception counts as failure. The route is named by its position
        // in `routes`, not passed as an object.
        PyRef result(PyObject_CallOneArg(restore, number.borrow()));
        return bool(result);
    };
    // The poll reads the interpreter's error state directly, so a failure in any of the four
    // callbacks stops the matcher without a flag of its own.
    context.interrupted = [] { return PyErr_Occurred() != nullptr; };
}

// Fills `routes` in the order given and keeps repeats, since targets and results are matched to
// routes by position. On failure the routes read so far remain in the vector, and the caller drops
// them.
bool parse_routes(PyObject* object, std::vector<std::shared_ptr<tessel::Component>>& routes) {
    // Lists and tuples are used as they are, while another iterable is first gathered into a list.
    // Anything else raises a TypeError with this message.
    PyRef items(PySequence_Fast(object, "'routes' must be a sequence of components."));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);
        if (!PyObject_TypeCheck(item, component_type())) {
            PyErr_SetString(PyExc_TypeError, "Each route must be a Component instance.");
            return false;
        }
        std::shared_ptr<tessel::Component> route = component_from_object(item);
        if (!route) return false;
        routes.push_back(std::move(route));
    }
    return true;
}

// The boxes of the obstacles given directly: a nested sequence is walked for polygons only.
bool collect_obstacle_boxes(PyObject* object, std::vector<tessel::Box2d>& boxes, tessel::ErrorHandler& errors,
                            std::size_t& issued) {
    PyRef items(PySequence_Fast(object, "'obstacles' must be a sequence."));
    if (!items) return false;
    // The size is read again on each pass because `items` may be the caller's own list, which can
    // shrink or grow while an element is being read.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        // Held: reading an element may run code that changes the sequence.
        PyRef item = PyRef::borrowed(PySequence_Fast_GET_ITEM(items.borrow(), i));
        PyObject* value = item.borrow();
        if (PyObject_TypeCheck(value, component_type())) {
            std::shared_ptr<tessel::Component> component = component_from_object(value);
            if (!component) return false;
            // A component can give several boxes, whereas a structure or a reference gives a
            // single one around its whole extent.
            const std::vector<tessel::Box2d> own = tessel::component_obstacle_boxes(*component, errors);
            boxes.insert(boxes.end(), own.begin(), own.end());
        } else if (std::shared_ptr<tessel::Structure> structure = structure_from_object(value)) {
            boxes.push_back(user_box(structure->bounds(errors)));
        } else if (PyObject_TypeCheck(value, reference_type())) {
            tessel::Reference* reference = core_of<ReferenceObject>(value);
            if (!reference) return false;
            // The memos are made afresh for each reference, so no bounds cached for one element
            // are reused for the next.
            tessel::BoundsMemo bounds_memo;
            tessel::HullMemo hull_memo;
            boxes.push_back(user_box(reference->bounds(false, nullptr, -1, bounds_memo, hull_memo, errors)));
        } else {
            // Other kinds of element add no box and raise no error.
            continue;
        }
        // Checking after each element stops the walk at the first one whose errors raise, before
        // more boxes are computed.
        if (propagate_errors(errors, issued)) return false;
    }
    return true;
}

PyObject* census_dict(const tessel::RouteBendCensus& census) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const tessel::RouteBendCensus::Entry& entry : census.entries) {
        PyRef count(PyLong_FromLong(entry.count));
        // The dictionary takes its own reference to the count, so the local one is still released
        // by PyRef. If a key occurred twice, the later count would replace the earlier.
        if (!count || PyDict_SetItemString(dict.borrow(), entry.key.c_str(), count.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace

// The order matters: the context is filled from the arguments, then the obstacles, then the
// callbacks; the bends are counted, and only then does the matcher run and change the routes. A
// bad argument therefore fails before any route is touched.
PyObject* match_geometry_function(PyObject*, PositionalArguments args) {
    // PyTuple_GET_ITEM does no bounds check, so the size has to be settled before `arg` is used.
    if (PyTuple_GET_SIZE(args) != kArgumentCount) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 16 arguments.");
        return nullptr;
    }
    const auto arg = [args](Py_ssize_t i) { return PyTuple_GET_ITEM(args, i); };
    tessel::SpliceContext context;
    if (!parse_routes(arg(0), context.routes)) return nullptr;

    context.targets = parse_real_vector(arg(1), "targets", true);
    if (PyErr_Occurred()) return nullptr;
    context.radius = parse_real_vector(arg(2), "radius", true);
    if (PyErr_Occurred()) return nullptr;
    // Flags are reduced to 0 or 1, so 5 and -1 both become 1. The error check follows the loop,
    // which does no harm: on failure the whole context is discarded.
    for (const int64_t value : parse_integer_vector(arg(3), "parametric", true))
        context.parametric.push_back(value != 0 ? 1 : 0);
    if (PyErr_Occurred()) return nullptr;

    context.tolerance = PyFloat_AsDouble(arg(10));
    // PyFloat_AsDouble signals failure with -1.0, which is also an ordinary number, so the pending
    // error decides.
    if (PyErr_Occurred() || !parse_straight_index(arg(11), context.straight_index)) return nullptr;
    context.spacing = PyFloat_AsDouble(arg(12));
    if (PyErr_Occurred()) return nullptr;
    const long bends = PyLong_AsLong(arg(13));
    if (PyErr_Occurred()) return nullptr;
    // Only 1 and 2 pass through; every other integer, such as 3 or -1, becomes 0.
    context.bends = bends == 2 ? 2 : bends == 1 ? 1 : 0;
    if (!parse_straight_index(arg(14), context.census_index)) return nullptr;
    context.min_gap = PyFloat_AsDouble(arg(15));
    if (PyErr_Occurred()) return nullptr;
    // Read under the interpreter lock: the matcher never reads the configuration.
    context.grid = tessel::global_config.grid;

    tessel::ErrorHandler errors;
    std::size_t issued = 0;
    if (!collect_obstacle_polygons(arg(5), {}, context.obstacle_polygons, errors)) {
        // The collector can fail in two ways: with a Python error already pending, which is kept,
        // or with errors only in the handler, which are turned into a Python error here.
        if (!PyErr_Occurred()) propagate_errors(errors, issued);
        return nullptr;
    }
    if (propagate_errors(errors, issued)) return nullptr;
    // The same argument is walked a second time, now for boxes: the matcher is given both the
    // polygons and the boxes.
    if (!collect_obstacle_boxes(arg(5), context.obstacle_boxes, errors, issued)) return nullptr;
    // A host that is not a component, for example None, is passed over without an error and adds
    // no boxes.
    if (PyObject_TypeCheck(arg(4), component_type())) {
        std::shared_ptr<tessel::Component> host = component_from_object(arg(4));
        if (!host) return nullptr;
        // The context is handed over as well, so this step has to follow the filling of the routes
        // and the other fields above.
        const std::vector<tessel::Box2d> placed = tessel::host_obstacle_boxes(*host, context, errors);
        context.obstacle_boxes.insert(context.obstacle_boxes.end(), placed.begin(), placed.end());
        if (propagate_errors(errors, issued)) return nullptr;
    }

    install_callbacks(context, arg(6), arg(7), arg(8), arg(9));
    std::vector<int32_t> bends_before;
    bends_before.reserve(context.routes.size());
    // The matcher edits the routes in place, so the earlier bend counts must be taken now; they
    // could not be recovered afterwards.
    for (const auto& route : context.routes) bends_before.push_back(tessel::route_bend_count(*route));

    const tessel::MatchOutcome outcome = tessel::match_geometry(context, errors);
    // A callback's exception wins over whatever the matcher collected after it.
    if (PyErr_Occurred() || propagate_errors(errors, issued)) return nullptr;

    const std::size_t n = context.routes.size();
    // list_from hands its function an item and not an index. A list of the positions 0 to n - 1
    // lets the entries below look up the routes, the earlier counts and the change flags together.
    std::vector<std::size_t> positions(n);
    for (std::size_t i = 0; i < n; ++i) positions[i] = i;
    return dict_of(
        DictItem{"handled", [&] { return PyBool_FromLong(outcome.handled); }},
        DictItem{"notes", [&] { return text_object(outcome.notes); }},
        DictItem{"targets", [&] { return list_from(outcome.targets, [](double v) { return PyFloat_FromDouble(v); }); }},
        DictItem{"added_bends",
                 [&] {
                     return list_from(positions, [&](std::size_t i) {
                         // A 32-bit difference, as the counts are: wraps instead of overflowing.
                         const uint32_t now = uint32_t(tessel::route_bend_count(*context.routes[i]));
                         // A route that goes from 4 bends to 6 gives 2. One that goes from 6 to 4
                         // gives 4294967294 as an unsigned difference, which the cast turns into
                         // -2.
                         return PyLong_FromLong(int32_t(now - uint32_t(bends_before[i])));
                     });
                 }},
        DictItem{"bend_census",
                 [&] {
                     return list_from(positions, [&](std::size_t i) {
                         // The census is taken after matching, so it describes the routes as they
                         // now stand.
                         return census_dict(tessel::route_bend_census(*context.routes[i]));
                     });
                 }},
        DictItem{"changed", [&] {
                     return list_from(positions, [&](std::size_t i) {
                         // The list has one entry per route even when the outcome holds fewer
                         // flags; a route without a flag is reported as unchanged.
                         return PyBool_FromLong(i < outcome.changed.size() && outcome.changed[i] != 0);
                     });
                 }});
}

}  // namespace veltrix
