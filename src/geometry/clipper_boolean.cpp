// Clipper2 adapter for boolean operations on operands wider than the main engine handles exactly.
#include "geometry/wide_boolean.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include <clipper2/clipper.h>

#include "core/exact_arithmetic.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {

namespace {

using Clipper2Lib::Path64;
using Clipper2Lib::Paths64;
using Clipper2Lib::PolyPath64;
using Clipper2Lib::PolyTree64;

// Clipper2 computes in 128 bits for coordinates within ±2^62.
constexpr int64_t coordinate_limit = (int64_t(1) << 62) - 1;

// Shifts a ring by (-dx, -dy) and appends it as one path. On false, `paths` is left holding a
// partly filled path, so the caller has to drop the whole set.
bool append_ring(const Ring& ring, bool reverse, int64_t dx, int64_t dy, Paths64& paths) {
    Path64& path = paths.emplace_back();
    path.reserve(ring.size());
    auto add = [&](const Vector2i& p) {
        // The difference of two int64 values can need 65 bits: 2^62 minus -2^62 is 2^63, which
        // would overflow. Widening first lets the range check see the true value.
        const int128 x = int128(p[0]) - dx, y = int128(p[1]) - dy;
        if (x < -coordinate_limit || x > coordinate_limit || y < -coordinate_limit || y > coordinate_limit) return false;
        path.emplace_back(int64_t(x), int64_t(y));
        return true;
    };
    if (reverse) {
        for (auto it = ring.rbegin(); it != ring.rend(); ++it)
            if (!add(*it)) return false;
    } else {
        for (const Vector2i& p : ring)
            if (!add(p)) return false;
    }
    return true;
}

// Each polygon's outer ring winds +1 and its holes -1, so that with the "positive" fill rule a hole
// removes area only from its own polygon, overlapping holes stay holes, and another polygon of the
// same operand covering a hole fills it.
bool operand_paths(const RingsRefs& operand, int64_t dx, int64_t dy, Paths64& paths) {
    for (const PolygonRings* polygon : operand) {
        // Skipping a polygon here skips its holes too; a hole kept without its outer ring would
        // subtract from other polygons of the operand.
        if (!polygon || polygon->vertices.size() < 3) continue;
        const bool clockwise = exact_polygon_area(polygon->vertices).negative;
        if (!append_ring(polygon->vertices, clockwise, dx, dy, paths)) return false;
        for (const Ring& hole : polygon->holes) {
            if (hole.size() < 3) continue;
            const bool hole_clockwise = exact_polygon_area(hole).negative;
            // Input orientation doesn't matter, since the sign of the area decides the reversal.
            // Inside one hole the winding is 1 - 1 = 0, so it is empty; where two holes overlap it
            // is 1 - 2 = -1, still not positive; a second polygon over a single hole gives 1 and
            // fills it.
            if (!append_ring(hole, !hole_clockwise, dx, dy, paths)) return false;
        }
    }
    return true;
}

Ring ring_of(const Path64& path, int64_t dx, int64_t dy) {
    Ring ring;
    ring.reserve(path.size());
    for (const auto& p : path) ring.push_back({{int64_t(int128(p.x) + dx), int64_t(int128(p.y) + dy)}});
    return ring;
}

// The ring (0,0), (4,0), (4,3), (0,3) gives (4,3). An empty ring keeps the minimum start value.
ClosingVertex closing_vertex(const Ring& ring) {
    ClosingVertex best{std::numeric_limits<int128>::min(), std::numeric_limits<int128>::min()};
    for (const Vector2i& p : ring) best = std::max(best, ClosingVertex{p[0], p[1]});
    return best;
}

// Outer rings with their holes; islands inside holes become polygons of their own.
void collect(const PolyPath64& node, int64_t dx, int64_t dy, int64_t grid, EngineResult& out) {
    // The children of `node` are outer rings and their children are holes, so recursing with a
    // hole makes its islands outer rings again.
    for (const auto& outer : node) {
        Ring vertices = ring_of(outer->Polygon(), dx, dy);
        std::vector<Ring> holes;
        for (const auto& hole : *outer) {
            holes.push_back(ring_of(hole->Polygon(), dx, dy));
            collect(*hole, dx, dy, grid, out);
        }
        // Must come before the next statement moves `vertices` away. Both vectors grow together,
        // so index i means the same polygon in each.
        out.closing.push_back(closing_vertex(vertices));
        out.polygons.push_back(snapped_rings(std::move(vertices), std::move(holes), grid));
    }
}

// The order the scanline engines give: by closing vertex.
EngineResult sorted_by_closing_vertex(EngineResult unsorted) {
    std::vector<std::size_t> order(unsorted.polygons.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorting indices lets one permutation serve both vectors; stability keeps polygons with equal
    // closing vertices in the order `collect` appended them.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return unsorted.closing[i] < unsorted.closing[j]; });
    EngineResult sorted;
    sorted.polygons.reserve(order.size());
    sorted.closing.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.polygons.push_back(std::move(unsorted.polygons[i]));
        sorted.closing.push_back(unsorted.closing[i]);
    }
    return sorted;
}

}  // namespace

// An empty result with `in_range` false means a shifted coordinate exceeded the limit. An unknown
// operation or a failed Execute also returns empty, but with `in_range` true.
EngineResult wide_boolean(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame, int64_t grid,
                          bool& in_range) {
    const int64_t dx = frame.dx, dy = frame.dy;
    Paths64 subject, clip;
    in_range = operand_paths(a, dx, dy, subject) && operand_paths(b, dx, dy, clip);
    if (!in_range) return {};
    Clipper2Lib::ClipType type;
    switch (operation) {
        case boolean_union: type = Clipper2Lib::ClipType::Union; break;
        case boolean_intersection: type = Clipper2Lib::ClipType::Intersection; break;
        case boolean_difference: type = Clipper2Lib::ClipType::Difference; break;
        case boolean_symmetric_difference: type = Clipper2Lib::ClipType::Xor; break;
        default: return {};
    }
    Clipper2Lib::Clipper64 clipper;
    clipper.AddSubject(subject);
    clipper.AddClip(clip);
    PolyTree64 tree;
    if (!clipper.Execute(type, Clipper2Lib::FillRule::Positive, tree)) return {};
    EngineResult result;
    // The tree's root carries no ring of its own, so it can stand in for a hole at the top level.
    collect(tree, dx, dy, grid, result);
    return sorted_by_closing_vertex(std::move(result));
}

}  // namespace tessel
