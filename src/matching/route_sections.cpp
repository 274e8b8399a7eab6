// Reading a built route component as a chain of placed two-port sections.
#include "matching/route_sections.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "core/parametric_data.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"

namespace tessel {
namespace {

// Puts a route's unordered references in walking order and reads geometry off that walk.
// `chain_route_sections` is the base: it places both ports of every reference, starts at "P0", and
// keeps taking an unused section that touches the current point until all are used and "P1" is
// met. The polyline, bend count, bend radius, group bend and insert cell each start from such a
// chain, with `section_extent` telling straights, turns and S-bends apart. Chains are built afresh
// on each call, so results follow the route's current references.
constexpr double tiny = 1e-6;       // um: extents and distances below this vanish

Vector2d user_center(const Port& port) {
    return Vector2d{{double(port.center[0]) * user_length_per_unit, double(port.center[1]) * user_length_per_unit}};
}

// Extents from the integer difference, so that sections of equal size compare equal whatever
// their position.
double user_extent(int64_t from, int64_t to) {
    // Converting before subtracting avoids integer overflow when the coordinates lie far apart.
    const double d = double(to) - double(from);
    return std::fabs(d) * user_length_per_unit;
}

// Ports are placed by rounding, so a joint is judged relative to the coordinate's size.
bool joins(const Vector2d& port, const Vector2d& point) {
    // The slack grows with `point`: about 0.01 um at a coordinate of 1000 um, but only 1e-6 um at
    // the origin.
    return std::fabs(port[0] - point[0]) <= std::fabs(point[0]) * 1e-5 + tiny &&
           std::fabs(port[1] - point[1]) <= std::fabs(point[1]) * 1e-5 + tiny;
}

double reduced_degrees(double degrees) {
    // `fmod` keeps the sign of its argument, so -90 stays -90 here and becomes 270 below. A value
    // that is not a number passes through unchanged.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

// A section read off a reference before chaining: its two ports in name order.
struct LooseSection {
    Port first;
    Port second;
    std::shared_ptr<Reference> reference;
};

// All or nothing: one unusable reference fails the whole route, and `out` may then be partly
// filled.
bool read_sections(const Component& route, std::vector<LooseSection>& out) {
    out.reserve(route.references.size());
    for (const std::shared_ptr<Reference>& reference : route.references) {
        if (!reference || !reference->component) return false;
        const Component& section = *reference->component;
        if (section.ports.size() != 2 || !section.ports3d.empty()) return false;
        auto name = section.ports.begin();
        std::optional<Port> first = placed_section_port(*reference, name->first);
        std::optional<Port> second = placed_section_port(*reference, (++name)->first);
        if (!first || !second) return false;
        out.push_back(LooseSection{std::move(*first), std::move(*second), reference});
    }
    return true;
}

// Decides whether the bend count descends into a section. A plain bend without references of its
// own stops the descent and counts only by its shape.
bool is_nested_route(const Component& component) {
    return !component.references.empty() && component.ports.size() == 2 && component.parametric_data &&
           !component.parametric_data->function_name().empty();
}

// Nested route sections share components; the memo keeps a shared one from being counted once per
// path to it, and the path set turns a reference cycle into no bends instead of endless descent.
struct BendCounter {
    std::unordered_map<const Component*, int32_t> counted;
    std::unordered_set<const Component*> path;

    int32_t count(const Component& route) {
        if (auto found = counted.find(&route); found != counted.end()) return found->second;
        // A failed insert means this route is already being counted further up the recursion. The
        // 0 is not memoised, so the outer call still stores the full count.
        if (!path.insert(&route).second) return 0;
        int64_t bends = 0;
        std::vector<RouteSection> sections;
        if (chain_route_sections(route, sections)) {
            for (const RouteSection& section : sections) {
                if (section_extent(*section.port_a, *section.port_b).shape == SectionShape::turning) ++bends;
                const Component& inner = *section.reference->component;
                // Added on top of the section's own shape: a nested route that turns overall and
                // holds three bends contributes four.
                if (is_nested_route(inner)) bends += count(inner);
            }
        }
        path.erase(&route);
        // Shared nested routes can multiply the sum quickly, so it is gathered in 64 bits and
        // capped to fit the result.
        const auto result = int32_t(std::clamp<int64_t>(bends, 0, INT32_MAX));
        counted.emplace(&route, result);
        return result;
    }
};

// Axis of a section run, or -1: along x when dy is at most a third of dx, along y likewise.
int32_t run_axis(double dx, double dy) {
    // With dx 30, a dy of 10 still runs along x, while a dy of 11 gives -1. The `tiny` tests
    // reject sections of no length.
    if (dx > tiny && dy <= dx / 3.0) return 0;
    if (dy > tiny && dx <= dy / 3.0) return 1;
    return -1;
}

}  // namespace

SectionExtent section_extent(const Port& a, const Port& b) {
    SectionExtent e;
    e.dx = user_extent(a.center[0], b.center[0]);
    e.dy = user_extent(a.center[1], b.center[1]);
    e.turn = reduced_degrees(a.input_direction - b.input_direction);
    // If either extent vanishes the shape stays straight, whatever the turn. Input directions 180
    // and 0 with extents 20 and 5 give a turn of 180, an offset; 180 and 270 give -90, reduced to
    // 270, a turning section.
    if (e.dx > tiny && e.dy > tiny)
        e.shape = std::fabs(e.turn - 180.0) <= tiny ? SectionShape::offset : SectionShape::turning;
    return e;
}

std::optional<Port> placed_section_port(const Reference& reference, const std::string& name) {
    return reference.element_port(name, 0);
}

// A greedy search without backtracking: if several unused sections touch the point, the earliest
// in reference order wins. A route without references chains only when "P0" and "P1" coincide.
bool chain_route_sections(const Component& route, std::vector<RouteSection>& sections) {
    const auto p0 = route.ports.find("P0");
    const auto p1 = route.ports.find("P1");
    if (p0 == route.ports.end() || p1 == route.ports.end() || !p0->second || !p1->second) return false;
    std::vector<LooseSection> loose;
    if (!read_sections(route, loose)) return false;
    sections.clear();
    sections.reserve(loose.size());
    std::vector<bool> taken(loose.size(), false);
    Vector2d point = user_center(*p0->second);
    for (std::size_t step = 0; step < loose.size(); ++step) {
        bool next = false;
        for (std::size_t i = 0; i < loose.size() && !next; ++i) {
            if (taken[i]) continue;
            LooseSection& s = loose[i];
            // The name order of the ports says nothing about walking direction, so either end may
            // match; the matching one becomes `port_a`.
            if (joins(user_center(s.first), point)) {
                sections.push_back(RouteSection{std::move(s.first), std::move(s.second), s.reference});
            } else if (joins(user_center(s.second), point)) {
                sections.push_back(RouteSection{std::move(s.second), std::move(s.first), s.reference});
            } else {
                continue;
            }
            // The ports were moved out of this entry, so it must not be examined again.
            taken[i] = true;
            next = true;
            // Continuing from the placed port judges each joint by itself, so rounding does not
            // add up along the chain.
            point = user_center(*sections.back().port_b);
        }
        // Sections are left over but none touches the point: a gap, or a stray section off the
        // path.
        if (!next) return false;
    }
    return joins(user_center(*p1->second), point);
}

bool recover_route_polyline(const Component& route, std::vector<Vector2d>& polyline) {
    std::vector<RouteSection> sections;
    if (!chain_route_sections(route, sections)) return false;
    std::vector<Vector2d> points;
    points.push_back(user_center(*route.ports.at("P0")));
    for (const RouteSection& section : sections) {
        const Vector2d a = user_center(*section.port_a), b = user_center(*section.port_b);
        // Axis-parallel directions give a cosine magnitude near 1 or 0, so 0.5 separates them
        // despite rounding.
        const bool along_x =
            std::fabs(std::cos(reduced_degrees(section.port_a->input_direction) * std::numbers::pi / 180.0)) > 0.5;
        switch (section_extent(*section.port_a, *section.port_b).shape) {
            case SectionShape::offset:
                // The jog sits halfway: from (0, 0) to (20, 5) along x, the corners are (10, 0)
                // and (10, 5).
                if (along_x) {
                    const double mx = (a[0] + b[0]) / 2.0;
                    points.push_back(Vector2d{{mx, a[1]}});
                    points.push_back(Vector2d{{mx, b[1]}});
                } else {
                    const double my = (a[1] + b[1]) / 2.0;
                    points.push_back(Vector2d{{a[0], my}});
                    points.push_back(Vector2d{{b[0], my}});
                }
                break;
            case SectionShape::turning:
                // The corner is where the line leaving `a` meets the perpendicular through `b`:
                // (0, 0) to (10, 10) along x gives (10, 0).
                points.push_back(along_x ? Vector2d{{b[0], a[1]}} : Vector2d{{a[0], b[1]}});
                break;
            case SectionShape::straight: break;
        }
    }
    points.push_back(user_center(*route.ports.at("P1")));
    polyline.clear();
    // Points that coincide with the last kept one are dropped, so no segment has zero length.
    for (const Vector2d& p : points)
        if (polyline.empty() || std::hypot(p[0] - polyline.back()[0], p[1] - polyline.back()[1]) > tiny)
            polyline.push_back(p);
    return true;
}

int32_t route_bend_count(const Component& route) {
    // The memo is keyed by raw addresses, so it lives for this call only.
    BendCounter counter;
    return counter.count(route);
}

double route_bend_radius(const Component& route, double radius) {
    if (radius > 0.0) return radius;
    std::vector<RouteSection> sections;
    double largest = 0.0;
    if (chain_route_sections(route, sections))
        for (const RouteSection& section : sections) {
            const SectionExtent e = section_extent(*section.port_a, *section.port_b);
            // The smaller extent is taken per section, so a 10 by 12 turn counts as 10.
            if (e.shape == SectionShape::turning) largest = std::max(largest, std::min(e.dx, e.dy));
        }
    return largest > 0.0 ? largest : 10.0;
}

InsertGeometry measure_group_bend(const std::vector<std::shared_ptr<Component>>& routes,
                                  const std::function<double(const std::shared_ptr<Component>&)>& measure,
                                  const StraightIndex& weights, double radius) {
    InsertGeometry bend;
    bend.index_x = weights.x;
    bend.index_y = weights.y;
    bend.axis = -1;
    for (const std::shared_ptr<Component>& route : routes) {
        if (!route) continue;
        std::vector<RouteSection> sections;
        // Routes that do not chain are passed over, so a later route can still supply the bend.
        if (!chain_route_sections(*route, sections)) continue;
        for (const RouteSection& section : sections) {
            const SectionExtent e = section_extent(*section.port_a, *section.port_b);
            if (e.shape != SectionShape::turning) continue;
            // Without a measure the length is 0; the quarter-circle estimate applies only when no
            // turning section exists.
            bend.bend_length = measure ? measure(section.reference->component) : 0.0;
            bend.radius = (e.dx + e.dy) / 2.0;
            return bend;
        }
    }
    // Mean weight times arc length: weights of 2 and 3 with radius 10 give 2.5 * 15.7, about 39.3.
    bend.bend_length = (weights.x + weights.y) / 2.0 * std::numbers::pi / 2.0 * radius;
    bend.radius = radius;
    return bend;
}

InsertCell find_insert_cell(const Component& route, double min_length, double first_margin) {
    std::vector<RouteSection> sections;
    if (!chain_route_sections(route, sections)) return InsertCell{};
    // The second margin is tried only if the first finds nothing. For `min_length` 20 and
    // `first_margin` 10, a section needs 40 um, then 24.
    for (const double margin : {first_margin, 2.0}) {
        InsertCell cell;
        double best = 0.0;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const RouteSection& section = sections[i];
            const Vector2d a = user_center(*section.port_a), b = user_center(*section.port_b);
            const SectionExtent e = section_extent(*section.port_a, *section.port_b);
            // The run test is used instead of the section shape, so a slightly slanted or offset
            // section also qualifies.
            const int32_t axis = run_axis(e.dx, e.dy);
            if (axis < 0) continue;
            const double along = axis == 0 ? e.dx : e.dy;
            // On equal lengths the section nearer "P0" stays.
            if (along < 2.0 * margin + min_length || (cell.found && best >= along)) continue;
            best = along;
            const std::size_t u = std::size_t(axis), v = 1 - u;
            // The walk may go towards smaller coordinates, so the offsets follow `start` and
            // `end`, not the ports. From a (50, 1) to b (20, 0), `start` is 20 with offset 0 and
            // `end` is 50 with offset 1.
            const bool a_first = a[u] <= b[u];
            cell.found = true;
            cell.section = i;
            cell.axis = axis;
            cell.position = (a[v] + b[v]) / 2.0;
            cell.start = std::min(a[u], b[u]);
            cell.end = std::max(a[u], b[u]);
            cell.length = cell.end - cell.start;
            cell.start_offset = a_first ? a[v] : b[v];
            cell.end_offset = a_first ? b[v] : a[v];
            // The ports keep chain order, even where `port_b` lies at `start`.
            cell.port_a = section.port_a;
            cell.port_b = section.port_b;
            cell.reference = section.reference;
        }
        if (cell.found) return cell;
    }
    return InsertCell{};
}

}  // namespace tessel
