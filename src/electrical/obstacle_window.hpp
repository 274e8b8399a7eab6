// Visits the obstacles of one routing rule whose spacing-grown boxes overlap a window, through the
// mesh's bucket grid when it has one: the one candidate walk that every clearance query shares.
#pragma once

#include <cstdint>

#include "core/vector.hpp"
#include "electrical/electrical_mesh.hpp"

namespace tessel {

// Bucket coordinate of `value` against the grid origin `origin`: 0 below the origin, the last
// bucket beyond the grid; the same mapping the mesh uses when it fills its buckets. The offset is
// taken in 128 bits, so windows near the ends of the coordinate range cannot overflow it.
inline int64_t obstacle_bucket_of(const ElectricalMesh& mesh, int64_t value, int64_t origin) {
    const __int128 offset = static_cast<__int128>(value) - origin;
    if (offset < 0) return 0;
    const __int128 size = mesh.bucket_size > 0 ? mesh.bucket_size : 1;
    const int64_t last = static_cast<int64_t>(mesh.bucket_count) - 1;
    const __int128 bucket = offset / size;
    return bucket < last ? static_cast<int64_t>(bucket) : last;
}

// Calls visit(index) for every obstacle box of `rule` that overlaps `window` strictly (touching
// boxes are skipped), in bucket order (rows, then columns, then stored order); an obstacle lying in
// several buckets is visited once per bucket. A visit returning false ends the walk, and the walk
// returns false then. A rule without obstacles, or out of range, visits nothing.
template <typename Visit>
bool visit_obstacle_candidates(const ElectricalMesh& mesh, int64_t rule, const Box2i& window,
                               Visit&& visit) {
    if (rule < 0 || static_cast<uint64_t>(rule) >= mesh.obstacle_boxes.size()) return true;
    const auto& boxes = mesh.obstacle_boxes[static_cast<size_t>(rule)];
    auto overlaps = [&](const Box2i& box) {
        return window.min[0] < box.max[0] && box.min[0] < window.max[0] &&
               window.min[1] < box.max[1] && box.min[1] < window.max[1];
    };
    auto offer = [&](int64_t index) {
        if (index < 0 || static_cast<uint64_t>(index) >= boxes.size()) return true;
        if (!overlaps(boxes[static_cast<size_t>(index)])) return true;
        return static_cast<bool>(visit(index));
    };
    if (mesh.bucket_count < 2) {
        for (size_t i = 0; i < boxes.size(); ++i)
            if (!offer(static_cast<int64_t>(i))) return false;
        return true;
    }
    const int64_t n = mesh.bucket_count;
    const size_t per_rule = static_cast<size_t>(n * n);
    const size_t first = static_cast<size_t>(rule) * per_rule;
    if (first + per_rule > mesh.buckets.size()) return true;
    const int64_t c0 = obstacle_bucket_of(mesh, window.min[0], mesh.bounds.min[0]);
    const int64_t c1 = obstacle_bucket_of(mesh, window.max[0], mesh.bounds.min[0]);
    const int64_t r0 = obstacle_bucket_of(mesh, window.min[1], mesh.bounds.min[1]);
    const int64_t r1 = obstacle_bucket_of(mesh, window.max[1], mesh.bounds.min[1]);
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t column = c0; column <= c1; ++column)
            for (int32_t index : mesh.buckets[first + static_cast<size_t>(row * n + column)])
                if (!offer(index)) return false;
    return true;
}

}  // namespace tessel
