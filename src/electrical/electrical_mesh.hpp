// The routing mesh of electrical routing: the routing layers' rules, the squared routing area,
// the obstacles and targets of each layer, the adaptive quadtree of leaf cells and the obstacle
// bucket grid that clearance queries use.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"
#include "electrical/electrical_records.hpp"
#include "layout/polygon.hpp"

namespace tessel {

struct ErrorHandler;

// One leaf of the quadtree.
struct MeshCell {
    Box<int64_t, 2> bounds{};
    int32_t depth = 0;    // splits from the root
    bool target = false;  // a target lies in the cell, boundary included
};

// Constructed with its rules, then any number of obstacles and targets, then built once. A plain
// record owned by one thread; the router keeps a reference to it, so it must outlive the router.
// Failures go into the error collector (the first error wins); a mesh whose construction failed
// must not be used further.
struct ElectricalMesh {
    std::vector<ElectricalRule> rules;
    Box<int64_t, 2> bounds{};  // a square after construction
    uint32_t depth = 0;        // requested refinement depth, 0 to 24
    int64_t max_pitch = 0;     // largest width + spacing over rules of non-zero width
    std::vector<std::vector<Polygon>> obstacles;              // per rule
    std::vector<std::vector<Box<int64_t, 2>>> obstacle_boxes;  // per rule, grown by the spacing
    std::vector<Vector2i> targets;
    std::vector<MeshCell> cells;  // leaves in depth-first order
    // Obstacle bucket grid: n x n buckets per rule of obstacle-box indices, bucket (rule i, row r,
    // column c) at i * n * n + r * n + c; n = 1 means no grid.
    int32_t bucket_count = 1;
    int64_t bucket_size = 1;
    std::vector<std::vector<int32_t>> buckets;
    bool built = false;

    ElectricalMesh() = default;
    ElectricalMesh(std::vector<ElectricalRule> rules, const Box<int64_t, 2>& bounds, uint32_t depth,
                   ErrorHandler& errors);

    void add_obstacles(const Layer& layer, const std::vector<Polygon>& polygons, ErrorHandler& errors);
    void add_target(int64_t x, int64_t y, ErrorHandler& errors);
    void build(ErrorHandler& errors);

private:
    void index_obstacles();  // fills the bucket grid from obstacle_boxes
};

}  // namespace tessel
