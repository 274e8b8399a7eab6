// One-run references for the offset, heal and hole normalisation kernels.
#include "offset_test_support.hpp"

#include <algorithm>
#include <cmath>

#include <clipper2/clipper.h>

#include "core/global_config.hpp"
#include "geometry/oriented_nesting.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel::offset_test {
namespace {

using Clipper2Lib::Path64;
using Clipper2Lib::Paths64;
using Clipper2Lib::PolyPath64;
using Clipper2Lib::PolyTree64;

// Outer ring then holes; with `orient`, a polygon whose outer ring runs clockwise is reversed as a
// whole (what the kernel hands to a dilation).
Paths64 paths_of(const Polygons& polygons, bool orient) {
    Paths64 paths;
    for (const PolygonRings& polygon : polygons) {
        // Only the outer ring's sign decides, and the holes are then reversed along with it, so
        // each hole keeps its direction relative to its outer ring.
        const bool reverse = orient && exact_polygon_area(polygon.vertices).negative;
        auto add = [&](const Ring& ring) {
            Path64& path = paths.emplace_back();
            for (const Vector2i& p : ring) path.emplace_back(p[0], p[1]);
            if (reverse) std::reverse(path.begin(), path.end());
        };
        add(polygon.vertices);
        for (const Ring& hole : polygon.holes) add(hole);
    }
    return paths;
}

Ring ring_of(const Path64& path) {
    Ring ring;
    for (const auto& p : path) ring.push_back({{p.x, p.y}});
    return ring;
}

// Takes an outer-ring node: its children are holes, and their children are islands that become
// polygons of their own. Islands are appended before the polygon around them, so A with a hole
// holding B yields B, then A.
void convert(const PolyPath64& node, Polygons& result) {
    std::vector<Ring> holes;
    for (const auto& hole : node) {
        holes.push_back(ring_of(hole->Polygon()));
        for (const auto& island : *hole) convert(*island, result);
    }
    result.push_back(snapped_rings(ring_of(node.Polygon()), std::move(holes), global_config.grid));
}

Polygons converted(const PolyTree64& tree) {
    Polygons result;
    for (const auto& child : tree) convert(*child, result);
    return result;
}

bool has_area(const Paths64& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const Path64& p) { return Clipper2Lib::Area(p) != 0.0; });
}

}  // namespace

Polygons one_run_offset(const Polygons& polygons, int64_t distance, bool round_joins) {
    const RingsRefs refs = rings_refs(polygons);
    if (distance == 0) return boolean_rings(refs, {}, boolean_union, grid_settings());
    // Erosion needs the union first: squares spanning 0 to 10 and 10 to 20, each shrunk by 1,
    // would leave a gap from 9 to 11 along their common edge. Dilation only grows overlaps, which
    // the offsetter merges itself.
    const Paths64 paths = distance > 0 ? paths_of(polygons, true)
                                       : paths_of(boolean_rings(refs, {}, boolean_union, grid_settings()), false);
    if (paths.empty() || (distance < 0 && !has_area(paths))) return {};
    const double tolerance = static_cast<double>(global_config.tolerance);
    // An arc tolerance of 0 leaves the choice to Clipper2. Otherwise the floor relative to the
    // distance limits the points per arc: at distance 1e9 it is 10, so a tolerance of 5 is raised
    // to 10.
    const double arc = !round_joins || !(tolerance > 0.0) ? 0.0 : std::max(tolerance, std::fabs(double(distance)) * 1e-8);
    Clipper2Lib::ClipperOffset offsetter(5.0, arc);
    offsetter.AddPaths(paths, round_joins ? Clipper2Lib::JoinType::Round : Clipper2Lib::JoinType::Miter,
                       Clipper2Lib::EndType::Polygon);
    PolyTree64 tree;
    offsetter.Execute(double(distance), tree);
    return converted(tree);
}

Polygons one_run_heal(const Polygons& polygons, int64_t feature_size) {
    Paths64 paths = paths_of(polygons, true);
    if (paths.empty()) return {};
    Clipper2Lib::ClipperOffset offsetter(5.0, 0.0);
    const double f = double(feature_size);
    // With the last step below, the offsets cancel out: for size 100 they are -50, +100 and -50.
    // An 80 wide bar vanishes in the first step, while an 80 wide gap grows to 180 and is closed
    // by the second.
    for (const double delta : {f * -0.5, f}) {
        if (delta < 0.0 && !has_area(paths)) return {};
        offsetter.AddPaths(paths, Clipper2Lib::JoinType::Miter, Clipper2Lib::EndType::Polygon);
        offsetter.Execute(delta, paths);
        // Without clearing, the next AddPaths would join the paths of the previous step, and both
        // sets would be offset together.
        offsetter.Clear();
    }
    if (paths.empty() || (f > 0.0 && !has_area(paths))) return {};
    offsetter.AddPaths(paths, Clipper2Lib::JoinType::Miter, Clipper2Lib::EndType::Polygon);
    PolyTree64 tree;
    // The last step fills a tree instead of flat paths, because convert needs the nesting to match
    // holes with their outer rings.
    offsetter.Execute(f * -0.5, tree);
    return converted(tree);
}

Polygons one_run_normalize(const Polygons& polygons) {
    const Paths64 paths = paths_of(polygons, false);
    if (paths.empty()) return {};
    Clipper2Lib::Clipper64 clipper;
    clipper.AddSubject(paths);
    PolyTree64 tree;
    // Even-odd filling ignores ring direction, so the paths need no orienting: a ring inside
    // another cuts a hole whichever way it runs.
    if (!clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd, tree)) return {};
    return converted(tree);
}

Polygons canonical(Polygons polygons) {
    sort_canonically(polygons);
    return polygons;
}

Polygons moved(Polygons polygons, int64_t dx, int64_t dy) {
    for (PolygonRings& p : polygons) {
        for (Vector2i& q : p.vertices) q = {{q[0] + dx, q[1] + dy}};
        for (Ring& hole : p.holes)
            for (Vector2i& q : hole) q = {{q[0] + dx, q[1] + dy}};
    }
    return polygons;
}

Ring staircase_ring(int64_t x, int64_t y, int64_t w, int64_t h, int steps) {
    // Integer division drops the remainder, so the ring may end short of the box: w = 10 with 3
    // steps gives sx = 3 and a right edge at x + 9. The step count must be at least 1.
    const int64_t sx = w / steps, sy = h / steps;
    Ring ring{{{x, y}}};
    for (int k = 1; k <= steps; ++k) {
        ring.push_back({{x + k * sx, y + (k - 1) * sy}});
        ring.push_back({{x + k * sx, y + k * sy}});
    }
    ring.push_back({{x, y + steps * sy}});
    return ring;
}

}  // namespace tessel::offset_test
