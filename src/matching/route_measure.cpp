// Route measurement in a group's objective: target resolution, turned copies of measured
// components, facing connections and the walk along a routed net.
#include "matching/route_measure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "routing/router_result.hpp"
#include "routing/routing_grid.hpp"

namespace tessel {

namespace {

// Straight waveguide between two points: a run that is no longer along y than along x counts at
// the x index, so diagonal runs take the x index too.
double straight_index_for(const StraightIndex& index, double dx, double dy) { return dy <= dx ? index.x : index.y; }

// Absolute coordinate differences in doubles: centres far apart must not overflow int64.
double distance_along(int64_t a, int64_t b) { return std::fabs(double(b) - double(a)); }

}  // namespace

std::vector<double> resolve_targets(const std::vector<double>& lengths, const std::vector<double>& targets,
                                    const std::vector<double>& offsets, ErrorHandler& errors) {
    const std::size_t n = lengths.size();
    if (!offsets.empty() && offsets.size() != n) {
        errors.error("Matching offsets must have one value per net.");
        return {};
    }
    auto offset = [&](std::size_t i) { return offsets.empty() ? 0.0 : offsets[i]; };
    std::vector<double> result(n);
    if (targets.empty()) {
        // Everyone is matched to the longest route, upstream credit included.
        double longest = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, lengths[i] + offset(i));
        for (std::size_t i = 0; i < n; ++i) result[i] = longest - offset(i);
        return result;
    }
    if (targets.size() == 1) {
        for (std::size_t i = 0; i < n; ++i) result[i] = targets[0] - offset(i);
        return result;
    }
    if (targets.size() != n) {
        errors.error("Matching targets must be a single value or one value per net.");
        return {};
    }
    for (std::size_t i = 0; i < n; ++i) result[i] = targets[i] - offset(i);
    return result;
}

double measure_component(MeasureContext& context, const std::shared_ptr<Component>& component, bool turned) {
    if (!component || !context.measure) return 0.0;
    // Equal indices make the orientation irrelevant; a NaN index never compares equal.
    if (!turned || context.straight_index.x == context.straight_index.y) return context.measure(component);
    std::shared_ptr<Component>& copy = context.turned[component.get()];
    if (!copy) {
        copy = std::make_shared<Component>(component->name + "_TURNED", component->technology);
        auto reference = std::make_shared<Reference>(component);
        reference->rotation = 90.0;
        copy->references.push_back(std::move(reference));
    }
    // The measure may call back into anything; hold the copy rather than a map slot.
    const std::shared_ptr<Component> measured = copy;
    return context.measure(measured);
}

bool measure_connection(const Port& a, const Port& b, MeasureContext& context, const SBendFactory& s_bend,
                        double& value, ErrorHandler& errors) {
    const PortOffset connection = port_offset(a, b);
    if (!connection.valid || connection.along < 0) {
        errors.error("Cannot measure a route: unconnectable path events.");
        return false;
    }
    const double dx = distance_along(a.center[0], b.center[0]);
    const double dy = distance_along(a.center[1], b.center[1]);
    if (connection.across == 0) {
        value = double(connection.along) / units_per_user_length * straight_index_for(context.straight_index, dx, dy);
        return true;
    }
    if (!s_bend) {
        errors.error("Cannot measure a route: offset connection without an s-bend.");
        return false;
    }
    const std::shared_ptr<Component> section = s_bend(connection.along, connection.across, a.spec, errors);
    // A factory that failed has reported why.
    if (!section || errors.has_error()) return false;
    value = measure_component(context, section, dx < dy);
    return true;
}

bool measure_route(const OpticalRouterResult& route, const SectionPortNames& port_names, MeasureContext& context,
                   const SBendFactory& s_bend, int64_t grid, RouteMeasure& out, ErrorHandler& errors) {
    out = RouteMeasure{};
    const std::vector<PathEvent>& events = route.events;
    if (events.size() < 2 || events.front().kind != PathEventKind::endpoint ||
        events.back().kind != PathEventKind::endpoint) {
        errors.error("Cannot measure a route without both endpoint events.");
        return false;
    }
    if (!route.source_port || !route.target_port) {
        errors.error("Cannot measure a route with missing endpoint ports.");
        return false;
    }
    Port previous = *route.source_port;
    out.ports.push_back(previous);
    double value = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PathEvent& event = events[i];
        if (event.kind == PathEventKind::endpoint) {
            if (!event.reference) {
                errors.error("Cannot measure a route without both endpoint events.");
                return false;
            }
            // The path's end on the grid, facing the net's port it is joined to. It is a copy of the
            // start port so that an S bend of the access region gets the net's own cross-section.
            Port end = *route.source_port;
            end.input_direction = event.reference->rotation;
            end.center = snapped_port_center(event.reference->origin, end.input_direction, grid);
            end.bend_radius = 0;
            if (!measure_connection(previous, end, context, s_bend, value, errors)) return false;
            out.legs.push_back({value, out.ports.size() - 1, i});
            out.total += value;
            out.ports.push_back(end);
            end.input_direction += 180.0;
            if (i == 0) {
                previous = std::move(end);
                continue;
            }
            if (!measure_connection(end, *route.target_port, context, s_bend, value, errors)) return false;
            out.legs.push_back({value, out.ports.size() - 1, events.size()});
            out.total += value;
            out.ports.push_back(*route.target_port);
            return true;
        }
        std::optional<Port> entry = section_entry_port(event, route, port_names, previous);
        std::optional<Port> exit = section_exit_port(event, port_names, previous);
        if (!entry || !exit) {
            errors.error("Cannot measure a route: unresolved path event ports.");
            return false;
        }
        if (!measure_connection(previous, *entry, context, s_bend, value, errors)) return false;
        out.legs.push_back({value, out.ports.size() - 1, i});
        out.total += value;
        out.ports.push_back(*entry);

        const double dx = distance_along(entry->center[0], exit->center[0]);
        const double dy = distance_along(entry->center[1], exit->center[1]);
        if (event.kind == PathEventKind::crossing) {
            // A crossing is measured as the straight it lets the route run through.
            out.total += std::sqrt(dx * dx + dy * dy) / units_per_user_length *
                         straight_index_for(context.straight_index, dx, dy);
        } else {
            out.total += measure_component(context, event.reference->component, dx < dy);
        }
        if (event.kind == PathEventKind::bend90) ++out.bends;
        previous = *exit;
        out.ports.push_back(std::move(*exit));
    }
    errors.error("Cannot measure a route: the walk did not reach the goal.");
    return false;
}

}  // namespace tessel
