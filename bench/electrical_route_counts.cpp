// Routes one electrical pad field with the multi-net router and prints what the run did, as one
// JSON object: tracks and crossings of the track graph, negotiated passes, searches, labels per
// search, routed nets and the seconds of each stage. The Python benchmark writes the field (the
// same one it gives `_electrical_route`) to this program's standard input, all lengths in grid
// units:
//
//   rules R, then R lines: layer datatype width spacing
//   vias V, then V lines: joined_mask metal_mask footprint_x footprint_y
//   per rule: obstacle count B, then B lines: x0 y0 x1 y1
//   nets N, then N lines: start_x start_y start_rule end_x end_y end_rule via_cost pad_half
//     (pad_half > 0: square pads of that half side at both ends, on their rules, as own metal)
//   bounds: x0 y0 x1 y1
//   depth iterations
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run.hpp"
#include "layout/polygon_sets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool fail(const char* what) {
    std::fprintf(stderr, "electrical_route_counts: %s\n", what);
    return false;
}

struct Field {
    std::vector<tessel::ElectricalRule> rules;
    std::vector<tessel::ElectricalVia> vias;
    std::vector<std::vector<tessel::Polygon>> obstacles;
    std::vector<tessel::ElectricalNet> nets;
    tessel::Box2i bounds{};
    uint32_t depth = 0;
    int64_t iterations = 1;
};

bool read_field(std::istream& in, Field& field, int64_t grid) {
    size_t count = 0;
    if (!(in >> count)) return fail("no rule count");
    field.rules.resize(count);
    for (tessel::ElectricalRule& rule : field.rules)
        if (!(in >> rule.layer.layer >> rule.layer.datatype >> rule.width >> rule.spacing)) return fail("bad rule");
    if (!(in >> count)) return fail("no via count");
    field.vias.resize(count);
    for (tessel::ElectricalVia& via : field.vias)
        if (!(in >> via.joined_layers >> via.metal_layers >> via.footprint_x >> via.footprint_y))
            return fail("bad via");
    field.obstacles.resize(field.rules.size());
    for (std::vector<tessel::Polygon>& obstacles : field.obstacles) {
        if (!(in >> count)) return fail("no obstacle count");
        for (size_t b = 0; b < count; ++b) {
            tessel::Box2i box{};
            if (!(in >> box.min[0] >> box.min[1] >> box.max[0] >> box.max[1])) return fail("bad obstacle");
            obstacles.push_back(tessel::box_polygon(box, grid));
        }
    }
    if (!(in >> count)) return fail("no net count");
    field.nets.resize(count);
    for (tessel::ElectricalNet& net : field.nets) {
        int64_t pad = 0;
        if (!(in >> net.start[0] >> net.start[1] >> net.start_rule >> net.end[0] >> net.end[1] >> net.end_rule >>
              net.via_cost >> pad))
            return fail("bad net");
        if (pad <= 0) continue;
        for (const auto& [point, rule] : {std::pair{net.start, net.start_rule}, std::pair{net.end, net.end_rule}})
            net.own_metal.emplace_back(
                rule, tessel::box_polygon(tessel::Box2i{{{point[0] - pad, point[1] - pad}}, {{point[0] + pad, point[1] + pad}}},
                                          grid));
    }
    if (!(in >> field.bounds.min[0] >> field.bounds.min[1] >> field.bounds.max[0] >> field.bounds.max[1]))
        return fail("bad bounds");
    if (!(in >> field.depth >> field.iterations)) return fail("bad depth or iterations");
    return true;
}

}  // namespace

int main() {
    const int64_t grid = 100;  // the default grid: 1e-3 um
    Field field;
    if (!read_field(std::cin, field, grid)) return 2;

    tessel::ErrorHandler errors;
    const Clock::time_point start = Clock::now();
    tessel::ElectricalMesh mesh(field.rules, field.bounds, field.depth, errors);
    for (size_t r = 0; r < field.rules.size() && !errors.has_error(); ++r)
        mesh.add_obstacles(field.rules[r].layer, field.obstacles[r], errors);
    for (const tessel::ElectricalNet& net : field.nets) {
        mesh.add_target(net.start[0], net.start[1], errors);
        mesh.add_target(net.end[0], net.end[1], errors);
    }
    if (!errors.has_error()) mesh.build(errors);
    const double mesh_seconds = seconds_since(start);
    if (errors.has_error()) {
        fail(errors.message.c_str());
        return 1;
    }

    const Clock::time_point routing = Clock::now();
    tessel::ElectricalRouter router(mesh, field.vias, false, grid, errors);
    std::vector<tessel::ElectricalRoute> routes;
    if (!errors.has_error())
        tessel::route_electrical_nets(routes, router, field.nets, field.iterations, true, false, errors);
    const double route_seconds = seconds_since(routing);
    if (errors.has_error()) {
        fail(errors.message.c_str());
        return 1;
    }

    size_t crossings = 0;
    for (const std::vector<uint64_t>& list : router.crossing_tracks) crossings += list.size();
    size_t routed = 0;
    for (const tessel::ElectricalRoute& route : routes) routed += route.paths.empty() ? 0 : 1;
    std::printf(
        "{\"cells\": %zu, \"tracks\": %zu, \"crossings\": %zu, \"passes\": %lld, \"searches\": %lld, "
        "\"labels\": %lld, \"routed\": %zu, \"mesh_seconds\": %.6f, \"route_seconds\": %.6f}\n",
        mesh.cells.size(), router.tracks.size(), crossings / 2, static_cast<long long>(router.passes_run),
        static_cast<long long>(router.searches_run), static_cast<long long>(router.labels_made), routed, mesh_seconds,
        route_seconds);
    return 0;
}
