// Clipper2 adapter: polygon offsets, healing and hole normalisation.
#include "geometry/polygon_offset.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include <clipper2/clipper.h>

#include "core/exact_arithmetic.hpp"
#include "core/worker_pool.hpp"
#include "geometry/even_odd_nesting.hpp"
#include "geometry/manhattan_dilation.hpp"
#include "geometry/offset_runs.hpp"
#include "geometry/oriented_nesting.hpp"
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
// Mitred dilations of this many axis-parallel polygons or more go through the axis-parallel union
// (geometry/manhattan_dilation.hpp), and their rings start at their lowest vertex; smaller sets,
// which the library offsets within a millisecond or two, keep the library's ring starts.
constexpr std::size_t min_polygons_for_union = 1024;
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
void polygons_from_tree_node(const PolyPath64& node, int64_t grid, std::vector<PolygonRings>& result) {
    Ring outer = ring_of(node.Polygon());
    std::vector<Ring> holes;
    holes.reserve(node.Count());
    for (const auto& hole : node) {
        holes.push_back(ring_of(hole->Polygon()));
        for (const auto& island : *hole) polygons_from_tree_node(*island, grid, result);
    }
    result.push_back(snapped_rings(std::move(outer), std::move(holes), grid));
}

std::vector<PolygonRings> polygons_from_tree(const PolyTree64& tree, int64_t grid) {
    std::vector<PolygonRings> result;
    for (const auto& child : tree) polygons_from_tree_node(*child, grid, result);
    return result;
}

// Clipper2 2.0.1 can recurse without end while it finds the owners of split output records, when
// the records' split lists form a cycle (some overlapping axis-parallel inputs do this). This
// clipper runs the sweep as a tree-building execution would and looks for such a cycle first.
class SplitCheckingClipper : public Clipper2Lib::Clipper64 {
public:
    // True when the sweep leaves a cycle among the split lists; the paths added stay for the run
    // that follows.
    bool split_cycle(Clipper2Lib::ClipType type, Clipper2Lib::FillRule rule) {
        const bool swept = ExecuteInternal(type, rule, true);
        const bool cycle = swept && has_cycle();
        CleanUp();
        return cycle;
    }

private:
    bool has_cycle() const {
        // Depth-first walk with an explicit stack: 0 unseen, 1 on the current path, 2 done.
        std::vector<uint8_t> state(outrec_list_.size(), 0);
        std::vector<std::pair<const Clipper2Lib::OutRec*, std::size_t>> stack;
        for (const Clipper2Lib::OutRec* start : outrec_list_) {
            if (start->idx >= state.size() || state[start->idx] != 0) continue;
            state[start->idx] = 1;
            stack.emplace_back(start, 0);
            while (!stack.empty()) {
                auto& [record, next] = stack.back();
                if (record->splits && next < record->splits->size()) {
                    const Clipper2Lib::OutRec* split = (*record->splits)[next++];
                    if (!split || split->idx >= state.size()) continue;
                    if (state[split->idx] == 1) return true;
                    if (state[split->idx] == 0) {
                        state[split->idx] = 1;
                        stack.emplace_back(split, 0);
                    }
                    continue;
                }
                state[record->idx] = 2;
                stack.pop_back();
            }
        }
        return false;
    }
};

// The even-odd union of closed paths as polygons. Where the library's tree building could not end,
// the rings of its path output are nested here instead (the polygons are the same regions; only
// their order and hole order are this file's own).
std::vector<PolygonRings> even_odd_union(const Paths64& paths, int64_t grid) {
    SplitCheckingClipper clipper;
    clipper.AddSubject(paths);
    if (clipper.split_cycle(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd)) {
        Paths64 rings;
        if (!clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd, rings)) return {};
        std::vector<Ring> nested;
        nested.reserve(rings.size());
        for (const Path64& ring : rings) nested.push_back(ring_of(ring));
        return nest_even_odd_rings(std::move(nested), grid);
    }
    PolyTree64 tree;
    if (!clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd, tree)) return {};
    return polygons_from_tree(tree, grid);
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

double arc_tolerance_for(int64_t distance, int64_t settings_tolerance) {
    const double tolerance = static_cast<double>(settings_tolerance);
    if (!(tolerance > 0.0)) return 0.0;  // Clipper2's own default, relative to the distance
    return std::max(tolerance, std::fabs(static_cast<double>(distance)) * min_relative_arc_tolerance);
}

std::vector<PolygonRings> run_offset(const Paths64& paths, int64_t distance, bool round_joins, GridSettings settings) {
    const double delta = static_cast<double>(distance);
    if (paths.empty() || erodes_nothing(paths, delta)) return {};
    Clipper2Lib::ClipperOffset offsetter(miter_limit,
                                         round_joins ? arc_tolerance_for(distance, settings.tolerance) : 0.0);
    offsetter.AddPaths(paths, round_joins ? Clipper2Lib::JoinType::Round : Clipper2Lib::JoinType::Miter,
                       Clipper2Lib::EndType::Polygon);
    // Paths, not the library's polygon tree: placing each hole by testing it against the rings of
    // its candidate owners vertex by vertex dominates dense results (thousands of holes in one
    // polygon of tens of thousands of vertices), while the nesting here indexes those rings.
    Paths64 rings;
    offsetter.Execute(delta, rings);
    if (offsetter.ErrorCode() != 0) return {};
    std::vector<Ring> nested(rings.size());
    parallel_for(rings.size(), [&](std::size_t i) { nested[i] = ring_of(rings[i]); });
    return nest_oriented_rings(std::move(nested), settings.grid);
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

// ---- Split runs of lone rings (see geometry/offset_runs.hpp for why they merge exactly) ----

// Clipper2 offsets a whole group with the sense of the ring holding its lowest point (largest y,
// then smallest x, among rings with area); split runs must all see the sense one run sees.
struct LowestRing {
    bool found = false;
    bool negative = false;
};

LowestRing lowest_ring(const Paths64& paths) {
    LowestRing lowest;
    int64_t best_y = 0, best_x = 0;
    auto lower = [&](const Clipper2Lib::Point64& p) {
        return !lowest.found || p.y > best_y || (p.y == best_y && p.x < best_x);
    };
    for (const Path64& path : paths) {
        if (std::none_of(path.begin(), path.end(), lower)) continue;
        const double area = Clipper2Lib::Area(path);
        if (area == 0.0) continue;
        for (const auto& p : path) {
            if (!lower(p)) continue;
            best_y = p.y;
            best_x = p.x;
            lowest.found = true;
        }
        lowest.negative = area < 0.0;
    }
    return lowest;
}

bool same_sense(const std::vector<Paths64>& runs) {
    std::optional<bool> sense;
    for (const Paths64& paths : runs) {
        const LowestRing lowest = lowest_ring(paths);
        if (!lowest.found || (sense && *sense != lowest.negative)) return false;
        sense = lowest.negative;
    }
    return true;
}

// The polygons of one run by top-level node (islands first, then the node's own polygon), each
// block with the point at which one run opens it: the largest y, then the smallest x, of the
// node's outer ring.
struct Opened {
    int64_t y = 0, x = 0;
    std::vector<PolygonRings> polygons;
};

bool opened_before(const Opened& a, const Opened& b) { return a.y != b.y ? a.y > b.y : a.x < b.x; }

// Nothing when the run's own order is not that of the opening points (which lone rings always
// give; anything else means the run cannot be merged by them).
std::optional<std::vector<Opened>> opened_polygons(const PolyTree64& tree, int64_t grid) {
    std::vector<Opened> result;
    for (const auto& child : tree) {
        const Path64& ring = child->Polygon();
        Opened opened;
        if (!ring.empty()) {
            opened.y = ring.front().y;
            opened.x = ring.front().x;
        }
        for (const auto& p : ring) {
            opened.y = std::max(opened.y, p.y);
            opened.x = std::min(opened.x, p.x);
        }
        polygons_from_tree_node(*child, grid, opened.polygons);
        if (!result.empty() && !opened_before(result.back(), opened)) return std::nullopt;
        result.push_back(std::move(opened));
    }
    return result;
}

std::optional<std::vector<PolygonRings>> merge_opened(std::vector<std::optional<std::vector<Opened>>>& runs) {
    std::vector<Opened> all;
    std::size_t total = 0;
    for (auto& run : runs) {
        if (!run) return std::nullopt;
        for (Opened& opened : *run) {
            total += opened.polygons.size();
            all.push_back(std::move(opened));
        }
    }
    std::sort(all.begin(), all.end(), opened_before);
    std::vector<PolygonRings> merged;
    merged.reserve(total);
    for (Opened& opened : all)
        for (PolygonRings& polygon : opened.polygons) merged.push_back(std::move(polygon));
    return merged;
}

// Dilated convex rings stay free of self-crossings when the points Clipper2 computes in doubles
// round to within a unit (coordinates below 2^50) and no edge is short enough for that rounding to
// turn it back (at least `sturdy_edge` units); shorter distances give arcs of a few units.
constexpr int64_t sturdy_limit = int64_t(1) << 50;
constexpr int64_t sturdy_edge = 16;
constexpr int64_t sturdy_distance = 64;

bool sturdy_ring(const Ring& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vector2i& a = ring[i];
        const Vector2i& b = ring[(i + 1) % ring.size()];
        if (a == b) continue;
        if (std::max(std::abs(b[0] - a[0]), std::abs(b[1] - a[1])) < sturdy_edge) return false;
    }
    return true;
}

bool within_sturdy_limit(const Box2i& box) {
    return box.min[0] >= -sturdy_limit && box.min[1] >= -sturdy_limit && box.max[0] <= sturdy_limit &&
           box.max[1] <= sturdy_limit;
}

// `reach` gives how far the operation reaches around a polygon; `lone` whether it may run apart
// from the others (given its grown box); fewer than two runs mean one run over everything. Boxes
// are checked first: on dense input a meeting pair is
// found long before every polygon would have been classified.
template <typename Reach, typename Lone>
std::vector<std::vector<uint32_t>> plan_runs(const RingsRefs& polygons, const Reach& reach, const Lone& lone,
                                             std::size_t batch) {
    std::vector<Box2i> boxes(polygons.size());
    parallel_for(polygons.size(), [&](std::size_t i) { boxes[i] = grown_bounds(*polygons[i], reach(*polygons[i])); });
    std::vector<std::vector<uint32_t>> runs = plan_offset_runs(boxes, batch);
    if (runs.size() < 2) return runs;
    std::atomic<bool> all_lone{true};
    parallel_for(polygons.size(), [&](std::size_t i) {
        if (all_lone.load(std::memory_order_relaxed) && !lone(*polygons[i], boxes[i]))
            all_lone.store(false, std::memory_order_relaxed);
    });
    if (!all_lone) runs.clear();  // one run after all
    return runs;
}

std::vector<Paths64> run_paths(const std::vector<std::vector<uint32_t>>& runs, const RingsRefs& polygons, bool oriented) {
    std::vector<Paths64> paths(runs.size());
    parallel_for(runs.size(), [&](std::size_t r) {
        RingsRefs members;
        members.reserve(runs[r].size());
        for (uint32_t i : runs[r]) members.push_back(polygons[i]);
        paths[r] = oriented ? oriented_paths(members) : polygons_to_paths(members);
    });
    return paths;
}

RingsRefs without_null(const RingsRefs& polygons) {
    RingsRefs kept;
    kept.reserve(polygons.size());
    for (const PolygonRings* polygon : polygons)
        if (polygon) kept.push_back(polygon);
    return kept;
}

}  // namespace

std::optional<std::vector<PolygonRings>> dilate_in_runs(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                                        GridSettings settings, std::size_t batch) {
    // Convex rings (rounded or mitred) where rounding cannot fold an edge back; axis-parallel ones
    // with mitres, whose offset points are exact.
    auto lone = [&](const PolygonRings& polygon, const Box2i& box) {
        if (!within_sturdy_limit(box)) return false;
        if (distance >= sturdy_distance && sturdy_ring(polygon.vertices) && is_convex_polygon(polygon)) return true;
        return !round_joins && is_lone_manhattan_polygon(polygon, distance);
    };
    const auto runs = plan_runs(
        polygons, [distance](const PolygonRings& polygon) { return offset_reach(polygon, distance); }, lone, batch);
    if (runs.size() < 2) return std::nullopt;
    const std::vector<Paths64> paths = run_paths(runs, polygons, true);
    if (!same_sense(paths)) return std::nullopt;
    std::vector<std::optional<std::vector<Opened>>> results(runs.size());
    parallel_for(runs.size(), [&](std::size_t r) {
        Clipper2Lib::ClipperOffset offsetter(miter_limit,
                                             round_joins ? arc_tolerance_for(distance, settings.tolerance) : 0.0);
        offsetter.AddPaths(paths[r], round_joins ? Clipper2Lib::JoinType::Round : Clipper2Lib::JoinType::Miter,
                           Clipper2Lib::EndType::Polygon);
        PolyTree64 tree;
        offsetter.Execute(static_cast<double>(distance), tree);
        if (offsetter.ErrorCode() == 0) results[r] = opened_polygons(tree, settings.grid);
    });
    return merge_opened(results);
}

std::optional<std::vector<PolygonRings>> normalize_in_runs(const RingsRefs& polygons, GridSettings settings,
                                                           std::size_t batch) {
    auto lone = [](const PolygonRings& polygon, const Box2i&) {
        return is_convex_polygon(polygon) || is_lone_manhattan_polygon(polygon, 0);
    };
    const auto runs = plan_runs(polygons, [](const PolygonRings&) { return int64_t(0); }, lone, batch);
    if (runs.size() < 2) return std::nullopt;
    const std::vector<Paths64> paths = run_paths(runs, polygons, false);
    std::vector<std::optional<std::vector<Opened>>> results(runs.size());
    parallel_for(runs.size(), [&](std::size_t r) {
        Clipper2Lib::Clipper64 clipper;
        clipper.AddSubject(paths[r]);
        PolyTree64 tree;
        if (clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::EvenOdd, tree))
            results[r] = opened_polygons(tree, settings.grid);
    });
    return merge_opened(results);
}

std::vector<PolygonRings> offset_rings(const RingsRefs& polygons, int64_t distance, bool round_joins,
                                       GridSettings settings) {
    if (distance == 0) return boolean_rings(polygons, {}, boolean_union, settings);
    if (!polygons_within(polygons, coordinate_limit)) return {};
    if (distance > 0) {
        if (distance > dilation_limit) return {};
        const RingsRefs kept = without_null(polygons);
        if (!round_joins && kept.size() >= min_polygons_for_union) {
            if (auto united = dilate_manhattan(kept, distance, settings)) {
                if (!united->library.empty()) {
                    RingsRefs left;
                    for (const uint32_t i : united->library) left.push_back(kept[i]);
                    std::vector<PolygonRings> offset = run_offset(oriented_paths(left), distance, false, settings);
                    start_at_lowest_vertex(offset);
                    for (PolygonRings& polygon : offset) united->polygons.push_back(std::move(polygon));
                }
                sort_canonically(united->polygons);
                return std::move(united->polygons);
            }
        }
        if (auto split = dilate_in_runs(kept, distance, round_joins, settings)) {
            sort_canonically(*split);
            return std::move(*split);
        }
        return run_offset(oriented_paths(kept), distance, round_joins, settings);
    }
    const std::vector<PolygonRings> united = boolean_rings(polygons, {}, boolean_union, settings);
    if (erosion_removes_all(united, distance)) return {};
    return run_offset(polygons_to_paths(rings_refs(united)), distance, round_joins, settings);
}

std::vector<PolygonRings> heal_rings(const RingsRefs& polygons, int64_t feature_size, GridSettings settings) {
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
    return polygons_from_tree(tree, settings.grid);
}

std::vector<PolygonRings> normalize_ring_holes(const RingsRefs& polygons, GridSettings settings) {
    if (!polygons_within(polygons, Clipper2Lib::MAX_COORD)) return {};
    const RingsRefs kept = without_null(polygons);
    if (auto split = normalize_in_runs(kept, settings)) return std::move(*split);
    Paths64 paths = polygons_to_paths(kept);
    if (paths.empty()) return {};
    return even_odd_union(paths, settings.grid);
}

}  // namespace tessel
