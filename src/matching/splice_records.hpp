// The records of one geometric matching call on built route components: what the caller supplies,
// one entry per route taking part, the bookkeeping shared by the strategies, and the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/vector.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "matching/route_sections.hpp"
#include "routing/straight_index.hpp"

namespace tessel {

class Component;
class Reference;

// Filled once by the caller and read-only during matching (the routes it points to are edited in
// place). Lengths in um unless noted. The callables may call into Python: the context is used by
// one thread holding the interpreter lock.
struct SpliceContext {
    // The group; a route's index is its position here.
    std::vector<std::shared_ptr<Component>> routes;
    // One target per route, in the units of `measure`.
    std::vector<double> targets;
    // Requested bend radius per route; a missing value or one of 0 or less lets the route's own
    // bends decide.
    std::vector<double> radius;
    // Non-zero when the route can be regenerated through `reshape`; a missing value reads as 0.
    std::vector<uint8_t> parametric;
    std::vector<Box2d> obstacle_boxes;       // um: inserts must not touch them
    std::vector<Polygon> obstacle_polygons;  // database units, every layer: for the collision check
    // The route's objective value (length or the optical quantity being equalized).
    std::function<double(const std::shared_ptr<Component>&)> measure;
    // A section joining the two ports with the given bend radius; null on failure.
    std::function<std::shared_ptr<Component>(const Port&, const Port&, double)> make_section;
    // Regenerates a parametric route in place through the waypoints (um); true on success.
    std::function<bool(const std::shared_ptr<Component>&, const std::vector<Vector2d>&)> reshape;
    // Puts route `index` back as it was before `reshape`; callers ignore the result.
    std::function<bool(std::size_t)> restore;
    // Polled between steps; true stops the matching. Empty never stops.
    std::function<bool()> interrupted;
    double tolerance = 0.001;  // a route within this of its target is matched
    // Objective per um of straight along x and along y, turning a shortfall into straight length.
    StraightIndex straight_index;
    double spacing = 5.0;  // clearance of a detour from its neighbours, and the cell's extra room
    double min_gap = 0.0;  // spacing floor between group members; above 0 turns the check on
    // 0 free, 1 equal_added, 2 equal; any other value reads as free.
    uint8_t bends = 0;
    StraightIndex census_index;  // the indices sizing the inserts of the bend census
    int64_t grid = 100;  // layout grid in database units, read by the caller under its lock
};

// One route taking part in a strategy. A value type: the route, stub and references are shared;
// the polyline and cell are its own.
struct SpliceEntry {
    std::size_t route_index = 0;
    std::shared_ptr<Component> route;
    std::vector<Vector2d> polyline;  // um; kept current by the strategies
    double target = 0.0;   // after the bend-contract adjustment
    double deficit = 0.0;  // um of straight still to add
    double radius = 0.0;   // um
    bool parametric = false;
    InsertCell cell;
    // The section placed instead of the cell's reference, and that reference, while the change is
    // in force; both null otherwise.
    std::shared_ptr<Component> stub;
    std::shared_ptr<Reference> replaced_reference;
    bool rebuilt = false;  // regenerated through `reshape`; undone through `restore`
};

// A route within tolerance before any strategy ran; its straights are fixed neighbours.
struct SettledRoute {
    std::size_t route_index = 0;
    std::vector<Vector2d> polyline;
};

// Bookkeeping shared by the strategies of one call.
struct SpliceState {
    std::map<std::size_t, std::vector<Vector2d>> polylines;  // by route index, kept current
    std::vector<SettledRoute> settled;                       // in route order
    std::vector<Box2d> obstacle_boxes;  // the context's, plus the boxes of accepted census inserts
    std::vector<std::string> notes;
    std::vector<std::size_t> deferred;  // entry indices left for the U-shift step
    int matched = 0;                    // routes counted as matched
};

struct MatchOutcome {
    bool handled = false;
    std::string notes;            // joined with "; ", "ok" when there are none
    std::vector<double> targets;  // per route, as used
    std::vector<uint8_t> changed;  // per route: 1 when left modified
};

}  // namespace tessel
