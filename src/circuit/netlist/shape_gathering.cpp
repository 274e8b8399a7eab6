// The hierarchical gathering of an extraction: a walk over the reference tree with an explicit stack
// of visits, placing each relevant structure once per path through the lattice elements.
#include "circuit/netlist/shape_gathering.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/model.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

constexpr const char* cycle_message = "Cyclic component hierarchy encountered during connectivity extraction.";

bool ring_on_grid(const Ring& ring, int64_t grid) {
    for (const Vector2i& v : ring)
        if (v[0] % grid != 0 || v[1] % grid != 0) return false;
    return true;
}

bool polygon_on_grid(const Polygon& polygon) {
    const int64_t grid = global_config.grid;
    if (!ring_on_grid(polygon.vertices, grid)) return false;
    for (const Ring& hole : polygon.holes)
        if (!ring_on_grid(hole, grid)) return false;
    return true;
}

// The quarter turn of (x, y) by k steps counter-clockwise, k in 0..3.
void turn(int128 x, int128 y, int k, int128& rx, int128& ry) {
    switch (k) {
        case 0: rx = x; ry = y; break;
        case 1: rx = -y; ry = x; break;
        case 2: rx = -x; ry = -y; break;
        default: rx = y; ry = -x; break;
    }
}

bool fits_int64(int128 value) { return value >= INT64_MIN && value <= INT64_MAX; }

// The stack composed into one exact placement, when every entry is a unit-scale quarter turn with an
// on-grid translation and the composed translation fits the coordinate range.
bool compose_quarter_turns(const std::vector<PlacementTransform>& stack, PlacementTransform& composed) {
    const int64_t grid = global_config.grid;
    int128 x = 0;
    int128 y = 0;
    int turns = 0;  // kept in 0..3: only the quarter-turn count modulo 4 matters
    bool reflected = false;
    for (const PlacementTransform& entry : stack) {
        const auto k = exact_quarter_turns(entry.rotation, entry.scaling);
        if (!k || entry.translation[0] % grid != 0 || entry.translation[1] % grid != 0) return false;
        const int128 tx = entry.translation[0];
        const int128 ty = reflected ? -int128(entry.translation[1]) : int128(entry.translation[1]);
        int128 dx = 0;
        int128 dy = 0;
        turn(tx, ty, turns, dx, dy);
        // A stack held in memory cannot sum to anything near the 128-bit range; the coordinate
        // range is checked once at the end.
        x += dx;
        y += dy;
        const int g = int(((*k % 4) + 4) % 4);
        turns = reflected ? (turns - g + 4) % 4 : (turns + g) % 4;
        reflected = reflected != entry.x_reflection;
    }
    if (!fits_int64(x) || !fits_int64(y)) return false;
    composed = PlacementTransform{Vector2i{{int64_t(x), int64_t(y)}}, turns * 90.0, 1.0, reflected};
    return true;
}

// One visit of the walk: a component on the current path and the next lattice element of its
// references to enter.
struct Visit {
    const Component* component = nullptr;
    int64_t reference_index = -1;
    bool direct_child = false;
    uint64_t repetition = 0;
    bool top = false;
    bool black_box = false;
    bool placed = false;  // whether the visit pushed a transform-stack entry
    std::size_t next_reference = 0;
    uint64_t next_element = 0;
    uint64_t elements = 1;  // elements placed along the path down to this component
};

class ShapeWalk {
public:
    ShapeWalk(const SortedLayerSet& conductive, const SortedLayerSet& device, const ConnectivityOptions& options,
              GatherState& state, std::vector<ConductorPolygon>& conductors, std::vector<ConductorPolygon>& markers,
              std::vector<TerminalProbe>& probes, ErrorHandler& errors)
        : conductive_(conductive), device_(device), black_boxes_(options), state_(state), conductors_(conductors),
          markers_(markers), probes_(probes), errors_(errors) {}

    // Gathers the probes alone: no geometry, and nothing below the top's direct references.
    void gather_probes_only() { probes_only_ = true; }

    void run(const Component& component, int64_t reference_index, bool direct_child, uint64_t repetition, bool top) {
        if (!enter(Visit{&component, reference_index, direct_child, repetition, top})) return unwind();
        while (!visits_.empty()) {
            if (enter_next_element()) continue;
            if (errors_.has_error()) return unwind();
            leave();
        }
    }

private:
    // Steps into the next lattice element of the innermost visit's references; false when it has
    // none left (or entering failed, with an error).
    bool enter_next_element() {
        Visit& visit = visits_.back();
        if (visit.black_box || (probes_only_ && !visit.top)) return false;
        const Component& component = *visit.component;
        while (visit.next_reference < component.references.size()) {
            const Reference* reference = component.references[visit.next_reference].get();
            if (!reference || !reference->component || visit.next_element >= reference->repetition.size()) {
                ++visit.next_reference;
                visit.next_element = 0;
                continue;
            }
            // Every element is walked, and nested lattices multiply: a path placing too many
            // elements is refused on the first element of its lattice.
            const uint64_t elements = nested_elements(visit.elements, reference->repetition.size());
            if (visit.next_element == 0 && !expansion_fits(elements, errors_)) return false;
            const uint64_t element = visit.next_element++;
            const Vector2i offset = reference->repetition.offset(element, errors_);
            if (errors_.has_error()) return false;
            PlacementTransform placement;
            if (!element_placement(*reference, offset, placement, errors_)) return false;
            const bool top = visit.top;
            const int64_t index = top ? int64_t(visit.next_reference) : 0;
            if (!off_path(*reference->component)) return false;
            // `visit` is not used past this point: entering may move the visits.
            state_.transform_stack.push_back(placement);
            Visit child{reference->component.get(), index, top, element, false};
            child.placed = true;
            child.elements = elements;
            return enter(child);
        }
        return false;
    }

    // False, after reporting the cycle, when the component is on the current path already.
    bool off_path(const Component& component) {
        if (!state_.path_components.contains(&component)) return true;
        if (!errors_.has_error()) errors_.error(cycle_message);
        return false;
    }

    // Puts the component on the path and gathers its own shapes and probes; false after an error
    // (the visit is on the stack then and leaves it when the walk unwinds).
    bool enter(Visit visit) {
        const Component& component = *visit.component;
        if (!off_path(component)) return false;
        state_.path_components.insert(&component);
        visit.black_box = black_boxes_.applies(component, visit.top);
        visits_.push_back(visit);
        return (probes_only_ || gather_geometry(component, visit.black_box)) && gather_probes(visits_.back());
    }

    void leave() {
        const Visit& visit = visits_.back();
        state_.path_components.erase(visit.component);
        if (visit.placed) state_.transform_stack.pop_back();
        visits_.pop_back();
    }

    // Takes every visit off the path after an error.
    void unwind() {
        while (!visits_.empty()) leave();
    }

    bool gather_geometry(const Component& component, bool black_box) {
        if (black_box) {
            // Only the terminals stand for the interior, as conductors.
            for (const auto& [name, terminal] : component.terminals) {
                if (!terminal || !terminal->structure || !conductive_.contains(terminal->routing_layer)) continue;
                gather_conductor_polygon(terminal->routing_layer, *terminal->structure, state_, conductors_, errors_);
                if (errors_.has_error()) return false;
            }
            return true;
        }
        for (const auto& [layer, list] : component.structures) {
            const bool conducts = conductive_.contains(layer);
            if (!conducts && !device_.contains(layer)) continue;
            for (const auto& structure : list) {
                if (!structure) continue;
                gather_conductor_polygon(layer, *structure, state_, conducts ? conductors_ : markers_, errors_);
                if (errors_.has_error()) return false;
            }
        }
        return true;
    }

    bool gather_probes(const Visit& visit) {
        if (!visit.top && !visit.direct_child) return true;
        const Component& component = *visit.component;
        NetMember member;
        member.reference_index = visit.top ? -1 : visit.reference_index;
        member.repetition = visit.top ? 0 : visit.repetition;
        for (const auto& [name, terminal] : component.terminals) {
            if (!terminal || !terminal->structure || !conductive_.contains(terminal->routing_layer)) continue;
            member.terminal = name;
            gather_terminal_probe(terminal->routing_layer, *terminal->structure, member, state_, true, probes_,
                                  errors_);
            if (errors_.has_error()) return false;
        }
        for (const auto& [port_name, port] : component.ports) {
            if (!port) continue;
            // The terminals of a port are made afresh; what making them reports is of no concern here.
            ErrorHandler ignored;
            const auto terminals = port->terminals(ignored);
            member.port = port_name;
            for (const auto& [name, terminal] : terminals) {
                if (!terminal || !terminal->structure || !conductive_.contains(terminal->routing_layer)) continue;
                member.terminal = name;
                gather_terminal_probe(terminal->routing_layer, *terminal->structure, member, state_, false, probes_,
                                      errors_);
                if (errors_.has_error()) return false;
            }
        }
        return true;
    }

    const SortedLayerSet& conductive_;
    const SortedLayerSet& device_;
    const BlackBoxRule black_boxes_;
    GatherState& state_;
    std::vector<ConductorPolygon>& conductors_;
    std::vector<ConductorPolygon>& markers_;
    std::vector<TerminalProbe>& probes_;
    ErrorHandler& errors_;
    std::vector<Visit> visits_;
    bool probes_only_ = false;
};

}  // namespace

BlackBoxRule::BlackBoxRule(const ConnectivityOptions& options) {
    for (const auto& component : options.black_boxes) black_boxes_.insert(component.get());
    for (const auto& component : options.conductive_components) conductive_components_.insert(component.get());
}

bool BlackBoxRule::applies(const Component& component, bool top) const {
    if (black_boxes_.contains(&component)) return true;
    if (top || conductive_components_.contains(&component)) return false;
    const auto model = component.active_model(true);
    return model && model->has_port_map();
}

void gather_component_shapes(const Component& component, const SortedLayerSet& conductive,
                             const SortedLayerSet& device, const ConnectivityOptions& options,
                             int64_t reference_index, bool direct_child, uint64_t repetition, bool top,
                             GatherState& state, std::vector<ConductorPolygon>& conductors,
                             std::vector<ConductorPolygon>& markers, std::vector<TerminalProbe>& probes,
                             ErrorHandler& errors) {
    ShapeWalk walk(conductive, device, options, state, conductors, markers, probes, errors);
    walk.run(component, reference_index, direct_child, repetition, top);
}

void gather_net_probes(const Component& component, const SortedLayerSet& conductive,
                       const ConnectivityOptions& options, GatherState& state, std::vector<TerminalProbe>& probes,
                       ErrorHandler& errors) {
    const SortedLayerSet no_layers;
    std::vector<ConductorPolygon> no_conductors;
    std::vector<ConductorPolygon> no_markers;
    ShapeWalk walk(conductive, no_layers, options, state, no_conductors, no_markers, probes, errors);
    walk.gather_probes_only();
    walk.run(component, -1, false, 0, true);
}

void gather_conductor_polygon(const Layer& layer, const Structure& structure, GatherState& state,
                              std::vector<ConductorPolygon>& destination, ErrorHandler& errors) {
    CachedStructurePolygon converted;
    if (!structure_polygon(structure, state, true, converted, errors) || !converted.positive_area) return;
    apply_transform_stack(state.transform_stack, converted.on_grid, converted.polygon, errors);
    ConductorPolygon piece;
    piece.layer = layer;
    piece.bounds = converted.polygon.bounds();
    piece.is_rectangle = polygon_is_rectangle(converted.polygon, piece.bounds);
    piece.polygon = std::move(converted.polygon);
    destination.push_back(std::move(piece));
}

void gather_terminal_probe(const Layer& layer, const Structure& structure, const NetMember& member,
                           GatherState& state, bool use_cache, std::vector<TerminalProbe>& probes,
                           ErrorHandler& errors) {
    CachedStructurePolygon converted;
    if (!structure_polygon(structure, state, use_cache, converted, errors)) return;
    apply_transform_stack(state.transform_stack, converted.on_grid, converted.polygon, errors);
    TerminalProbe probe;
    probe.layer = layer;
    probe.bounds = converted.polygon.bounds();
    probe.is_rectangle = converted.positive_area && polygon_is_rectangle(converted.polygon, probe.bounds);
    probe.zero_area = !converted.positive_area;
    probe.center = box_center(probe.bounds);
    probe.member = member;
    probe.shape = std::move(converted.polygon);
    probes.push_back(std::move(probe));
}

bool structure_polygon(const Structure& structure, GatherState& state, bool use_cache, CachedStructurePolygon& out,
                       ErrorHandler& errors) {
    if (use_cache) {
        if (const auto it = state.polygon_cache.find(&structure); it != state.polygon_cache.end()) {
            out = it->second;
            return true;
        }
    }
    out.polygon = structure.to_polygon(errors);
    if (errors.has_error()) return false;
    out.positive_area = out.polygon.area().sign() > 0;
    out.on_grid = polygon_on_grid(out.polygon);
    if (use_cache) state.polygon_cache.emplace(&structure, out);
    return true;
}

void apply_transform_stack(const std::vector<PlacementTransform>& stack, bool on_grid, Polygon& polygon,
                           ErrorHandler& errors) {
    if (stack.empty()) return;
    PlacementTransform composed;
    if (on_grid && compose_quarter_turns(stack, composed)) {
        polygon.transform(composed.translation, composed.rotation, composed.scaling, composed.x_reflection, errors);
        return;
    }
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
        polygon.transform(entry->translation, entry->rotation, entry->scaling, entry->x_reflection, errors);
        if (errors.has_error()) return;
    }
}

}  // namespace tessel
