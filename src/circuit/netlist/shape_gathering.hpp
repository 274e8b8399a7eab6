// Conductor pieces, device-marker pieces and terminal probes of a component's whole reference tree,
// placed in the top component's coordinates.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "circuit/netlist/connectivity.hpp"
#include "layout/placement.hpp"

namespace tessel {

struct ErrorHandler;
class Structure;

// A structure converted once per extraction, in its own component's frame.
struct CachedStructurePolygon {
    Polygon polygon;
    bool on_grid = false;        // every vertex of every ring lies on `config.grid`
    bool positive_area = false;  // area greater than zero
};

// The placement of one level of the walk: a reference's transform with its lattice offset added to
// the origin.
using PlacementTransform = Placement;

// Which components an extraction stands for by their terminals alone: the options' component sets
// held by address, so that a walk holding plain references can look them up.
class BlackBoxRule {
public:
    explicit BlackBoxRule(const ConnectivityOptions& options);
    // A given black box; below the top, unless given as conductive, a component whose active
    // model maps its ports.
    bool applies(const Component& component, bool top) const;

private:
    std::unordered_set<const Component*> black_boxes_;
    std::unordered_set<const Component*> conductive_components_;
};

// The walk state of one extraction; created empty by the caller.
struct GatherState {
    // Components on the path from the top component to the one being visited.
    std::unordered_set<const Component*> path_components;
    // Keyed by structure identity. Only structures owned by the hierarchy, which outlives the walk,
    // are cached; temporary ones are converted every time.
    std::unordered_map<const Structure*, CachedStructurePolygon> polygon_cache;
    // Outermost (a reference of the top component) first.
    std::vector<PlacementTransform> transform_stack;
};

// Gathers `component` and everything below it, as placed by `state.transform_stack`: structures on
// conductive layers into `conductors`, on device layers into `markers`, and, for the top component
// (`top`) and its direct references (`direct_child`, with `reference_index` and `repetition`), the
// terminal shapes that can join nets into `probes`. Black boxes contribute only their terminals on
// conductive layers, as conductors. Stops at the first error in `errors`; a reference cycle is one.
// Walks with an explicit stack, so the depth of the hierarchy does not use the call stack.
void gather_component_shapes(const Component& component, const SortedLayerSet& conductive,
                             const SortedLayerSet& device, const ConnectivityOptions& options,
                             int64_t reference_index, bool direct_child, uint64_t repetition, bool top,
                             GatherState& state, std::vector<ConductorPolygon>& conductors,
                             std::vector<ConductorPolygon>& markers, std::vector<TerminalProbe>& probes,
                             ErrorHandler& errors);

// The probes that `gather_component_shapes` gathers for `component` as the top (with
// `reference_index` -1 and repetition 0), in the same order, without any geometry and without
// walking below the top's direct references.
void gather_net_probes(const Component& component, const SortedLayerSet& conductive,
                       const ConnectivityOptions& options, GatherState& state, std::vector<TerminalProbe>& probes,
                       ErrorHandler& errors);

// Appends the placed structure to `destination` unless its conversion fails or it has no positive
// area. The structure must belong to the hierarchy being walked (it is cached by identity).
void gather_conductor_polygon(const Layer& layer, const Structure& structure, GatherState& state,
                              std::vector<ConductorPolygon>& destination, ErrorHandler& errors);

// Appends the probe of a terminal shape standing for `member`; a shape without positive area is
// tested by its box centre. `use_cache` only for structures owned by the hierarchy.
void gather_terminal_probe(const Layer& layer, const Structure& structure, const NetMember& member,
                           GatherState& state, bool use_cache, std::vector<TerminalProbe>& probes,
                           ErrorHandler& errors);

// The structure's polygon in its own frame, from the cache or converted (and cached with
// `use_cache`); false when the conversion reported an error.
bool structure_polygon(const Structure& structure, GatherState& state, bool use_cache, CachedStructurePolygon& out,
                       ErrorHandler& errors);

// Places `polygon` by the stack, innermost entry first. An on-grid polygon under unit-scale quarter
// turns and on-grid translations only is placed by one composed exact transform, with the same
// result.
void apply_transform_stack(const std::vector<PlacementTransform>& stack, bool on_grid, Polygon& polygon,
                           ErrorHandler& errors);

}  // namespace tessel
