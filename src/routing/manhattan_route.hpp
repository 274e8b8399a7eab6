// Manhattan waveguide routes between the two ports of a route component, built from sections that
// a caller-supplied source makes, staged apart from the component until the whole route succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vector.hpp"
#include "layout/port.hpp"

namespace tessel {

class Component;
class Reference;
struct ErrorHandler;

// The text of the error for a port whose direction is not a multiple of 90 degrees.
inline constexpr const char* non_manhattan_direction_message =
    "Internal routing received non-manhattan port direction.";

// Makes the section components of a route. Each section has two ports carrying the route's two port
// names and is traversed from the first name to the second. A null result means the source failed
// and recorded why on its own side (the binding leaves a Python exception pending); the route then
// stops and reports nothing further. Lengths and offsets in grid units, angles in degrees.
class RouteSectionSource {
public:
    virtual ~RouteSectionSource() = default;
    virtual std::shared_ptr<Component> straight(int64_t length) = 0;
    virtual std::shared_ptr<Component> bend(double angle) = 0;
    virtual std::shared_ptr<Component> s_bend(int64_t length, int64_t offset) = 0;
};

// What a route adds to its component, kept aside so that a failed route leaves the component as it
// was: the placed section references in order and the `extended` flags set on the component's two
// ports, by name, as the route found them.
struct RouteStage {
    std::vector<std::shared_ptr<Reference>> references;
    std::string names[2];
    std::optional<bool> extended[2];
};

// Everything one route shares between its legs. `route` is read only (its ports by name).
struct ManhattanLegContext {
    const Component* route = nullptr;
    std::string name0, name1;
    std::shared_ptr<Component> left_turn, right_turn;  // +90 and -90 degree sections
    int64_t radius = 0;                                 // planned bend radius, grid units, >= 0
    int64_t grid = 1;                                   // grid step, grid units, >= 1
    RouteSectionSource* source = nullptr;
    RouteStage* stage = nullptr;
};

// Deepest nesting of one leg's case analysis. Every sound leg closes within a handful of levels;
// ends that share a centre (or sections that do not have the planned size) can bring the analysis
// back to the same case forever, and the bound turns that into an error.
inline constexpr int manhattan_leg_depth_limit = 32;

// A new reference to `section` connected by its port of the first name (index 0) or of the second
// (index 1) to `port`, which then becomes the section's other port. The reference is staged even
// when the connection fails. False with the error in `errors`.
bool place_route_section(ManhattanLegContext& context, const std::shared_ptr<Component>& section, int index,
                         Port& port, ErrorHandler& errors);

// Joins `start` (direction = heading of travel - 180) and `end` (direction = heading on arrival),
// both multiples of 90 degrees, with turns, straights and S-bends; both are updated in place and,
// on success, copied into `d1` and `d2`. `flag` lets the leg set the `extended` flags of the
// route's ports. False when a section could not be made (nothing in `errors`: the source holds the
// failure) or with the error in `errors`.
bool build_manhattan_leg(ManhattanLegContext& context, Port& start, Port& end, bool flag, Port& d1, Port& d2,
                         ErrorHandler& errors, int depth = 0);

// A waypoint: centre in grid units and a direction in degrees; a negative direction is chosen from
// the route around it.
struct RouteWaypoint {
    Vector2i center{};
    double direction = -1.0;
};

// The direction a route takes through `waypoint` when it arrives from `start` (heading
// start.input_direction + 180) and goes on to `next`. Empty with the non-Manhattan error in
// `errors`.
std::optional<double> automatic_waypoint_direction(const Port& start, const Vector2i& waypoint, const Vector2i& next,
                                                   int64_t radius, int64_t grid, ErrorHandler& errors);

// Hears of a leg that did not close, with the text of the warning, as soon as the leg is built and
// before the next one starts, so that a later failure does not lose it. False stops the route: the
// caller holds its own reason (a warning made an error, say), as a failed source does.
using DisconnectionReport = std::function<bool(const std::string& text)>;

// Builds the whole route between the two ports of `route` (which must hold exactly two) through the
// waypoints into `stage`, telling `disconnected` of every leg that did not close. False when a
// section could not be made or `disconnected` refused (the caller's side holds the failure), or
// with the error in `errors`.
bool build_manhattan_route(const Component& route, int64_t radius, const std::vector<RouteWaypoint>& waypoints,
                           int64_t grid, RouteSectionSource& source, RouteStage& stage,
                           const DisconnectionReport& disconnected, ErrorHandler& errors);

// Moves a finished stage into the component: references appended, the flags set on the ports of
// those names that the component still holds (a factory may have changed its ports meanwhile).
void commit_route_stage(Component& route, RouteStage&& stage);

}  // namespace tessel
