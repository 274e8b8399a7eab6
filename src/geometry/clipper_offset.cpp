// Clipper2 adapter: polygon offsets, healing and hole normalisation.
#include "geometry/polygon_offset.hpp"

#include <algorithm>
#include <cmath>

#include <clipper2/clipper.h>

#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {
namespace {

using Clipper2Lib::Path64;
using Clipper2Lib::Paths64;
using Clipper2Lib::PolyPath64;
using Clipper2Lib::PolyTree64;

// Offset points are computed in doubles and rounded back into int64 by Clipper2, which expects
// coordinates within ±2^61. A mitred corner reaches at most 5 × |delta| from its vertex, and the
// three steps of a heal add up to 12.5 × |feature size|, so these limits keep every generated point
// inside that range.
constexpr int64_t coordinate_limit = int64_t(1) << 58;
constexpr int64_t dilation_limit = int64_t(1) << 58;
constexpr int64_t feature_limit = int64_t(1) << 57;
constexpr double miter_limit = 5.0;
// Round joins get at most about 22,000 vertices per full turn: the arc tolerance never drops
// below this fraction of the distance.
constexpr double min_relative_arc_tolerance = 1e-8;

bool ring_within(const Ring& ring, int64_t limit) {
    return std::all_of(ring.begin(), ring.end(), [limit](const Vector2i& p) {
        return p[0] >= -limit && p[0] <= limit && p[1] >= -limit && p[1] <= limit;
    });
}

bool polygons_within(const RingsRefs& polygons, int64_t limit) {
    for (const PolygonRings* polygon : polygons) {
        if (!polygon) continue;
        if (!ring_within(polygon->vertices, limit)) return false;
        for (const Ring& hole : polygon->holes)
            if (!ring_within(hole, limit)) return false;
    }
    return true;
}

void append_ring(const Ring& ring, bool reverse, Paths64& paths) {
    Path64& path = paths.emplace_back();
    path.reserve(ring.size());
    if (reverse) {
        for (auto it = ring.rbegin(); it != ring.rend(); ++it) path.emplace_back((*it)[0], (*it)[1]);
    } else {
        for (const Vector2i& p : ring) path.emplace_back(p[0], p[1]);
    }
}

// Clipper2 decides the sense of a whole offset group from the orientation of its lowest ring, so a
// clockwise polygon next to counter-clockwise ones would be eroded instead of dilated and then
// dropped. Each polygon whose outer ring runs clockwise is therefore handed over reversed as a
// whole: every outer ring becomes counter-clockwise and each hole keeps its sense relative to it.
Paths64 oriented_paths(const RingsRefs& polygons) {
    Paths64 paths;
    for (const PolygonRings* polygon : polygons) {
        if (!polygon) continue;
        const bool reverse = exact_polygon_area(polygon->vertices).negative;
        append_ring(polygon->vertices, reverse, paths);
        for (const Ring& hole : polygon->holes) append_ring(hole, reverse, paths);
    }
    return paths;
}

// Outer ring then holes, polygon by polygon, points unchanged.
Paths64 polygons_to_paths(const RingsRefs& polygons) {
    Paths64 paths;
    for (const PolygonRings* polygon : polygons) {
        if (!polygon) continue;
        append_ring(polygon->vertices, false, paths);
        for (const Ring& hole : polygon->holes) append_ring(hole, false, paths);
    }
    return paths;
}

Ring ring_of(const Path64& path) {
    Ring ring;
    ring.reserve(path.size());
    for (const auto& p : path) ring.push_back({{p.x, p.y}});
    return ring;
}

// Appends the polygon of an outer-ring node after the polygons of the islands inside its holes.
void polygons_from_tree_node(const PolyPath64& node, std::vector<PolygonRings>& result) {
    Ring outer = ring_of(node.Polygon());
    std::vector<Ring> holes;
    holes.reserve(node.Count());
    for (const auto& hole : node) {
        holes.push_back(ring_of(hole->Polygon()));
        for (const auto& island : *hole) polygons_from_tree_node(*island, result);
    }
    result.push_back(snapped_rings(std::move(outer), std::move(holes)));
}

std::vector<PolygonRings> polygons_from_tree(const PolyTree64& tree) {
    std::vector<PolygonRings> result;
    for (const auto& child : tree) polygons_from_tree_node(*child, result);
    return result;
}

bool has_area(const Paths64& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const Path64& p) { return Clipper2Lib::Area(p) != 0.0; });
}

// Without any ring of non-zero area Clipper2 turns an erosion into a dilation (it takes the
// distance as positive); eroding nothing must give nothing.
bool erodes_nothing(const Paths64& paths, double delta) { return delta < 0.0 && !has_area(paths); }

// True when eroding by |distance| certainly removes everything: no disc of that radius fits into
// the bounding box of the outer rings.
bool erosion_removes_all(const std::vector<PolygonRings>& united, int64_t distance) {
    bool any = false;
    Vector2i lo{}, hi{};
    for (const PolygonRings& polygon : united) {
        for (const Vector2i& p : polygon.vertices) {
            if (!any) {
                lo = hi = p;
                any = true;
                continue;
            }
            lo = {{std::min(lo[0], p[0]), std::min(lo[1], p[1])}};
            hi = {{std::max(hi[0], p[0]), std::max(hi[1], p[1])}};
        }
    }
    if (!any) return true;
    const int128 extent = std::min(int128(hi[0]) - lo[0], int128(hi[1]) - lo[1]);
    return -2 * int128(distance) >= extent;
}

double arc_tolerance_for(int64_t distance) {
    const double tolerance = static_cast<double>(global_config.tolerance);
    if (!(tolerance > 0.0)) return 0.0;  // Clipper2's own default, relative to the distance
    return std::max(tolerance, std::fabs(static_cast<double>(distance)) * min_relative_arc_tolerance);
}

std::vector<PolygonRings> run_offset(const Paths64& paths, int64_t distance, bool round_joins) {
    const double delta = static_cast<double>(distance);
    if (paths.empty() || erodes_nothing(paths, delta)) return {};
    Clipper2Lib::ClipperOffset offsetter(miter_limit, round_joins ? arc_tolerance_for(distance) : 0.0);
    offsetter.AddPaths(paths, round_joins ? Clipper2Lib::JoinType::Round : Clipper2Lib::JoinType::Miter,
                       Clipper2Lib::EndType::Polygon);
    PolyTree64 tree;
    offsetter.Execute(delta, tree);
    if (offsetter.ErrorCode() != 0) return {};
    return polygons_from_tree(tree);
}

// One step of a heal: offsets `paths` in place and leaves the offsetter without groups.
void heal_step(Clipper2Lib::ClipperOffset& offsetter, Paths64& paths, double delta) {
    if (erodes_nothing(paths, delta)) {
        paths.clear();
        return;
    }
    offsetter.AddPaths(paths, Clipper2Lib::JoinType::Miter, Clipper2Lib::EndType::Polygon);
    offsetter.Execute(delta, paths);
    offsetter.Clear();
}

}  // namespace

std::vector<PolygonRings> offset_rings(const RingsRefs& polygons, int64_t distance, bool round_joins) {
    if (distance == 0) return boolean_rings(polygons, {}, boolean_union);
    if (!polygons_within(polygons, coordinate_limit)) return {};
    if (distance > 0) {
        if (distance > dilation_limit) return {};
        return run_offset(oriented_paths(polygons), distance, round_joins);
    }
    const std::vector<PolygonRings> united = boolean_rings(polygons, {}, boolean_union);
    if (erosion_removes_all(united, distance)) return {};
    return run_offset(polygons_to_paths(rings_refs(united)), distance, round_joins);
}

std::vector<PolygonRings> heal_rings(const RingsRefs& polygons, int64_t feature_size) {
    if (feature_size < -feature_limit || feature_size > feature_limit) return {};
    if (!polygons_within(polygons, coordinate_limit)) return {};
    Paths64 paths = oriented_paths(polygons);
    if (paths.empty()) return {};
    Clipper2Lib::ClipperOffset offsetter(miter_limit, 0.0);
    const double f = static_cast<double>(feature_size);
    heal_step(offsetter, paths, f * -0.5);
    heal_step(offsetter, paths, f);
    if (paths.empty() || erodes_nothing(paths, f * -0.5)) return {};
    offsetter.AddPaths(paths, Clipper2Lib::JoinType::Miter, Clipper2Lib::EndType::Polygon);
    PolyTree64 tree;
    offsetter.Execute(f * -0.5, tree);
    return polygons_from_tree(tree);
}

std::vector<PolygonRings> normalize_ring_holes(const RingsRefs& polygons) {
    if (!polygons_within(polygons, Clipper2Lib::MAX_COORD)) return {};
    Paths64 paths = polygons_to_paths(polygons);
    if (paths.empty()) return {};
    Clipper2Lib::Clipper64 clipper;
    clipper.AddSubject(paths);
    PolyTree64 tree;
    if (!clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd, tree)) return {};
    return polygons_from_tree(tree);
}

}  // namespace tessel
