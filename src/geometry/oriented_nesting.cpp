// Nesting of oriented non-crossing rings into polygons with holes, and canonical polygon order.
#include "geometry/oriented_nesting.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "core/worker_pool.hpp"
#include "geometry/box_index.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/point_in_polygon.hpp"

namespace tessel {
namespace {

// Sorts a flat list of non-crossing rings into outers and holes by the sign of their area, gives
// each hole at most one owner, and moves the rings into polygons that are finally put in canonical
// order. Data passes between the stages as ring indices, and the rings stay in place until the
// last parallel loop moves them out. The parallel loops share vectors without locks because each
// iteration writes only its own slots. The value below marks a ring without an owner and cannot
// clash with a real index.
constexpr std::size_t no_owner = std::size_t(-1);
// Rings up to this many vertices are tested edge by edge; a row index pays off above.
constexpr std::size_t indexed_ring_size = 32;

// An empty ring yields a value-initialised vector, so callers that must tell it from a real vertex
// check for emptiness themselves.
Vector2i lowest_vertex(const Ring& ring) {
    Vector2i lowest = ring.empty() ? Vector2i{} : ring.front();
    for (const Vector2i& p : ring)
        if (p[1] < lowest[1] || (p[1] == lowest[1] && p[0] < lowest[0])) lowest = p;
    return lowest;
}

// Three-way comparison of rings in canonical order, given their lowest vertices.
int compare_rings(const Ring& a, const Vector2i& lowest_a, const Ring& b, const Vector2i& lowest_b) {
    if (lowest_a[1] != lowest_b[1]) return lowest_a[1] < lowest_b[1] ? -1 : 1;
    if (lowest_a[0] != lowest_b[0]) return lowest_a[0] < lowest_b[0] ? -1 : 1;
    // Comparing sizes first also keeps the loop below within bounds for both rings.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i][1] != b[i][1]) return a[i][1] < b[i][1] ? -1 : 1;
        if (a[i][0] != b[i][0]) return a[i][0] < b[i][0] ? -1 : 1;
    }
    // Zero means the same vertices from the same starting vertex; the same cycle started elsewhere
    // compares as different.
    return 0;
}

int compare_rings(const Ring& a, const Ring& b) { return compare_rings(a, lowest_vertex(a), b, lowest_vertex(b)); }

void sort_holes(std::vector<Ring>& holes) {
    if (holes.size() < 2) return;
    std::vector<std::pair<Vector2i, std::size_t>> keys(holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i) keys[i] = {lowest_vertex(holes[i]), i};
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return compare_rings(holes[a.second], a.first, holes[b.second], b.first) < 0;
    });
    // Rings are moved only after sorting, since the comparator reads them through the stored
    // indices.
    std::vector<Ring> sorted;
    sorted.reserve(holes.size());
    for (const auto& key : keys) sorted.push_back(std::move(holes[key.second]));
    holes = std::move(sorted);
}

}  // namespace

void sort_canonically(std::vector<PolygonRings>& polygons) {
    const std::size_t n = polygons.size();
    // Polygons are sorted as keys holding their lowest vertex, so that most comparisons read one
    // array in order; only polygons sharing a lowest vertex compare their rings.
    struct Key {
        Vector2i lowest;
        std::size_t index;
    };
    std::vector<Key> keys(n);
    // Holes must be in order before the polygon sort below, which compares them position by
    // position.
    parallel_ranges(n, 1024, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            sort_holes(polygons[i].holes);
            keys[i] = {lowest_vertex(polygons[i].vertices), i};
        }
    });
    std::sort(keys.begin(), keys.end(), [&](const Key& ka, const Key& kb) {
        if (ka.lowest[1] != kb.lowest[1]) return ka.lowest[1] < kb.lowest[1];
        if (ka.lowest[0] != kb.lowest[0]) return ka.lowest[0] < kb.lowest[0];
        const PolygonRings& a = polygons[ka.index];
        const PolygonRings& b = polygons[kb.index];
        if (const int c = compare_rings(a.vertices, ka.lowest, b.vertices, kb.lowest)) return c < 0;
        if (a.holes.size() != b.holes.size()) return a.holes.size() < b.holes.size();
        for (std::size_t k = 0; k < a.holes.size(); ++k)
            if (const int c = compare_rings(a.holes[k], b.holes[k])) return c < 0;
        return false;  // identical polygons: either order is the same list
    });
    std::vector<PolygonRings> sorted;
    sorted.reserve(n);
    for (const Key& key : keys) sorted.push_back(std::move(polygons[key.index]));
    polygons = std::move(sorted);
}

std::vector<PolygonRings> nest_oriented_rings(std::vector<Ring> rings, int64_t grid) {
    const std::size_t n = rings.size();
    std::vector<Area> areas(n);
    std::vector<Box2i> boxes(n);
    parallel_for(n, [&](std::size_t i) {
        areas[i] = exact_polygon_area(rings[i]);
        boxes[i] = points_bounds(rings[i]);
    });
    // The ring holding the lowest vertex of all is an outer ring (of those sharing that vertex, the
    // largest: a hole may touch its outer ring there), whatever sense the library gave the rings.
    bool outer_negative = false;
    {
        std::optional<Vector2i> lowest;
        Area largest;
        for (std::size_t i = 0; i < n; ++i) {
            // Rings without area have no usable sign. If no ring has area, the flag stays false
            // and every ring counts as an outer.
            if (rings[i].empty() || areas[i].is_zero()) continue;
            const Vector2i p = lowest_vertex(rings[i]);
            const bool lower = !lowest || p[1] < (*lowest)[1] || (p[1] == (*lowest)[1] && p[0] < (*lowest)[0]);
            // While no vertex is recorded, `lower` is true, so the empty optional is never
            // dereferenced. On a shared vertex the larger ring wins in either order: with
            // magnitudes 4 and 100, the 100 replaces the 4, and a later 4 is skipped.
            if (!lower && !(p == *lowest && largest < areas[i].abs())) continue;
            lowest = p;
            largest = areas[i].abs();
            outer_negative = areas[i].negative;
        }
    }
    std::vector<std::size_t> outers, holes;
    for (std::size_t i = 0; i < n; ++i) {
        const bool hole = !areas[i].is_zero() && areas[i].negative != outer_negative;
        (hole ? holes : outers).push_back(i);
    }

    std::vector<std::size_t> owner(n, no_owner);
    if (!holes.empty() && !outers.empty()) {
        std::vector<Box2i> outer_boxes(outers.size());
        for (std::size_t k = 0; k < outers.size(); ++k) outer_boxes[k] = boxes[outers[k]];
        // The index answers with positions in `outers`, not ring indices, hence the `outers[k]`
        // lookups below.
        const BoxIndex index(outer_boxes);
        std::vector<std::unique_ptr<RingLocator>> locators(outers.size());
        // Locators are finished before the hole loop starts, which then only reads them. Small
        // rings keep a null entry, and that selects the edge-by-edge test.
        parallel_for(outers.size(), [&](std::size_t k) {
            if (rings[outers[k]].size() > indexed_ring_size) locators[k] = std::make_unique<RingLocator>(rings[outers[k]]);
        });
        parallel_for(holes.size(), [&](std::size_t h) {
            const std::size_t hole = holes[h];
            std::vector<uint64_t> candidates;
            for (uint64_t k : index.query(boxes[hole])) {
                const std::size_t outer = outers[k];
                // The strict area test rules out a coincident ring of equal area and any outer
                // without area, because a hole here always has a nonzero one.
                if (box_contains(boxes[outer], boxes[hole]) && areas[hole].abs() < areas[outer].abs()) candidates.push_back(k);
            }
            // Outer rings holding the hole are nested in one another, the smallest innermost.
            std::sort(candidates.begin(), candidates.end(), [&](uint64_t a, uint64_t b) {
                const Area area_a = areas[outers[a]].abs(), area_b = areas[outers[b]].abs();
                // Equal areas fall back to the position in `outers`, so the choice does not depend
                // on the order in which the index returns candidates.
                return area_a != area_b ? area_a < area_b : a < b;
            });
            for (uint64_t k : candidates) {
                const Ring& outer = rings[outers[k]];
                const bool inside = locators[k]
                    ? ring_inside(rings[hole], [&](const Vector2i& p) { return locators[k]->locate(p); })
                    : ring_inside(rings[hole], [&](const Vector2i& p) { return locate_point(p, outer); });
                if (inside) {
                    // Candidates run from smallest to largest, so the first that contains the hole
                    // is the innermost and the search can stop.
                    owner[hole] = outers[k];
                    break;
                }
            }
        });
    }

    std::vector<std::vector<std::size_t>> owned(n);
    // This loop is serial because several holes may append to the same owner's list.
    for (std::size_t hole : holes)
        if (owner[hole] != no_owner) owned[owner[hole]].push_back(hole);
    // Every ring ends up either here or in exactly one `owned` list, so the parallel moves below
    // never touch the same ring twice. With outers 0 and 2, hole 1 inside 0 and hole 3 without an
    // owner, this list becomes 0, 2, 3 and `owned[0]` holds 1.
    std::vector<std::size_t> polygon_rings = outers;
    for (std::size_t hole : holes)
        if (owner[hole] == no_owner) polygon_rings.push_back(hole);
    std::vector<PolygonRings> result(polygon_rings.size());
    parallel_for(polygon_rings.size(), [&](std::size_t k) {
        const std::size_t ring = polygon_rings[k];
        std::vector<Ring> own_holes;
        own_holes.reserve(owned[ring].size());
        for (std::size_t hole : owned[ring]) own_holes.push_back(std::move(rings[hole]));
        result[k] = snapped_rings(std::move(rings[ring]), std::move(own_holes), grid);
    });
    // Sorting comes after snapping so that the order follows the coordinates actually returned.
    sort_canonically(result);
    return result;
}

}  // namespace tessel
