// Meshes filled by hand for the electrical router tests: rules, cells and obstacles with their
// spacing-grown boxes and, on request, an obstacle bucket grid filled as the mesh fills it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "electrical/electrical_mesh.hpp"
#include "electrical/electrical_tracks.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_support {

inline Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

inline Polygon box_polygon(const Box2i& b) {
    return Polygon(PolygonRings{{{{b.min[0], b.min[1]}}, {{b.max[0], b.min[1]}}, {{b.max[0], b.max[1]}},
                                 {{b.min[0], b.max[1]}}},
                                {}},
                   1);
}

// A mesh over `bounds` with the given rules and leaf cells and no obstacles yet.
inline ElectricalMesh hand_mesh(std::vector<ElectricalRule> rules, const Box2i& bounds,
                                std::vector<Box2i> cells) {
    ElectricalMesh mesh;
    mesh.rules = std::move(rules);
    mesh.bounds = bounds;
    mesh.obstacles.resize(mesh.rules.size());
    mesh.obstacle_boxes.resize(mesh.rules.size());
    for (const Box2i& cell : cells) mesh.cells.push_back(MeshCell{cell, 0, false});
    mesh.built = true;
    return mesh;
}

// A rectangular obstacle on `rule`; its stored box is grown by the rule's spacing.
inline void add_box_obstacle(ElectricalMesh& mesh, size_t rule, const Box2i& b) {
    const int64_t s = mesh.rules[rule].spacing;
    mesh.obstacles[rule].push_back(box_polygon(b));
    mesh.obstacle_boxes[rule].push_back(box(b.min[0] - s, b.min[1] - s, b.max[0] + s, b.max[1] + s));
}

// Fills an n x n bucket grid over the mesh bounds: every box is listed in each bucket its closed
// extent meets (clamped to the grid).
inline void fill_buckets(ElectricalMesh& mesh, int32_t n) {
    mesh.bucket_count = n;
    const int64_t side = mesh.bounds.max[0] - mesh.bounds.min[0];
    mesh.bucket_size = (side + n - 1) / n;
    mesh.buckets.assign(mesh.rules.size() * static_cast<size_t>(n) * n, {});
    auto bucket = [&](int64_t offset) {
        if (offset < 0) return int64_t{0};
        return std::min<int64_t>(offset / mesh.bucket_size, n - 1);
    };
    for (size_t r = 0; r < mesh.rules.size(); ++r)
        for (size_t i = 0; i < mesh.obstacle_boxes[r].size(); ++i) {
            const Box2i& b = mesh.obstacle_boxes[r][i];
            for (int64_t row = bucket(b.min[1] - mesh.bounds.min[1]); row <= bucket(b.max[1] - mesh.bounds.min[1]); ++row)
                for (int64_t col = bucket(b.min[0] - mesh.bounds.min[0]); col <= bucket(b.max[0] - mesh.bounds.min[0]); ++col)
                    mesh.buckets[r * n * n + static_cast<size_t>(row * n + col)].push_back(static_cast<int32_t>(i));
        }
}

// A polygon obstacle on `rule` with its bounds grown by the rule's spacing as its stored box (call
// fill_buckets afterwards when the mesh has a grid).
inline void add_polygon_obstacle(ElectricalMesh& mesh, size_t rule, Ring ring) {
    const int64_t s = mesh.rules[rule].spacing;
    Polygon polygon(PolygonRings{std::move(ring), {}}, 1);
    const Box2i b = polygon.bounds();
    mesh.obstacles[rule].push_back(std::move(polygon));
    mesh.obstacle_boxes[rule].push_back(box(b.min[0] - s, b.min[1] - s, b.max[0] + s, b.max[1] + s));
}

// An axis-parallel track of `rule` whose wire of half width `half` is centred on `offset`:
// orientation 0 runs along x from `from` to `to` at y = offset, orientation 1 along y at x = offset.
inline ElectricalTrack axis_track(uint64_t rule, uint64_t orientation, int64_t offset, int64_t from, int64_t to,
                                  int64_t half) {
    ElectricalTrack track;
    track.rule = rule;
    track.orientation = orientation;
    track.offset = offset;
    if (orientation == 0) {
        track.x_min = from, track.x_max = to, track.y_min = offset - half, track.y_max = offset + half;
    } else {
        track.y_min = from, track.y_max = to, track.x_min = offset - half, track.x_max = offset + half;
    }
    return track;
}

}  // namespace tessel::test_support
