// Reading a built route component (two-port sections placed by references between its ports "P0"
// and "P1") as a chain of sections: its corner polyline, bends, bend radius and insert cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vector.hpp"
#include "layout/port.hpp"
#include "matching/insert_formulas.hpp"
#include "routing/straight_index.hpp"

namespace tessel {

class Component;
class Reference;

// One section of a route in chain order, its ports placed in the route's frame.
struct RouteSection {
    std::optional<Port> port_a;  // the end nearer "P0"
    std::optional<Port> port_b;  // the end nearer "P1"
    std::shared_ptr<Reference> reference;
};

// The straight section that receives a length insert. Lengths and coordinates in um; the numbers
// describe the section as a `StraightRun` describes a polyline segment.
struct InsertCell {
    bool found = false;
    std::size_t section = 0;  // index in the chain
    int32_t axis = 0;         // 0 along x, 1 along y
    double position = 0.0;    // across-axis coordinate, mean of both ends
    double start = 0.0;       // smaller along-axis coordinate
    double end = 0.0;         // larger along-axis coordinate
    double length = 0.0;      // end - start
    double start_offset = 0.0;  // across-axis coordinate of the end at `start`
    double end_offset = 0.0;    // across-axis coordinate of the end at `end`
    std::optional<Port> port_a;
    std::optional<Port> port_b;
    std::shared_ptr<Reference> reference;
};

// What a two-port section does between its placed ports, from its extents and its turn (the
// difference of the ports' input directions reduced into [0, 360)).
enum class SectionShape : uint8_t { straight = 0, turning = 1, offset = 2 };

struct SectionExtent {
    double dx = 0.0;  // |B.x - A.x|, um
    double dy = 0.0;  // |B.y - A.y|, um
    double turn = 0.0;  // degrees; not a number when a direction is not
    SectionShape shape = SectionShape::straight;
};

// Extents below 1e-6 um on either axis make a straight; a turn within 1e-6 of 180 an S-bend (offset);
// anything else, a turn that is not a number included, a turning section.
SectionExtent section_extent(const Port& a, const Port& b);

// The port `name` of the section as the reference's first lattice element places it. Named apart
// from the router's `section_port`, which reads a path event.
std::optional<Port> placed_section_port(const Reference& reference, const std::string& name);

// The route's sections ordered from "P0" to "P1". False when the route lacks either end, a
// reference is not a two-port section, or the sections do not join end to end from "P0" to "P1";
// `sections` is meaningful only on success.
bool chain_route_sections(const Component& route, std::vector<RouteSection>& sections);

// The corner points (um) of the route from "P0" to "P1": one per turning section, two in the middle
// of each S-bend. False, `polyline` untouched, when the route does not chain.
bool recover_route_polyline(const Component& route, std::vector<Vector2d>& polyline);

// Turning sections of the route, plus the bends inside nested parametric route sections; 0 when the
// route does not chain.
int32_t route_bend_count(const Component& route);

// `radius` when positive; otherwise the largest radius of the route's turning sections (um), or 10
// when there is none.
double route_bend_radius(const Component& route, double radius);

// The objective value of a bend of the group: the measure of the first turning section met in any
// route (radius the mean of its extents), else a quarter circle of `radius` weighed by the mean of
// `weights`. The indices are `weights`; `axis` is -1.
InsertGeometry measure_group_bend(const std::vector<std::shared_ptr<Component>>& routes,
                                  const std::function<double(const std::shared_ptr<Component>&)>& measure,
                                  const StraightIndex& weights, double radius);

// The longest axis-aligned straight section with room for an insert of `min_length` between two
// margins of `first_margin`, else with margins of 2; `found` false when there is none.
InsertCell find_insert_cell(const Component& route, double min_length, double first_margin);

}  // namespace tessel
