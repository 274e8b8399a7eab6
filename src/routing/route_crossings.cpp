// The ports by which a path passes its sections, and crossings recorded by one route inserted into
// the route it crosses.
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector_text.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// Crossing slots for a path arriving at a port facing `d` (exact quarter turns only): entry, exit.
bool crossing_slots(const Port& current, int& entry, int& exit) {
    // A path travels against the input direction of the port it leaves. Direction 180 therefore
    // means heading toward +x, entering by slot 6 and leaving by slot 7; direction 0 swaps the
    // two. Diagonal and inexact directions have no slots, and `entry` and `exit` are then left
    // unchanged.
    const SnappedOrientation d = snap_orientation(current.input_direction);
    if (!d.exact) return false;
    switch (d.orientation) {
        case 180: entry = 6, exit = 7; return true;
        case 0: entry = 7, exit = 6; return true;
        case 90: entry = 9, exit = 8; return true;
        case 270: entry = 8, exit = 9; return true;
        default: return false;
    }
}

// Accepts the bounds in either order and excludes both, so equal bounds contain nothing.
bool strictly_between(int64_t v, int64_t a, int64_t b) { return (a < v && v < b) || (b < v && v < a); }

}  // namespace

// An endpoint event's reference has no component whose ports could be looked up, so the port is
// made from its origin, the given direction and the specification of `end`, with `inverted`
// flipped. The event's reference must not be null; callers check that first.
Port endpoint_event_port(const PathEvent& event, double direction, const Port& end) {
    return Port(event.reference->origin, direction, 0, end.spec, true, !end.inverted);
}

std::optional<Port> section_port(const PathEvent& event, const std::string& name) {
    if (!event.reference) return std::nullopt;
    return event.reference->element_port(name, 0);
}

// `current` is the port by which the path left the previous section, and its direction selects the
// port for 45-degree bends and crossings. No value means the section cannot be entered this way or
// lacks the port.
std::optional<Port> section_entry_port(const PathEvent& event, const OpticalRouterResult& result,
                                       const SectionPortNames& port_names, const Port& current) {
    switch (event.kind) {
        case PathEventKind::endpoint:
            if (!event.reference || !result.target_port) return std::nullopt;
            // The rotation is used unturned because this is the arriving end of the route. The
            // starting end goes through `path_start_port`, which adds the half turn.
            return endpoint_event_port(event, event.reference->rotation, *result.target_port);
        case PathEventKind::bend90:
            return section_port(event, port_names[0]);
        case PathEventKind::bend45:
            // A 45-degree bend has one axis-aligned end and one diagonal end. Arriving along an
            // axis uses name 2, arriving diagonally uses name 3, and `section_exit_port` makes the
            // opposite choice from the same test.
            return section_port(event, port_names[is_axis_aligned(snap_orientation(current.input_direction).orientation)
                                                      ? 2
                                                      : 3]);
        case PathEventKind::crossing: {
            int entry = 0, exit = 0;
            if (!crossing_slots(current, entry, exit)) return std::nullopt;
            return section_port(event, port_names[entry]);
        }
        case PathEventKind::s_bend:
            return section_port(event, port_names[4]);
        default:
            return std::nullopt;
    }
}

// Must get the same `current` as the matching `section_entry_port` call, otherwise entry and exit
// could resolve to the same end of the section. An endpoint has no exit and gives no value, so
// callers stop before asking for one at the last event.
std::optional<Port> section_exit_port(const PathEvent& event, const SectionPortNames& port_names, const Port& current) {
    switch (event.kind) {
        case PathEventKind::bend90:
            return section_port(event, port_names[1]);
        case PathEventKind::bend45:
            return section_port(event, port_names[is_axis_aligned(snap_orientation(current.input_direction).orientation)
                                                      ? 3
                                                      : 2]);
        case PathEventKind::crossing: {
            int entry = 0, exit = 0;
            if (!crossing_slots(current, entry, exit)) return std::nullopt;
            return section_port(event, port_names[exit]);
        }
        case PathEventKind::s_bend:
            return section_port(event, port_names[5]);
        default:
            return std::nullopt;
    }
}

Port path_start_port(const PathEvent& first, const OpticalRouterResult& result) {
    Port port = endpoint_event_port(first, first.reference->rotation, *result.source_port);
    // The start event's rotation is the direction of travel, while an input direction points the
    // other way. A route starting toward +x has rotation 0 and gets input direction 180, which
    // `crossing_slots` maps to entry 6.
    port.input_direction += 180.0;
    return port;
}

// Both cases measure in the direction of travel: from the source port to the route's first point,
// or from its last point to the target port. The events must not be empty, and the end event's
// reference and the port concerned must be set.
PortOffset endpoint_offset(const OpticalRouterResult& result, bool at_end) {
    if (!at_end) {
        const PathEvent& first = result.events.front();
        return port_offset(*result.source_port, endpoint_event_port(first, first.reference->rotation, *result.source_port));
    }
    const PathEvent& last = result.events.back();
    return port_offset(endpoint_event_port(last, last.reference->rotation + 180.0, *result.target_port),
                       *result.target_port);
}

bool path_runs_straight(const OpticalRouterResult& result, const SectionPortNames& port_names) {
    if (result.events.empty() || !result.events.front().reference || !result.source_port) return false;
    Port current = path_start_port(result.events.front(), result);
    // Event 0 is the start point, already represented by `current`, so the walk begins with the
    // first event after it.
    for (std::size_t i = 1; i < result.events.size(); ++i) {
        const PathEvent& event = result.events[i];
        std::optional<Port> entry = section_entry_port(event, result, port_names, current);
        if (!entry) return false;
        const PortOffset r = port_offset(current, *entry);
        // The gap from one section's exit to the next one's entry must lead forward without a
        // sideways shift. Zero length is fine, as the sections then touch; a negative `along`
        // would mean that the path doubles back.
        if (!r.valid || r.along < 0 || r.across != 0) return false;
        if (i + 1 < result.events.size()) {
            std::optional<Port> exit = section_exit_port(event, port_names, current);
            if (!exit) return false;
            current = *exit;
        }
    }
    return true;
}

// Works in two passes: the crossings are first collected under the net they cross, then inserted
// into that net's route, so inserted events are not collected again within the call. Run it once
// per set of results, since a second call would seek room for crossings already placed. On false,
// crossings inserted earlier remain in the routes.
bool insert_route_crossings(std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                            ErrorHandler& errors) {
    std::unordered_map<int64_t, std::vector<std::shared_ptr<Reference>>> crossed;
    for (const OpticalRouterResult& result : results) {
        if (!result.success || result.num_crossings == 0) continue;
        for (const PathEvent& event : result.events)
            if (event.kind == PathEventKind::crossing) crossed[event.crossed_net].push_back(event.reference);
    }
    for (OpticalRouterResult& route : results) {
        if (!route.success) continue;
        // Only successful routes are looked up, so a crossing recorded against a net without one
        // is passed over without an error.
        auto found = crossed.find(int64_t(route.net_key));
        if (found == crossed.end()) continue;
        for (const std::shared_ptr<Reference>& crossing : found->second) {
            // Wraps the reference in a temporary event only so that `section_port` can look up its
            // ports.
            PathEvent probe{crossing, PathEventKind::crossing, 0};
            std::optional<Port> left = section_port(probe, port_names[6]);
            std::optional<Port> bottom = section_port(probe, port_names[8]);
            if (!left || !bottom || route.events.empty() || !route.events.front().reference || !route.source_port) {
                errors.error("Invalid route crossing insertion path.");
                return false;
            }
            // Takes x from the port on the vertical arm and y from the one on the horizontal arm,
            // so the reference's origin need not be the centre. A left port at (90,50) and a
            // bottom port at (100,40) give (100,50).
            const int64_t cx = bottom->center[0];
            const int64_t cy = left->center[1];
            bool inserted = false;
            // The walk restarts for every crossing, so one inserted earlier already splits its
            // straight stretch when the next is placed.
            Port current = path_start_port(route.events.front(), route);
            for (std::size_t i = 1; i < route.events.size(); ++i) {
                std::optional<Port> entry = section_entry_port(route.events[i], route, port_names, current);
                if (!entry) {
                    errors.error("Invalid route crossing insertion path.");
                    return false;
                }
                const Vector2i& p = current.center;
                const Vector2i& e = entry->center;
                // The centre must lie strictly inside an axis-aligned gap between two sections.
                // From (0,50) to (200,50), a centre at (100,50) fits, while one at (200,50) does
                // not.
                if ((p[0] == e[0] && p[0] == cx && strictly_between(cy, p[1], e[1])) ||
                    (p[1] == e[1] && p[1] == cy && strictly_between(cx, p[0], e[0]))) {
                    // Inserting before event `i` puts the crossing between the two ports just
                    // tested. Both routes then share one `Reference` object, which lets
                    // `routes_collide` recognise it by pointer.
                    route.events.insert(route.events.begin() + std::ptrdiff_t(i),
                                        PathEvent{crossing, PathEventKind::crossing, int64_t(route.net_key)});
                    ++route.num_crossings;
                    inserted = true;
                    break;
                }
                // The last event is the target endpoint, which has no exit port. Leaving here
                // keeps that from being reported as an invalid path, and the missing insertion is
                // handled below.
                if (i + 1 == route.events.size()) break;
                std::optional<Port> exit = section_exit_port(route.events[i], port_names, current);
                if (!exit) {
                    errors.error("Invalid route crossing insertion path.");
                    return false;
                }
                current = *exit;
            }
            if (!inserted) {
                std::ostringstream text;
                text << "Could not find successful route crossing " << user_units(crossing->origin) << ".";
                errors.error(text.str());
                return false;
            }
        }
    }
    return true;
}

}  // namespace tessel
