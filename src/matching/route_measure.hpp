// Measuring a routed net in a group's objective, leg by leg and section by section, and resolving
// the group's targets and offsets into one target per net.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "layout/port.hpp"
#include "routing/route_builder.hpp"
#include "routing/section_factories.hpp"
#include "routing/straight_index.hpp"

namespace tessel {

class Component;
struct ErrorHandler;
struct OpticalRouterResult;

// The measuring state of one matching group, kept for the whole group. `measure` may call into
// Python, so a context is used by one thread holding the interpreter lock.
struct MeasureContext {
    // The component's objective value in um of (effective) length.
    std::function<double(const std::shared_ptr<Component>&)> measure;
    StraightIndex straight_index;  // objective per um of straight along x and along y
    // Turned copies of measured components, by the address of the component they turn; they live
    // as long as the context so that an address is never reused while it is a key.
    std::map<const Component*, std::shared_ptr<Component>> turned;
};

// One connection of a measured route: from port `from` of the measure to port `from` + 1.
struct RouteLeg {
    double value = 0.0;  // objective value of the connection
    std::size_t from = 0;
    // The path event whose entry the connection reaches; the number of events for the final leg.
    std::size_t event = 0;
};

// A route measured from its start port to its end port. The first and the last leg join the
// net's own ports to the path's ends (the access regions).
struct RouteMeasure {
    double total = 0.0;  // every leg plus every section
    int32_t bends = 0;   // 90-degree bend sections only
    std::vector<Port> ports;  // the chain of ports in walking order
    std::vector<RouteLeg> legs;
};

// One target per net from the current values `lengths`, the group's target values (none, one, or
// one per net) and offsets (none or one per net); empty with an error reported on bad counts.
std::vector<double> resolve_targets(const std::vector<double>& lengths, const std::vector<double>& targets,
                                    const std::vector<double>& offsets, ErrorHandler& errors);

// The component's measure, as seen turned by 90 degrees when `turned` and the two straight indices
// differ (or either is NaN); 0 for a null component or a context without a measure.
double measure_component(MeasureContext& context, const std::shared_ptr<Component>& component, bool turned);

// Objective value of the waveguide joining two facing ports; false with an error reported (or the
// factory's own) when they cannot be joined.
bool measure_connection(const Port& a, const Port& b, MeasureContext& context, const SBendFactory& s_bend,
                        double& value, ErrorHandler& errors);

// Walks the route from its start port to its end port; true when the walk reached the end port
// (`out` is complete only then). `grid` snaps the ports made at endpoint events.
bool measure_route(const OpticalRouterResult& route, const SectionPortNames& port_names, MeasureContext& context,
                   const SBendFactory& s_bend, int64_t grid, RouteMeasure& out, ErrorHandler& errors);

}  // namespace tessel
