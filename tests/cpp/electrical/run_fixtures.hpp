// A built mesh and router for whole routing runs: rules, box obstacles and nets between square pads,
// plus an independent clearance check of the routed metal through the polygon booleans.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run.hpp"
#include "electrical/route_metal.hpp"
#include "electrical_fixtures.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/rings.hpp"

namespace tessel::test_support {

inline Vector2i pt(int64_t x, int64_t y) { return {{x, y}}; }

// The rules of the runs' two metal layers: width 1000, spacing 1000.
inline const ElectricalRule metal1{Layer{1, 0}, 1000, 1000};
inline const ElectricalRule metal2{Layer{2, 0}, 1000, 1000};

// A net between two points with a square pad of half side `pad` around each end on its rule.
inline ElectricalNet pad_net(const Vector2i& start, const Vector2i& end, int64_t start_rule = 0,
                             int64_t end_rule = 0, int64_t pad = 1000) {
    ElectricalNet net;
    net.start = start;
    net.end = end;
    net.start_rule = start_rule;
    net.end_rule = end_rule;
    net.own_metal.emplace_back(start_rule, box_polygon(box(start[0] - pad, start[1] - pad, start[0] + pad, start[1] + pad)));
    net.own_metal.emplace_back(end_rule, box_polygon(box(end[0] - pad, end[1] - pad, end[0] + pad, end[1] + pad)));
    return net;
}

// One routing run over a square mesh of side `side`; the mesh outlives the router.
struct RunBench {
    ErrorHandler errors;
    std::unique_ptr<ElectricalMesh> mesh;
    std::unique_ptr<ElectricalRouter> router;
    std::vector<ElectricalNet> nets;
    std::vector<ElectricalRoute> routes;

    RunBench(std::vector<ElectricalRule> rules, int64_t side, const std::vector<std::pair<size_t, Box2i>>& obstacles,
             std::vector<ElectricalNet> run_nets, std::vector<ElectricalVia> vias = {}, bool diagonal = false,
             uint32_t depth = 6)
        : nets(std::move(run_nets)) {
        mesh = std::make_unique<ElectricalMesh>(rules, box(0, 0, side, side), depth, errors);
        for (const auto& [rule, b] : obstacles) mesh->add_obstacles(rules[rule].layer, {box_polygon(b)}, errors);
        for (const ElectricalNet& net : nets) {
            mesh->add_target(net.start[0], net.start[1], errors);
            mesh->add_target(net.end[0], net.end[1], errors);
        }
        mesh->build(errors);
        router = std::make_unique<ElectricalRouter>(*mesh, std::move(vias), diagonal, 100, errors);
    }

    void run(int64_t iterations, bool allow_partial = false, bool join_connected = false) {
        route_electrical_nets(routes, *router, nets, iterations, allow_partial, join_connected, errors);
    }
};

// Whether two polygon lists overlap with positive area, through the polygon booleans.
inline bool overlap_with_area(const std::vector<Polygon>& a, const std::vector<Polygon>& b) {
    if (a.empty() || b.empty()) return false;
    RingsRefs left, right;
    for (const Polygon& p : a) left.push_back(&p);
    for (const Polygon& p : b) right.push_back(&p);
    for (const PolygonRings& piece : boolean_rings(left, right, boolean_intersection, GridSettings{1}))
        if (!exact_polygon_area(piece.vertices).is_zero()) return true;
    return false;
}

// Every pair of nets of different groups keeps the rule's spacing: one net's route metal grown by
// the spacing (less one unit, so that metal exactly at the spacing passes) overlaps no route or own
// metal of the other. Returns the offending pairs as "a-b".
inline std::vector<std::string> clearance_faults(RunBench& bench) {
    const ElectricalRouter& router = *bench.router;
    const size_t n = bench.nets.size(), rules = bench.mesh->rules.size();
    std::vector<RuleMetal> wires(n), all(n);
    for (size_t i = 0; i < n; ++i) {
        ErrorHandler errors;
        wires[i] = route_metal(router, bench.routes[i], errors);
        wires[i].resize(rules);
        all[i] = wires[i];
        for (const auto& [r, polygon] : bench.nets[i].own_metal) all[i][static_cast<size_t>(r)].push_back(polygon);
    }
    std::vector<std::string> faults;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            if (a == b || router.group_of_net[a] == router.group_of_net[b]) continue;
            for (size_t r = 0; r < rules; ++r) {
                if (wires[a][r].empty()) continue;
                RingsRefs refs;
                for (const Polygon& p : wires[a][r]) refs.push_back(&p);
                std::vector<Polygon> grown;
                for (PolygonRings& ring : offset_rings(refs, bench.mesh->rules[r].spacing - 1, false, GridSettings{1}))
                    grown.emplace_back(std::move(ring), 1);
                if (overlap_with_area(grown, all[b][r])) faults.push_back(std::to_string(a) + "-" + std::to_string(b));
            }
        }
    return faults;
}

// Whether the route starts at the net's start and ends at its end, on their rules (a path may be a
// single point where a via stands on the pad).
inline bool joins_terminals(const ElectricalNet& net, const ElectricalRoute& route) {
    if (route.paths.empty()) return false;
    bool start = false, end = false;
    for (size_t k = 0; k < route.paths.size(); ++k) {
        if (route.paths[k].empty()) continue;
        start = start || (route.paths[k].front() == net.start && route.path_rules[k] == net.start_rule) ||
                (route.paths[k].back() == net.start && route.path_rules[k] == net.start_rule);
        end = end || (route.paths[k].back() == net.end && route.path_rules[k] == net.end_rule) ||
              (route.paths[k].front() == net.end && route.path_rules[k] == net.end_rule);
    }
    return start && end;
}

}  // namespace tessel::test_support
