// `_route_auto`'s argument checks, in the order the caller's mistakes are reported, and the parsers of
// its nets, collision layers, obstacles and matching groups.
#include "python/routing/route_auto_arguments.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/matching/path_length_matching_type.hpp"
#include "python/routing/straight_index_arg.hpp"
#include "python/structures/structure_binding.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/route_builder.hpp"

namespace veltrix {

namespace {

// Argument names quoted in messages are cut to 63 characters, as the fixed buffers of the messages
// have always cut them.
struct ItemName {
    // The last byte goes to the terminator, which snprintf writes even when it has to cut the
    // text.
    char text[64];
    template <typename... A>
    explicit ItemName(const char* format, A... values) {
        // With the format "nets[%zd][0]" and i = 12 the text is "nets[12][0]". The buffer belongs
        // to the object, so a temporary ItemName is enough for a call: it lives until the full
        // expression that holds the call has ended.
        std::snprintf(text, sizeof text, format, values...);
    }
};

// The items of a sequence argument; null with TypeError `message` for anything else.
PyRef sequence_items(PyObject* object, const char* message) { return PyRef(PySequence_Fast(object, message)); }

// Item i of `sequence_items`, held: converting it may run Python code that changes the list. Null
// when the list has shrunk meanwhile.
PyRef held_item(const PyRef& items, Py_ssize_t i) {
    // The size is read afresh because PySequence_Fast hands back a list or tuple argument itself,
    // not a copy, so the caller's own code can still change what is being walked.
    if (i >= PySequence_Fast_GET_SIZE(items.borrow())) return PyRef();
    return PyRef::borrowed(PySequence_Fast_GET_ITEM(items.borrow(), i));
}

// A null type matches no object, so a type that is not available refuses its argument instead of
// being dereferenced. Instances of subclasses are accepted.
bool is_instance(PyObject* object, PyTypeObject* type) { return type && PyObject_TypeCheck(object, type); }

// A Component argument (`nullable`: or None, giving null).
bool component_argument(PyObject* object, bool nullable, const char* message, std::shared_ptr<tessel::Component>& out) {
    if (nullable && object == Py_None) {
        // None is a valid value here: the pointer is emptied and the call succeeds, so the caller
        // tells an absent component by the null pointer and not by the return value.
        out.reset();
        return true;
    }
    if (!is_instance(object, component_type())) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    out = component_from_object(object);
    // The type check has passed by now, so a null here means that the conversion itself failed;
    // its own exception is left in place and no message is added.
    return out != nullptr;
}

// The object is stored without taking a reference. It stays valid only as long as the argument
// tuple that holds it, so the pointer must not be kept beyond the call.
bool callable_argument(PyObject* object, const char* message, PyObject*& out) {
    if (!PyCallable_Check(object)) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    out = object;
    return true;
}

// Stores a borrowed pointer, as callable_argument does. Only the dict type itself and its
// subclasses pass; other mappings are refused.
bool dictionary_argument(PyObject* object, const char* message, PyObject*& out) {
    if (!PyDict_Check(object)) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    out = object;
    return true;
}

bool int64_argument(PyObject* object, int64_t& out) {
    const long long value = PyLong_AsLongLong(object);
    // -1 is both a legal value and the error mark of PyLong_AsLongLong, so only a pending
    // exception makes it a failure. No exception may therefore be pending on entry, or a real -1
    // would be refused.
    if (value == -1 && PyErr_Occurred()) return false;
    out = value;
    return true;
}

// A 32-bit integer as the argument parser's "i" format reads it: a value outside the range raises
// OverflowError instead of being cut to its low bits.
bool int32_argument(PyObject* object, int32_t& out) {
    int64_t value = 0;
    if (!int64_argument(object, value)) return false;
    // The value is compared while it is still 64 bits wide. 2147483648 would become -2147483648 in
    // the cast below, and a later sign check would then blame the wrong mistake.
    if (value > std::numeric_limits<int32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return false;
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is less than minimum");
        return false;
    }
    out = int32_t(value);
    return true;
}

bool double_argument(PyObject* object, double& out) {
    const double value = PyFloat_AsDouble(object);
    // -1.0 is ambiguous in the same way as -1 in int64_argument. NaN and the infinities pass this
    // function; cost_argument is what refuses them.
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = value;
    return true;
}

// A cost of the search: finite and not negative, since the search relies on costs that only add
// up (a NaN cost makes every comparison false, a negative one lets it circle without end).
// ValueError naming the argument otherwise.
bool cost_argument(PyObject* object, const char* name, double& out) {
    double value = 0.0;
    if (!double_argument(object, value)) return false;
    // This test has to stand beside the sign test and not be replaced by it: NaN < 0 is false, so
    // a NaN would pass as a non-negative cost. Zero is accepted.
    if (!std::isfinite(value)) {
        PyErr_Format(PyExc_ValueError, "Argument '%s' must be finite.", name);
        return false;
    }
    if (value < 0) {
        PyErr_Format(PyExc_ValueError, "Argument '%s' may not be negative.", name);
        return false;
    }
    out = value;
    return true;
}

// Takes an object of any type by its Python truth value, so an empty list reads as false. It fails
// only when the truth test itself raises, and that exception stays pending.
bool truth_argument(PyObject* object, bool& out) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
}

// A length that must be above 0: ValueError `message` when it is not.
bool positive_length(PyObject* object, const char* message, int64_t& out) {
    if (!parse_length(object, out)) return false;
    // The sign is tested after the conversion to database units, so a positive length that rounds
    // to 0 is refused too: 0.000001 × 100000 = 0.1, which rounds to 0.
    if (out > 0) return true;
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// Appends the polygons of one obstacle to those already in `out`. The kinds are tried in turn,
// structure, component, reference, and an item that is none of them raises a TypeError with its
// index. Messages of the geometry code go into `errors`, which the caller examines after each
// item.
bool append_obstacle(PyObject* item, Py_ssize_t i, const std::vector<tessel::Layer>& layers,
                     std::vector<tessel::Polygon>& out, tessel::ErrorHandler& errors) {
    if (std::shared_ptr<tessel::Structure> structure = structure_from_object(item)) {
        // A structure carries no layer here, so it becomes one polygon whatever `layers` holds;
        // the layer filter applies only to components and references.
        out.push_back(structure->to_polygon(errors));
        return true;
    }
    std::vector<tessel::Polygon> polygons;
    if (is_instance(item, component_type())) {
        std::shared_ptr<tessel::Component> component = component_from_object(item);
        if (!component) return false;
        polygons = tessel::collision_polygons(*component, layers, errors);
    } else if (is_instance(item, reference_type())) {
        // A plain pointer is enough because the caller holds the item for the whole call, and the
        // polygons are separate values once they have been computed.
        tessel::Reference* reference = core_of<ReferenceObject>(item);
        if (!reference) return false;
        polygons = tessel::collision_polygons(*reference, layers, errors);
    } else {
        PyErr_Format(PyExc_TypeError, "'obstacles[%zd]' must be a 2D structure, Component, or Reference.", i);
        return false;
    }
    out.insert(out.end(), std::make_move_iterator(polygons.begin()), std::make_move_iterator(polygons.end()));
    return true;
}

bool parse_matching_group(PyObject* item, Py_ssize_t i, PyTypeObject* spec_type, RouteMatchingGroup& out) {
    // The tuple parser would report a non-tuple as an internal error (SystemError); it is the
    // caller's mistake, so it is reported as a TypeError in the parser's own words.
    if (!PyTuple_Check(item)) {
        PyErr_Format(PyExc_TypeError, "'matching[%zd]' must be a tuple with 4 items.", i);
        return false;
    }
    PyObject* group = nullptr;
    PyObject* spec = nullptr;
    PyObject* index = nullptr;
    PyObject* measure = nullptr;
    // The four pointers are borrowed from the tuple. A tuple of another size fails here, with the
    // exception of the parser.
    if (!PyArg_ParseTuple(item, "OOOO", &group, &spec, &index, &measure)) return false;
    if (!is_instance(spec, spec_type)) {
        PyErr_SetString(PyExc_TypeError, "Matching groups must be 'PathLengthMatching' instances.");
        return false;
    }
    if (!PyCallable_Check(measure)) {
        PyErr_SetString(PyExc_TypeError, "Matching group measures must be callable.");
        return false;
    }
    const unsigned long long id = PyLong_AsUnsignedLongLong(group);
    // The largest 64-bit value doubles as the error mark, so it is a valid group number unless an
    // exception is pending. A negative number has no unsigned form and raises OverflowError.
    if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out.group = id;
    // The group outlives the held item, which is dropped at the end of the caller's loop round, so
    // spec and measure each need a reference of their own.
    out.spec = PyRef::borrowed(spec);
    out.straight_index = tessel::StraightIndex{};
    if (!parse_straight_index(index, out.straight_index)) return false;
    out.measure = PyRef::borrowed(measure);
    return true;
}

}  // namespace

// `name` is the path of the argument and each message adds the index of the bad part: under the
// name "nets[3][0]" a bad port name is reported as 'nets[3][0][1]'. The port is put together in a
// local and moved to `out` at the end, so a failure leaves `out` as it was.
bool parse_reference_port(PyObject* object, const char* name, tessel::ReferencePort& out) {
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 3) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a tuple with a Reference, port name, and repetition index.", name);
        return false;
    }
    PyObject* reference_object = PyTuple_GET_ITEM(object, 0);
    if (!is_instance(reference_object, reference_type())) {
        PyErr_Format(PyExc_TypeError, "'%s[0]' must be a Reference instance.", name);
        return false;
    }
    PyObject* port_name = PyTuple_GET_ITEM(object, 1);
    if (!PyUnicode_Check(port_name)) {
        PyErr_Format(PyExc_TypeError, "'%s[1]' must be a port name string.", name);
        return false;
    }
    tessel::ReferencePort port;
    if (!utf8_text(port_name, port.port_name)) return false;
    int64_t index = 0;
    if (!int64_argument(PyTuple_GET_ITEM(object, 2), index)) return false;
    // Must come before the unsigned cast below, which would turn -1 into 18446744073709551615, a
    // huge repetition index.
    if (index < 0) {
        PyErr_Format(PyExc_ValueError, "'%s[2]' may not be negative.", name);
        return false;
    }
    port.repetition_index = uint64_t(index);
    // Held by the net: a Reference whose initialiser never ran has no core object to hold.
    port.reference = as<ReferenceObject>(reference_object)->core;
    if (!port.reference) {
        PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
        return false;
    }
    out = std::move(port);
    return true;
}

std::vector<RouteNetRequest> parse_route_nets(PyObject* nets) {
    PyRef items = sequence_items(nets, "'nets' must be a sequence.");
    if (!items) return {};
    std::vector<RouteNetRequest> result;
    result.reserve(size_t(PySequence_Fast_GET_SIZE(items.borrow())));
    // The bound is read again on each round, since parsing a net may run Python code. A list of 5
    // cut to 3 while net 1 is parsed ends the loop after net 2, without an error; the reserve
    // above is only a hint.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyRef item = held_item(items, i);
        if (!item) break;
        if (!PyTuple_Check(item.borrow()) || PyTuple_GET_SIZE(item.borrow()) != 2) {
            PyErr_Format(PyExc_TypeError, "'nets[%zd]' must be a tuple with 2 reference ports.", i);
            return {};
        }
        RouteNetRequest net;
        // The || stops at the first bad end, so the source is reported before the target. Both
        // names are temporaries that last until the whole condition is evaluated.
        if (!parse_reference_port(PyTuple_GET_ITEM(item.borrow(), 0), ItemName("nets[%zd][0]", i).text, net[0]) ||
            !parse_reference_port(PyTuple_GET_ITEM(item.borrow(), 1), ItemName("nets[%zd][1]", i).text, net[1]))
            return {};
        // No item is skipped and none is merged with an equal one, so item i of the sequence lands
        // at position i, which serves as its net key.
        result.push_back(std::move(net));
    }
    return result;
}

bool parse_collision_layers(PyObject* object, const tessel::Technology& technology,
                            std::vector<tessel::Layer>& out) {
    PyRef items = sequence_items(object, "'collision_layers' must be a sequence.");
    if (!items) return false;
    std::vector<tessel::Layer> layers;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyRef item = held_item(items, i);
        if (!item) break;
        tessel::Layer layer = parse_layer(item.borrow(), technology, ItemName("collision_layers[%zd]", i).text, true);
        // The layer comes back by value and has no failure value of its own, so only the pending
        // exception tells a bad layer from a good one.
        if (PyErr_Occurred()) return false;
        layers.push_back(layer);
    }
    // Replaces the caller's list only when every item was read; a failure above leaves it
    // unchanged. Repeated layers are kept as given.
    out = std::move(layers);
    return true;
}

bool parse_route_obstacles(PyObject* object, const std::vector<tessel::Layer>& layers,
                           std::vector<tessel::Polygon>& out) {
    PyRef items = sequence_items(object, "'obstacles' must be a sequence.");
    if (!items) return false;
    std::vector<tessel::Polygon> polygons;
    tessel::ErrorHandler errors;
    // Lives outside the loop together with the collector: a count started anew for each item would
    // issue the warnings of earlier obstacles again.
    std::size_t issued = 0;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyRef item = held_item(items, i);
        if (!item) break;
        if (!append_obstacle(item.borrow(), i, layers, polygons, errors)) return false;
        // The collector serves every obstacle; each warning is issued once, when it first appears.
        if (propagate_errors(errors, issued)) return false;
    }
    out = std::move(polygons);
    return true;
}

bool parse_matching_groups(PyObject* object, PyTypeObject* spec_type, std::vector<RouteMatchingGroup>& out) {
    // Cleared before anything is checked, so that None gives no groups and a failure leaves the
    // list empty. The layer and obstacle parsers differ: on failure they leave their output as it
    // was.
    out.clear();
    if (object == Py_None) return true;
    PyRef items = sequence_items(object, "'matching' must be a sequence.");
    if (!items) return false;
    std::vector<RouteMatchingGroup> groups;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyRef item = held_item(items, i);
        if (!item) break;
        RouteMatchingGroup group;
        if (!parse_matching_group(item.borrow(), i, spec_type, group)) return false;
        groups.push_back(std::move(group));
    }
    out = std::move(groups);
    return true;
}

// Fills a local request and moves it to `out` only after the last check, so a failed call never
// hands over a half-filled one. The order of the checks decides which of several mistakes is
// reported, and some steps depend on earlier ones: layer names need the component's technology,
// and obstacles need the layers.
bool parse_route_auto_arguments(PyObject* args, RouteAutoRequest& out) {
    // The size must be known first, because PyTuple_GET_ITEM below does no bounds check.
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != route_auto_argument_count) {
        PyErr_SetString(PyExc_RuntimeError, "Expected 33 arguments.");
        return false;
    }
    auto arg = [args](Py_ssize_t i) { return PyTuple_GET_ITEM(args, i); };
    RouteAutoRequest request;

    if (!component_argument(arg(0), false, "Argument 'component' must be a Component instance.", request.component))
        return false;
    request.nets = parse_route_nets(arg(1));
    // An empty sequence of nets is valid and gives the same empty vector as a failure, so the
    // pending exception is what tells them apart.
    if (PyErr_Occurred()) return false;
    // The || chain runs from left to right and stops at the first failure, so the order of the
    // operands is the order of reporting.
    if (!component_argument(arg(2), false, "Argument 'bend' must be a Component instance.", request.bend) ||
        !component_argument(arg(3), true, "Argument 'bend45' must be None or a Component.", request.bend45) ||
        !component_argument(arg(4), true, "Argument 'crossing' must be None or a Component.", request.crossing) ||
        !callable_argument(arg(5), "Argument 'straight_fn' must be callable.", request.straight_fn) ||
        !dictionary_argument(arg(6), "Argument 'straight_kwargs' must be a dictionary.", request.straight_kwargs) ||
        !callable_argument(arg(7), "Argument 's_bend_fn' must be callable.", request.s_bend_fn) ||
        !dictionary_argument(arg(8), "Argument 's_bend_kwargs' must be a dictionary.", request.s_bend_kwargs))
        return false;
    if (!is_instance(arg(9), port_spec_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'route_spec' must be a PortSpec instance.");
        return false;
    }
    request.route_spec = held_port_spec(arg(9));
    if (!request.route_spec) return false;

    // Layer names are those of the component's technology; without one no name is known.
    std::shared_ptr<tessel::Technology> technology = request.component->technology;
    if (!technology) technology = std::make_shared<tessel::Technology>();
    // Positions 23 and 24 are read ahead of 10 on purpose: the polygons of component and reference
    // obstacles are picked by these layers. Reading the obstacles first would use an empty list,
    // which means every layer.
    if (!parse_collision_layers(arg(23), *technology, request.collision_layers)) return false;
    if (!parse_length(arg(24), request.collision_offset)) return false;
    if (request.collision_offset < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'collision_offset' may not be negative.");
        return false;
    }
    if (!parse_route_obstacles(arg(10), request.collision_layers, request.obstacles)) return false;

    // No range check is needed, since zero and the negative values have meanings of their own.
    if (!int64_argument(arg(11), request.batch_option)) return false;
    if (!truth_argument(arg(12), request.net_reorder)) {
        // Whatever the truth test raised is dropped for one ValueError that names the argument.
        // The three flags at positions 29 to 31 keep the original exception instead.
        PyErr_Clear();
        PyErr_SetString(PyExc_ValueError, "Argument 'net_reorder' must be a bool.");
        return false;
    }
    if (!positive_length(arg(13), "Argument 'radius' must be positive.", request.radius) ||
        !positive_length(arg(14), "Argument 'grid_size' must be positive.", request.grid_size) ||
        !int64_argument(arg(15), request.max_iterations) || !cost_argument(arg(16), "step_cost", request.step_cost) ||
        !cost_argument(arg(17), "bend90_cost", request.bend90_cost) ||
        !cost_argument(arg(18), "bend45_cost", request.bend45_cost) ||
        !cost_argument(arg(19), "crossing_cost", request.crossing_cost) ||
        !cost_argument(arg(20), "occupancy_cost", request.occupancy_cost) ||
        !int32_argument(arg(21), request.occupancy_level))
        return false;
    // 0 turns the occupancy term off; a level below 0 means nothing, and one past the router's
    // largest proximity radius would take memory and time without bound.
    if (request.occupancy_level < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'occupancy_level' may not be negative.");
        return false;
    }
    if (request.occupancy_level > tessel::max_proximity_radius) {
        PyErr_Format(PyExc_ValueError, "Argument 'occupancy_level' must be at most %d.",
                     int(tessel::max_proximity_radius));
        return false;
    }
    if (!cost_argument(arg(22), "axis_occupancy_cost", request.axis_occupancy_cost)) return false;

    // None leaves the model pointer null, which is its default in the request.
    if (arg(25) != Py_None) {
        if (!is_instance(arg(25), model_type())) {
            PyErr_SetString(PyExc_TypeError, "Argument 'inner_model' must be None or a Model.");
            return false;
        }
        request.inner_model = model_from_object(arg(25));
    }

    // A negative margin is let through, unlike a negative collision offset, because it asks the
    // search to derive the margin itself.
    if (!parse_length(arg(26), request.search_margin)) return false;
    int64_t rounds = 0;
    // Read as 64 bits and not through int32_argument, so that 2147483648 gets the ValueError
    // below, which names the argument and its range, and not a bare OverflowError.
    if (!int64_argument(arg(27), rounds)) return false;
    if (rounds < 0 || rounds > std::numeric_limits<int32_t>::max()) {
        PyErr_SetString(PyExc_ValueError, "Argument 'max_reroute_rounds' must be between 0 and 2147483647.");
        return false;
    }
    request.max_reroute_rounds = int32_t(rounds);
    if (!cost_argument(arg(28), "reroute_history_cost", request.reroute_history_cost)) return false;
    if (!truth_argument(arg(29), request.s_bends) || !truth_argument(arg(30), request.refine) ||
        !truth_argument(arg(31), request.show_progress))
        return false;

    // If the matching type is null, every group is refused, while None and an empty sequence still
    // pass.
    if (!parse_matching_groups(arg(32), path_length_matching_type(), request.matching)) return false;
    out = std::move(request);
    return true;
}

}  // namespace veltrix
