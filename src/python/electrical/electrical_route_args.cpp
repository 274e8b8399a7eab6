// Conversion of the via, net and obstacle arguments of `_electrical_route` into routing records.
#include <cstdint>
#include <optional>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/polygon_sets.hpp"
#include "python/electrical/electrical_route_args.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/layer_args.hpp"
#include "python/routing/obstacle_polygons.hpp"
#include "python/structures/structure_binding.hpp"

namespace veltrix {

namespace {

// PyArg_ParseTuple raises SystemError for a list where it wants a tuple; callers check first and
// raise TypeError with `message`, naming the form that is wanted.
bool require_tuple(PyObject* item, const char* message) {
    // Subclasses of tuple, such as named tuples, pass as well; lists do not, even with the right
    // number of items.
    if (PyTuple_Check(item)) return true;
    PyErr_SetString(PyExc_TypeError, message);
    return false;
}

// A list of rule indices as a layer mask (duplicates allowed).
bool parse_via_layers(PyObject* object, std::size_t rule_count, uint32_t& mask) {
    // PySequence_Fast takes any iterable, and its message replaces only the TypeError for an
    // object that cannot be iterated. The result owns or shares the items, so the borrowed item
    // pointers below stay valid while it lives.
    PyRef items(PySequence_Fast(object, "Via layers must be a sequence."));
    if (!items) return false;
    // Cleared first, so an empty sequence succeeds with mask 0 whatever the caller passed in.
    // Indices 0, 2, 2 give 1, then 5, then 5 again.
    mask = 0;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        // Anything that is not a Python int becomes -1 and ends in the same ValueError as a
        // negative index. A bool is an int in Python, so True reads as index 1.
        const long long index = PyLong_Check(item) ? PyLong_AsLongLong(item) : -1;
        if (index == -1 && PyErr_Occurred()) PyErr_Clear();  // out of the 64-bit range is out of range too
        // The sign is tested before the cast to unsigned, since -1 would otherwise turn into a
        // huge index.
        if (index < 0 || static_cast<unsigned long long>(index) >= rule_count) {
            PyErr_SetString(PyExc_ValueError, "Via layer index is out of range.");
            return false;
        }
        mask |= uint32_t{1} << index;
    }
    return true;
}

// Reads one end of a net in user lengths and rounds it to integer units. The result of
// parse_vector2 carries no failure flag, so the pending exception has to be tested before the
// point is used.
bool parse_point(PyObject* object, tessel::Vector2i& out) {
    const tessel::Vector2d point = parse_vector2(object, "nets", true);
    if (PyErr_Occurred()) return false;
    return to_integer_point(point, out);
}

// Outlines report their own errors (`structure_outline`), each into a collector of its own.
bool parse_own_metal(PyObject* object, std::size_t rule_count, tessel::ElectricalNet& net) {
    static const char* const sequence_message = "A net's own metal must be a sequence of (layer, structure) pairs.";
    PyRef items(PySequence_Fast(object, sequence_message));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        if (!require_tuple(item, sequence_message)) return false;
        int rule = 0;
        PyObject* structure = nullptr;
        if (!PyArg_ParseTuple(item, "iO", &rule, &structure)) return false;
        tessel::ErrorHandler outline_errors;
        // The index is checked before the outline is computed, and the check is what keeps every
        // stored rule usable as an index into the routing rules.
        if (rule < 0 || static_cast<std::size_t>(rule) >= rule_count) {
            PyErr_SetString(PyExc_ValueError, "A net's own metal names a layer out of range.");
            return false;
        }
        // An empty result has two causes: a Python error already raised, or an object that yields
        // no outline. The pending error is tested first so that the TypeError below does not
        // replace it.
        std::optional<tessel::Polygon> outline = structure_outline(structure, outline_errors);
        if (PyErr_Occurred()) return false;
        if (!outline) {
            PyErr_SetString(PyExc_TypeError, "A net's own metal must be given as structures.");
            return false;
        }
        net.own_metal.emplace_back(rule, std::move(*outline));
    }
    return true;
}

// Conductors the route may join at one end; `rule` is that end's rule index, unchecked.
bool parse_joinable(PyObject* object, const std::vector<tessel::ElectricalRule>& rules, int rule,
                    const tessel::Technology& technology, tessel::ElectricalNet& net,
                    std::vector<tessel::Polygon>& joinable) {
    // None means that this end has nothing to join; both lists stay as they are.
    if (object == Py_None) return true;
    static const char* const sequence_message = "Joinable conductor must be a sequence of (layer, polygon) pairs.";
    PyRef items(PySequence_Fast(object, sequence_message));
    if (!items) return false;
    // An index outside the rules is not an error here. It makes the loop skip every pair, which
    // also keeps the lookup in `rules` below within bounds.
    const bool rule_valid = rule >= 0 && static_cast<std::size_t>(rule) < rules.size();
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        if (!require_tuple(item, sequence_message)) return false;
        PyObject* layer_object = nullptr;
        PyObject* structure = nullptr;
        if (!PyArg_ParseTuple(item, "OO", &layer_object, &structure)) return false;
        // The layer of each pair is parsed even when the pair is then skipped, so an unreadable
        // layer fails the call while an unsuitable structure on another layer passes unnoticed.
        const tessel::Layer layer = parse_layer(layer_object, technology, "nets", true);
        if (PyErr_Occurred()) return false;
        // Conductors on another layer cannot be joined at this end; they are not looked at further.
        if (!rule_valid || !(layer == rules[static_cast<std::size_t>(rule)].layer)) continue;
        tessel::ErrorHandler outline_errors;
        std::optional<tessel::Polygon> outline = structure_outline(structure, outline_errors);
        if (PyErr_Occurred()) return false;
        if (!outline) {
            PyErr_SetString(PyExc_TypeError, "Joinable conductor must be given as polygons.");
            return false;
        }
        // The outline is stored twice: as own metal, so that parse_electrical_obstacles cuts it
        // out of the obstacles, and as a shape this end may join. The copy must come before the
        // move, which empties `outline`.
        net.own_metal.emplace_back(rule, *outline);
        joinable.push_back(std::move(*outline));
    }
    return true;
}

// Closed boxes: touching edges or corners count as meeting. Spans 0 to 10 and 10 to 20 on x meet
// because 10 <= 10, provided the y spans meet too.
bool boxes_meet(const tessel::Box2i& a, const tessel::Box2i& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

}  // namespace

// Appends one record per item, with both layer lists turned into bit masks over the rule indices.
// On failure the vias read before the bad item remain in `vias`, so the caller must not use it
// after false.
bool parse_electrical_vias(PyObject* object, std::size_t rule_count, std::vector<tessel::ElectricalVia>& vias) {
    PyRef items(PySequence_Fast(object, "'vias' must be a sequence."));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    vias.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        if (!require_tuple(item, "Each via must be a tuple (joined layers, metal layers, footprint x, footprint y)."))
            return false;
        PyObject* joined = nullptr;
        PyObject* metal = nullptr;
        double footprint_x = 0;
        double footprint_y = 0;
        if (!PyArg_ParseTuple(item, "OOdd", &joined, &metal, &footprint_x, &footprint_y)) return false;
        tessel::ElectricalVia via;
        if (!parse_via_layers(joined, rule_count, via.joined_layers) ||
            !parse_via_layers(metal, rule_count, via.metal_layers))
            return false;
        if (!to_integer_lengths({{footprint_x, &via.footprint_x}, {footprint_y, &via.footprint_y}})) return false;
        vias.push_back(via);
    }
    return true;
}

// Each net gathers its own metal from three arguments in turn: the explicit pairs, then the
// joinable conductors of the start and of the end. The nets must be complete before
// parse_electrical_obstacles runs, because it reads that metal.
bool parse_electrical_nets(PyObject* object, const std::vector<tessel::ElectricalRule>& rules,
                           const tessel::Technology& technology, std::vector<tessel::ElectricalNet>& nets) {
    PyRef items(PySequence_Fast(object, "'nets' must be a sequence."));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.borrow());
    nets.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);  // borrowed
        if (!require_tuple(item, "Each net must be a tuple (start, start layer, end, end layer, own metal, "
                                 "start joinable, end joinable, via cost)."))
            return false;
        PyObject* start = nullptr;
        PyObject* end = nullptr;
        PyObject* own_metal = nullptr;
        PyObject* start_joinable = nullptr;
        PyObject* end_joinable = nullptr;
        int start_rule = 0;
        int end_rule = 0;
        double via_cost = 0;
        if (!PyArg_ParseTuple(item, "OiOiOOOd", &start, &start_rule, &end, &end_rule, &own_metal, &start_joinable,
                              &end_joinable, &via_cost))
            return false;
        tessel::ElectricalNet net;
        net.start_rule = start_rule;
        net.end_rule = end_rule;
        if (!parse_point(start, net.start) || !parse_point(end, net.end)) return false;
        if (!parse_own_metal(own_metal, rules.size(), net)) return false;
        if (!parse_joinable(start_joinable, rules, start_rule, technology, net, net.start_joinable) ||
            !parse_joinable(end_joinable, rules, end_rule, technology, net, net.end_joinable))
            return false;
        // The cost is converted like a length, and the sign test below looks at the converted
        // integer, the value that the net carries.
        if (!to_integer_length(via_cost, net.via_cost)) return false;
        // The search adds the via cost to a route's cost; a negative one would let it gain by
        // stacking vias.
        if (net.via_cost < 0) {
            PyErr_SetString(PyExc_ValueError, "A net's via cost may not be negative.");
            return false;
        }
        nets.push_back(std::move(net));
    }
    return true;
}

// Fills one list of polygons per rule, in rule order, with the metal of all nets removed. `errors`
// and `issued` belong to the caller and carry on across calls, so that a warning already issued is
// not issued again.
bool parse_electrical_obstacles(PyObject* object, const std::vector<tessel::ElectricalRule>& rules,
                                const std::vector<tessel::ElectricalNet>& nets,
                                std::vector<std::vector<tessel::Polygon>>& obstacles, tessel::ErrorHandler& errors,
                                std::size_t& issued) {
    PyRef items(PySequence_Fast(object, "'obstacles' must be a sequence."));
    if (!items) return false;
    // Entries are matched to rules by position alone, so three rules need exactly three entries.
    if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.borrow())) != rules.size()) {
        PyErr_SetString(PyExc_ValueError, "'obstacles' must hold one entry per routing rule.");
        return false;
    }
    const tessel::GridSettings settings = tessel::grid_settings();
    obstacles.assign(rules.size(), {});
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
        PyObject* entry = PySequence_Fast_GET_ITEM(items.borrow(), static_cast<Py_ssize_t>(rule));  // borrowed
        std::vector<tessel::Polygon> collected;
        if (!collect_obstacle_polygons(entry, {rules[rule].layer}, collected, errors)) {
            // Collection can fail with a Python exception or with an error in the collector. The
            // collector is turned into an exception only when none is pending, so the first cause
            // is kept.
            if (!PyErr_Occurred()) propagate_errors(errors, issued);
            return false;
        }
        // A successful collection may still have left warnings, and Python can be set to raise
        // those as exceptions.
        if (propagate_errors(errors, issued)) return false;

        // Every net's own metal on this rule is cut out of the obstacles it touches, so that pads
        // lying inside obstacle metal stay reachable for all nets' meshes.
        std::vector<const tessel::Polygon*> metal;
        // Runs parallel to `metal`: box m belongs to polygon m. The pointers refer into `nets`,
        // which is not changed while they are in use.
        std::vector<tessel::Box2i> metal_boxes;
        for (const tessel::ElectricalNet& net : nets)
            for (const auto& [metal_rule, polygon] : net.own_metal)
                if (metal_rule == static_cast<int64_t>(rule)) {
                    metal.push_back(&polygon);
                    metal_boxes.push_back(polygon.bounds());
                }
        std::vector<tessel::Polygon>& kept = obstacles[rule];
        if (metal.empty()) {
            kept = std::move(collected);
            continue;
        }
        for (tessel::Polygon& polygon : collected) {
            const tessel::Box2i box = polygon.bounds();
            std::vector<tessel::Polygon> touching;
            // The boxes are a cheap filter ahead of the boolean operation. They can meet where the
            // shapes do not, which costs only a needless difference.
            for (std::size_t m = 0; m < metal.size(); ++m)
                if (boxes_meet(box, metal_boxes[m])) touching.push_back(*metal[m]);
            if (touching.empty()) {
                kept.push_back(std::move(polygon));
                continue;
            }
            // The difference can give any number of pieces. A bar from 0 to 30 crossed over its
            // full width by a pad from 10 to 20 leaves two, and an obstacle wholly covered by
            // metal leaves none and drops out.
            for (tessel::Polygon& piece :
                 tessel::boolean_polygons({polygon}, touching, tessel::boolean_difference, settings))
                kept.push_back(std::move(piece));
        }
    }
    return true;
}

}  // namespace veltrix
