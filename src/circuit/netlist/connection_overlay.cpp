// The declared connectivity drawn over a component's SVG group: curves between virtually connected
// ports, and dashed spanning trees joining the physical nets that a virtual net declares as one.
#include "circuit/netlist/connection_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "circuit/netlist/cached_extraction.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/svg_document.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// A point of the drawing in user units.
using Point = std::pair<double, double>;
using Edge = std::pair<Point, Point>;

Point user_point(int64_t x, int64_t y) { return {double(x) * user_length_per_unit, double(y) * user_length_per_unit}; }

double distance(const Point& a, const Point& b) {
    const double dx = a.first - b.first;
    const double dy = a.second - b.second;
    return std::sqrt(dx * dx + dy * dy);
}

void write_dot(std::ostream& out, const Point& p) {
    out << "<g transform=\"translate(" << svg_number(p.first) << ' ' << svg_number(p.second)
        << ")\"><use href=\"#connection-symbol\" /></g>";
}

// One end of a virtual connection as placed: integer centre and the unit input direction.
struct PlacedEnd {
    int64_t x = 0;
    int64_t y = 0;
    double ux = 0.0;
    double uy = 0.0;
};

// The end's port as its repetition element places it: a planar port of that name, else a 3D port;
// none without a reference or for an element past the copies.
std::optional<PlacedEnd> place_end(const ReferencePort& end) {
    if (!end.reference) return std::nullopt;
    // Only the end's element is placed: the lattice may be too large to place whole.
    if (const std::optional<Port> port = end.reference->element_port(end.port_name, end.repetition_index)) {
        const double angle = port->input_direction / 180.0 * std::numbers::pi;
        return PlacedEnd{port->center[0], port->center[1], std::cos(angle), std::sin(angle)};
    }
    const std::optional<Port3D> found = end.reference->element_port3d(end.port_name, end.repetition_index);
    if (!found) return std::nullopt;
    const Port3D& port = *found;
    return PlacedEnd{port.center[0], port.center[1], port.input_vector[0], port.input_vector[1]};
}

// A dot at each end and, for ends apart, a cubic curve leaving each port against its input
// direction, its control points a sixth of the distance out.
void draw_virtual_connection(std::ostream& out, const VirtualConnection& connection) {
    const std::optional<PlacedEnd> e0 = place_end(connection.end0);
    if (!e0) return;
    const std::optional<PlacedEnd> e1 = place_end(connection.end1);
    if (!e1) return;
    const Point p0 = user_point(e0->x, e0->y);
    write_dot(out, p0);
    if (e0->x == e1->x && e0->y == e1->y) return;
    const Point p1 = user_point(e1->x, e1->y);
    const double d = distance(p0, p1) / 6.0;
    out << "<g transform=\"translate(" << svg_number(p1.first) << ' ' << svg_number(p1.second)
        << ")\"><use href=\"#connection-symbol\" /></g><path class=\"virtual-connection\" d=\"M "
        << svg_number(p0.first) << ',' << svg_number(p0.second) << " C " << svg_number(p0.first - d * e0->ux) << ','
        << svg_number(p0.second - d * e0->uy) << ' ' << svg_number(p1.first - d * e1->ux) << ','
        << svg_number(p1.second - d * e1->uy) << ' ' << svg_number(p1.first) << ',' << svg_number(p1.second)
        << "\" />";
}

// The terminal a virtual-net member names, in the component's coordinates.
std::optional<Terminal> member_terminal(const Component& component, const VirtualNetMember& member,
                                        ErrorHandler& errors) {
    if (member.reference) {
        return virtual_net_member_terminal(*member.reference, member.port_name, member.terminal_name,
                                           member.repetition_index, errors);
    }
    if (member.port_name.empty()) {
        const auto found = component.terminals.find(member.terminal_name);
        if (found == component.terminals.end() || !found->second) return std::nullopt;
        return *found->second;
    }
    const auto port = component.ports.find(member.port_name);
    if (port == component.ports.end() || !port->second) return std::nullopt;
    const std::shared_ptr<Terminal> terminal = port->second->terminal(member.terminal_name, errors);
    if (!terminal) return std::nullopt;
    return *terminal;
}

TerminalNetKey member_key(const std::shared_ptr<Reference>& reference, uint64_t repetition,
                          const std::string& terminal, const std::string& port) {
    return {uint64_t(reinterpret_cast<uintptr_t>(reference.get())), repetition, terminal, port};
}

// Updates the best distance and edge of every group not yet joined from the points of the newly
// joined group; only a strictly shorter distance replaces, so the earliest pair wins ties.
void relax_group_distances(const std::vector<std::vector<Point>>& groups, const std::vector<bool>& joined,
                           std::vector<double>& best_distances, std::vector<Edge>& best_edges,
                           std::size_t joined_group) {
    for (const Point& a : groups[joined_group]) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (joined[g]) continue;
            for (const Point& b : groups[g]) {
                const double d = distance(a, b);
                if (d < best_distances[g]) {
                    best_distances[g] = d;
                    best_edges[g] = {a, b};
                }
            }
        }
    }
}

// The edges of a minimal spanning tree over the groups (Prim's method), in the order of joining.
std::vector<Edge> spanning_edges(const std::vector<std::vector<Point>>& groups) {
    std::size_t start = 0;
    for (std::size_t g = 1; g < groups.size(); ++g)
        if (groups[g].front() < groups[start].front()) start = g;
    std::vector<bool> joined(groups.size(), false);
    std::vector<double> best(groups.size(), std::numeric_limits<double>::infinity());
    std::vector<Edge> best_edges(groups.size());
    joined[start] = true;
    relax_group_distances(groups, joined, best, best_edges, start);
    std::vector<Edge> edges;
    edges.reserve(groups.size() - 1);
    for (std::size_t round = 1; round < groups.size(); ++round) {
        std::size_t next = groups.size();
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (!joined[g] && (next == groups.size() || best[g] < best[next])) next = g;
        joined[next] = true;
        edges.push_back(best_edges[next]);
        relax_group_distances(groups, joined, best, best_edges, next);
    }
    return edges;
}

// Dots on the net's terminals and, when they lie on more than one physical net, the dashed tree
// that joins those nets.
void draw_virtual_net(std::ostream& out, const Component& component, const std::vector<VirtualNetMember>& net,
                      const std::map<TerminalNetKey, uint64_t>& net_indices, ErrorHandler& errors) {
    std::vector<std::vector<Point>> groups;
    std::map<uint64_t, std::size_t> group_of_net;
    for (const VirtualNetMember& member : net) {
        const std::optional<Terminal> terminal = member_terminal(component, member, errors);
        if (!terminal || !terminal->structure) continue;
        const Box2i box = terminal->structure->bounds(errors);
        const Point p = user_point((box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2);
        write_dot(out, p);
        const auto found = net_indices.find(
            member_key(member.reference, member.repetition_index, member.terminal_name, member.port_name));
        if (found == net_indices.end()) {
            groups.push_back({p});
            continue;
        }
        const auto [slot, opened] = group_of_net.try_emplace(found->second, groups.size());
        if (opened) groups.emplace_back();
        groups[slot->second].push_back(p);
    }
    if (groups.size() < 2) return;
    for (auto& group : groups) std::sort(group.begin(), group.end());
    std::sort(groups.begin(), groups.end());
    out << "<path class=\"virtual-connection dashed\" d=\"";
    bool first = true;
    for (const auto& [a, b] : spanning_edges(groups)) {
        out << (first ? "M " : " M ") << svg_number(a.first) << ',' << svg_number(a.second) << " L "
            << svg_number(b.first) << ',' << svg_number(b.second);
        first = false;
    }
    out << "\" />";
}

}  // namespace

std::map<TerminalNetKey, uint64_t> terminal_net_indices(const Component& component) {
    std::map<TerminalNetKey, uint64_t> indices;
    if (component.virtual_nets.empty()) return indices;
    ErrorHandler errors;  // the drawing reports nothing of the extraction
    const auto nets = extract_connectivity(component, ConnectivityOptions{}, errors, nullptr);
    if (errors.has_error()) return indices;
    for (std::size_t i = 0; i < nets.size(); ++i)
        for (const VirtualNetMember& m : nets[i])
            indices[member_key(m.reference, m.repetition_index, m.terminal_name, m.port_name)] = i;
    return indices;
}

void draw_connection_overlay(std::ostream& out, const Component& component, ErrorHandler& errors) {
    for (const VirtualConnection& connection : component.virtual_connections) draw_virtual_connection(out, connection);
    if (component.virtual_nets.empty()) return;
    const std::map<TerminalNetKey, uint64_t> net_indices = terminal_net_indices(component);
    for (const auto& net : component.virtual_nets) draw_virtual_net(out, component, net, net_indices, errors);
}

}  // namespace tessel
