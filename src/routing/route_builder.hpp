// Route building: routing results turned into route components of placed sections, the ports by
// which a route passes its sections, shared crossings, route footprints and collision tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "routing/routing_grid.hpp"
#include "routing/section_factories.hpp"

namespace tessel {

struct ErrorHandler;
class Component;
class Model;
class PortSpec;
class Reference;
struct OpticalRouterResult;
struct PathEvent;

// The ten section port names of the router: right-angle bend in, out; 45-degree bend axis-aligned
// side, diagonal side; S bend in, out; crossing left, right, bottom, top.
using SectionPortNames = std::array<std::string, 10>;

// The footprint of the candidate route at one position of a result vector.
struct RouteFootprint {
    std::size_t index = 0;
    std::vector<Polygon> polygons;
};

// What building adds to the target, held back until the whole build has succeeded: ports in the
// order they are to be added (under default names) and references to append.
struct RouteAdditions {
    std::vector<std::shared_ptr<Port>> ports;
    std::vector<std::shared_ptr<Reference>> references;

    // Adds everything to `target` in order and empties the record.
    void commit(Component& target);
};

// What building needs besides the results. A factory returns a component with exactly two ports,
// the one whose name sorts first joined where the section starts; a null component means the
// factory failed and has reported why itself. Used by one thread at a time; the factories may call
// into the interpreter.
struct RouteBuilder {
    std::shared_ptr<Model> inner_model;  // when set, every route component's active optical model
    StraightFactory straight_factory;
    SBendFactory s_bend_factory;
    std::vector<Polygon> obstacles;      // database units
    std::vector<Layer> collision_layers;  // empty: every layer
    int64_t collision_offset = 0;        // database units, not negative
    bool straighten_ends = false;
    // Grid and tolerance of the polygon operations, taken by value so that no test reads the
    // global configuration while it runs.
    GridSettings geometry_settings{};

    // --- route building (route_building.cpp) ---------------------------------------------------
    // Builds one successful result into route components referenced by `target`, with the net's
    // two end ports added to `target`. The target receives nothing unless the whole route was
    // built; false with the error in `errors`.
    bool build_route(Component& target, const OpticalRouterResult& result, const SectionPortNames& port_names,
                     ErrorHandler& errors) const;
    // build_route with the target's additions appended to `additions` instead; on failure
    // `additions` is as it was.
    bool stage_route(const Component& target, const OpticalRouterResult& result, const SectionPortNames& port_names,
                     RouteAdditions& additions, ErrorHandler& errors) const;
    // Joins `from` (where the path stands, facing back) to `to` (where it must arrive) inside
    // `route` by nothing, one straight or one S bend. Nothing is placed on failure.
    bool connect_ports(Component& route, const Port& from, const Port& to, ErrorHandler& errors) const;

    // --- end straightening (route_straightening.cpp) -------------------------------------------
    // Removes sideways misalignments between the net's end ports and the path ends: drops S bends
    // next to an endpoint, slides path ends with their next section, shifts paths without
    // sections. Each change is tried on a copy and adopted only when the changed paths still run
    // straight and `routes_collide` reports no new collision. Stops at an error in `errors`.
    void straighten_route_ends(std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                               ErrorHandler& errors) const;
    // Brings the footprint table up to date at the `changed` positions, taking the first record of
    // a position from `records` (moved out) and building the others.
    void refresh_footprints(const std::vector<std::size_t>& changed, std::vector<RouteFootprint>& records,
                            const std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                            std::vector<std::vector<Polygon>>& footprints, ErrorHandler& errors) const;

    // --- footprints and collision tests (route_footprints.cpp) ---------------------------------
    // The collision polygons of the route as built into a scratch component; empty, with the
    // build's error in `errors`, when it cannot be built.
    std::vector<Polygon> route_footprint(const OpticalRouterResult& result, const SectionPortNames& port_names,
                                         ErrorHandler& errors) const;
    // Polygons on the collision layers to unlimited depth; empty when a listed layer fails.
    std::vector<Polygon> collision_polygons(const Component& component, ErrorHandler& errors) const;
    std::vector<Polygon> collision_polygons(const Reference& reference, ErrorHandler& errors) const;
    // Whether replacing the `changed` current routes by their candidates (and the removed
    // references by the added ones) brings a collision with obstacles, unchanged routes or
    // crossings. True also on an error (then in `errors`). `current_footprints` is indexed like
    // `current_results`; `footprints_out`, when given, receives the candidate footprints built.
    bool routes_collide(const std::vector<OpticalRouterResult>& current_results,
                        const std::vector<OpticalRouterResult>& candidate_results,
                        const std::vector<std::size_t>& changed,
                        const std::vector<std::shared_ptr<Reference>>& removed_references,
                        const std::vector<std::shared_ptr<Reference>>& added_references,
                        const SectionPortNames& port_names,
                        const std::vector<std::vector<Polygon>>& current_footprints, ErrorHandler& errors,
                        std::vector<RouteFootprint>* footprints_out) const;
    // Whether two of the selected routes, one of them changed, overlap once the earlier is grown by
    // `collision_offset`. True also on an error.
    bool route_pairs_collide(const std::vector<OpticalRouterResult>& results, const std::vector<std::size_t>& indices,
                             const std::vector<std::size_t>& changed, const SectionPortNames& port_names,
                             ErrorHandler& errors) const;
};

// The whole set of results built into `target`: crossings recorded by one route inserted into the
// route they cross, route ends straightened (when the builder and `allow_straightening` both say
// so), every crossing referenced once, then every successful route built. The target receives
// nothing unless every route was built; the results keep the inserted crossings and straightened
// ends either way.
void make_route_sections(const RouteBuilder& builder, Component& target, std::vector<OpticalRouterResult>& results,
                         const SectionPortNames& port_names, ErrorHandler& errors, bool allow_straightening);
// make_route_sections with everything the target is to receive appended to `additions` instead, for
// callers that commit only once later checks have passed too. False, with the error in `errors`
// and `additions` as it was, when a step failed.
bool stage_route_sections(const RouteBuilder& builder, const Component& target,
                          std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                          RouteAdditions& additions, ErrorHandler& errors, bool allow_straightening);

// A copy of the results whose events hold copies of their references; a reference shared by
// several events is copied once and the copy shared alike.
std::vector<OpticalRouterResult> copy_route_results(const std::vector<OpticalRouterResult>& results);
// The sideways displacement of `amount` to the left of travel for a port facing `orientation`
// (0, 90, 180, 270); (0, 0) for any other orientation.
Vector2i lateral_vector(int32_t orientation, int64_t amount);

// "route_auto_<net key>", with "_<segment>" for segments above 0.
std::string route_component_name(uint64_t net_key, int32_t segment);

// Same centre, facing each other, and profiles that meet; otherwise reports "Ports at ... and ...
// are not connected.".
bool check_ports_connected(const Port& p, const Port& q, ErrorHandler& errors);

// --- section ports (route_crossings.cpp) --------------------------------------------------------
// The port at an endpoint event: on the event's grid point, facing `direction`, bend radius 0,
// extended, with the specification and the negated inverted flag of the net's end port `end`.
Port endpoint_event_port(const PathEvent& event, double direction, const Port& end);
// The named port of the event's section, first repetition element; none when it has none.
std::optional<Port> section_port(const PathEvent& event, const std::string& name);
// The port by which the path enters the event's section, arriving at `current` (facing back).
std::optional<Port> section_entry_port(const PathEvent& event, const OpticalRouterResult& result,
                                       const SectionPortNames& port_names, const Port& current);
// The port by which the path leaves the event's section; none for endpoints.
std::optional<Port> section_exit_port(const PathEvent& event, const SectionPortNames& port_names, const Port& current);
// The port at the path's first grid point, facing back along the path. `result` has a source port.
Port path_start_port(const PathEvent& first, const OpticalRouterResult& result);
// The offset between an end port of the net and the path at that end. Both ports present.
PortOffset endpoint_offset(const OpticalRouterResult& result, bool at_end);
// Whether every gap between the sections of the path is a plain forward straight.
bool path_runs_straight(const OpticalRouterResult& result, const SectionPortNames& port_names);
// Inserts every crossing recorded by one route into the route it crosses, so that both are cut at
// the same shared crossing reference. Stops at the first failure.
bool insert_route_crossings(std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                            ErrorHandler& errors);

// --- collision geometry (route_footprints.cpp, route_collisions.cpp) ----------------------------
// Polygons on `layers` (every layer when empty) to unlimited depth, the reference's placed once
// per repetition element; empty when a listed layer leaves `errors` at the error level.
std::vector<Polygon> collision_polygons(const Component& component, const std::vector<Layer>& layers,
                                        ErrorHandler& errors);
std::vector<Polygon> collision_polygons(const Reference& reference, const std::vector<Layer>& layers,
                                        ErrorHandler& errors);
// Whether `new_polygons` grown by `distance` overlaps `obstacles` with positive area anywhere that
// `old_polygons` grown alike does not already.
bool introduces_collision(const std::vector<Polygon>& old_polygons, const std::vector<Polygon>& new_polygons,
                          const std::vector<Polygon>& obstacles, int64_t distance, GridSettings settings);

}  // namespace tessel
