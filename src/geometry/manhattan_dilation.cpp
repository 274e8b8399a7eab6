// Mitred dilation of axis-parallel polygon sets as the axis-parallel union of grown pieces.
#include "geometry/manhattan_dilation.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "core/parallel_sort.hpp"
#include "core/worker_pool.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/box_groups.hpp"
#include "geometry/box_index.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/offset_runs.hpp"
#include "geometry/polygon_boolean.hpp"

namespace tessel {
namespace {

// Coordinates and distance below this give exact offset points in the library's doubles.
constexpr int64_t exact_limit = int64_t(1) << 50;
// Rings are checked for simplicity pair by pair of edges, so only small ones are taken.
constexpr std::size_t max_ring_vertices = 256;
constexpr std::size_t max_ring_corners = 64;
// Polygons per task of the worker threads: most take a few dozen nanoseconds.
constexpr std::size_t polygons_per_task = 1024;
// Groups go to the axis-parallel engine in runs of about this many vertices: its fixed cost is paid
// once per run, and runs stay short enough to spread over the threads (as `boolean_rings` batches
// its clusters).
constexpr std::size_t vertices_per_run = 1024;
// Up to this many seams or points are placed by looking at every grown box instead of through an
// index: building one costs about as much as looking at every box a few dozen times.
constexpr std::size_t max_queries_without_index = 32;

// Hash buckets sorted on the worker threads: one per 8,192 items, at most 64, so that small sets
// do not pay for starting threads.
int bucket_bits(std::size_t items) {
    int bits = 0;
    while (bits < 6 && (items >> (13 + bits)) > 0) ++bits;
    return bits;
}

bool lower(const Vector2i& a, const Vector2i& b) { return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0]; }

PolygonRings box_piece(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    return {{{{x0, y0}}, {{x1, y0}}, {{x1, y1}}, {{x0, y1}}}, {}};
}

// The box of a ring of four axis-parallel edges of non-zero length, turning the same way at every
// corner; nothing for any other ring.
std::optional<Box2i> rectangle_box(const Ring& r) {
    if (r.size() != 4) return std::nullopt;
    const bool vertical_first = r[0][0] == r[1][0] && r[1][1] == r[2][1] && r[2][0] == r[3][0] && r[3][1] == r[0][1];
    const bool horizontal_first = r[0][1] == r[1][1] && r[1][0] == r[2][0] && r[2][1] == r[3][1] && r[3][0] == r[0][0];
    if (!vertical_first && !horizontal_first) return std::nullopt;
    if (r[0][0] == r[2][0] || r[0][1] == r[2][1]) return std::nullopt;
    return Box2i{{{std::min(r[0][0], r[2][0]), std::min(r[0][1], r[2][1])}},
                 {{std::max(r[0][0], r[2][0]), std::max(r[0][1], r[2][1])}}};
}

bool within(const Ring& ring, int64_t limit, int64_t grid) {
    for (const Vector2i& p : ring) {
        if (p[0] < -limit || p[0] > limit || p[1] < -limit || p[1] > limit) return false;
        if (grid > 1 && (p[0] % grid != 0 || p[1] % grid != 0)) return false;
    }
    return true;
}

// The rectangles between the edges of an oriented ring of corners and their copies moved d to the
// right, and the squares between each left-turning corner and its mitre point.
void add_ring_pieces(const Ring& corners, int64_t d, std::vector<PolygonRings>& pieces) {
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = corners[i];
        const Vector2i& b = corners[(i + 1) % n];
        const Vector2i& c = corners[(i + 2) % n];
        // Right of the direction (tx, ty) lies (ty, -tx).
        const int64_t tx = (b[0] > a[0]) - (b[0] < a[0]), ty = (b[1] > a[1]) - (b[1] < a[1]);
        const int64_t nx = ty * d, ny = -tx * d;
        pieces.push_back(box_piece(a[0], a[1], b[0] + nx, b[1] + ny));
        const int64_t ux = (c[0] > b[0]) - (c[0] < b[0]), uy = (c[1] > b[1]) - (c[1] < b[1]);
        if (tx * uy - ty * ux > 0) pieces.push_back(box_piece(b[0], b[1], b[0] + nx + uy * d, b[1] + ny - ux * d));
    }
}

// The offset ring the library makes of an oriented ring of corners: the mitre point at a left
// turn; at a right turn the end of the moved edge, the corner itself and the start of the next.
Ring offset_ring(const Ring& corners, int64_t d) {
    const std::size_t n = corners.size();
    Ring ring;
    ring.reserve(n + 2 * (n / 2));
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i& a = corners[(i + n - 1) % n];
        const Vector2i& b = corners[i];
        const Vector2i& c = corners[(i + 1) % n];
        const int64_t tx = (b[0] > a[0]) - (b[0] < a[0]), ty = (b[1] > a[1]) - (b[1] < a[1]);
        const int64_t ux = (c[0] > b[0]) - (c[0] < b[0]), uy = (c[1] > b[1]) - (c[1] < b[1]);
        if (tx * uy - ty * ux > 0) {
            ring.push_back({{b[0] + (ty + uy) * d, b[1] - (tx + ux) * d}});
        } else {
            ring.push_back({{b[0] + ty * d, b[1] - tx * d}});
            ring.push_back(b);
            ring.push_back({{b[0] + uy * d, b[1] - ux * d}});
        }
    }
    return ring;
}

// An edge of an offset ring on its line: `line` the x of a vertical edge or the y of a horizontal
// one, [low, high] its span along the line, `forward` whether it runs toward larger coordinates;
// `rectangle` whether its ring is a grown rectangle.
struct LineEdge {
    bool vertical;
    int64_t line;
    int64_t low, high;
    bool forward;
    bool rectangle;
};

// Where offset edges run along each other in opposite directions: the filled sides meet along a
// line that the library may keep as a seam between two polygons (or a slit in one), while the union
// closes it. `rectangles_only` tells whether every edge on that line comes from a grown rectangle.
struct Seam {
    bool vertical;
    int64_t line;
    int64_t low, high;
    bool rectangles_only;
};

// Each ring with whether it is a grown rectangle, and grown rectangles given as boxes (their rings
// counter-clockwise).
std::vector<Seam> opposite_overlaps(const std::vector<std::pair<const Ring*, bool>>& rings,
                                    const std::vector<Box2i>& rectangles) {
    std::size_t edges = 4 * rectangles.size();
    for (const auto& entry : rings) edges += entry.first->size();
    const int bits = bucket_bits(edges);
    const std::size_t buckets = std::size_t(1) << bits;
    auto bucket_of = [bits](const LineEdge& e) {
        return bits == 0 ? 0 : std::size_t(((uint64_t(e.line) * 0x9E3779B97F4A7C15ull) ^ uint64_t(e.vertical)) >> (64 - bits));
    };
    auto each_edge = [&](auto&& visit) {
        for (const auto& [ring, rectangle] : rings)
            for (std::size_t i = 0; i < ring->size(); ++i) {
                const Vector2i& a = (*ring)[i];
                const Vector2i& b = (*ring)[(i + 1) % ring->size()];
                if (a == b) continue;
                const bool vertical = a[0] == b[0];
                const int axis = vertical ? 1 : 0;
                visit(LineEdge{vertical, a[1 - axis], std::min(a[axis], b[axis]), std::max(a[axis], b[axis]),
                               b[axis] > a[axis], rectangle});
            }
        for (const Box2i& b : rectangles) {
            visit(LineEdge{false, b.min[1], b.min[0], b.max[0], true, true});
            visit(LineEdge{true, b.max[0], b.min[1], b.max[1], true, true});
            visit(LineEdge{false, b.max[1], b.min[0], b.max[0], false, true});
            visit(LineEdge{true, b.min[0], b.min[1], b.max[1], false, true});
        }
    };
    // Only lines holding edges of both directions can hold a seam, and on most inputs they are few:
    // the directions seen on each line are marked in a table hashed by line (lines sharing a slot
    // only let a few more edges through), and only edges of slots marked both ways are sorted.
    int slot_bits = 4;
    while ((std::size_t(1) << slot_bits) < 4 * edges) ++slot_bits;
    auto slot_of = [slot_bits](const LineEdge& e) {
        return std::size_t(((uint64_t(e.line) ^ (uint64_t(e.vertical) << 63)) * 0xC2B2AE3D27D4EB4Full) >> (64 - slot_bits));
    };
    std::vector<uint8_t> directions(std::size_t(1) << slot_bits, 0);
    each_edge([&](const LineEdge& e) { directions[slot_of(e)] |= uint8_t(1 + e.forward); });
    std::vector<std::vector<LineEdge>> lists(buckets);
    each_edge([&](const LineEdge& e) {
        if (directions[slot_of(e)] == 3) lists[bucket_of(e)].push_back(e);
    });
    std::vector<std::vector<Seam>> found(buckets);
    parallel_for(buckets, [&](std::size_t k) {
        std::vector<LineEdge>& list = lists[k];
        std::sort(list.begin(), list.end(), [](const LineEdge& a, const LineEdge& b) {
            if (a.vertical != b.vertical) return a.vertical < b.vertical;
            if (a.line != b.line) return a.line < b.line;
            return a.low < b.low;
        });
        for (std::size_t first = 0; first < list.size();) {
            std::size_t last = first;
            bool rectangles_only = true;
            while (last < list.size() && list[last].vertical == list[first].vertical && list[last].line == list[first].line)
                rectangles_only = list[last++].rectangle && rectangles_only;
            // Furthest end so far of the backward and of the forward edges; every earlier edge starts
            // at or before the current one, so the opposite ones reaching past its start cover one
            // span from there.
            int64_t reach[2] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
            for (std::size_t i = first; i < last; ++i) {
                const LineEdge& e = list[i];
                if (reach[!e.forward] > e.low)
                    found[k].push_back({e.vertical, e.line, e.low, std::min(e.high, reach[!e.forward]), rectangles_only});
                reach[e.forward] = std::max(reach[e.forward], e.high);
            }
            first = last;
        }
    });
    std::vector<Seam> seams;
    for (const std::vector<Seam>& list : found) seams.insert(seams.end(), list.begin(), list.end());
    return seams;
}

// True when grown rectangles hold the whole seam inside (the line strictly between their sides,
// every point of the span within one of them). Only rectangles meet there, each filled on one side
// of its edge, so the winding on either side exceeds the number of edges that could lower it: it
// never drops to zero along the seam, whatever order the library takes the edges in, and no seam
// is left. Without an index every box is looked at.
bool covered_seam(const Seam& seam, const std::vector<Box2i>& boxes, const BoxIndex* index) {
    const int along = seam.vertical ? 1 : 0;
    Box2i query;
    query.min[along] = seam.low;
    query.max[along] = seam.high;
    query.min[1 - along] = query.max[1 - along] = seam.line;
    std::vector<std::pair<int64_t, int64_t>> spans;
    auto take = [&](const Box2i& b) {
        if (b.min[1 - along] < seam.line && seam.line < b.max[1 - along]) spans.emplace_back(b.min[along], b.max[along]);
    };
    if (index) {
        for (const uint64_t k : index->query(query)) take(boxes[k]);
    } else {
        for (const Box2i& b : boxes)
            if (boxes_meet(b, query)) take(b);
    }
    std::sort(spans.begin(), spans.end());
    int64_t reached = seam.low;
    for (const auto& [low, high] : spans) {
        if (low > reached) break;
        reached = std::max(reached, high);
    }
    return reached >= seam.high;
}

// What one polygon adds to the union; `ok` false when it falls outside the exact cases.
struct Grown {
    bool ok = false;
    bool has_holes = false;
    std::optional<Box2i> rectangle;
    std::vector<PolygonRings> pieces;  // edge rectangles and corner squares of every ring
    std::vector<Ring> offset;          // the library's offset ring of every ring
    Vector2i lowest{};                 // the library's lowest point (largest y, then smallest x)
    bool lowest_in_hole = false;
};

Grown grow(const PolygonRings& polygon, int64_t d, int64_t grid) {
    Grown grown;
    const int64_t limit = exact_limit - d;
    if (!within(polygon.vertices, limit, grid)) return grown;
    for (const Ring& hole : polygon.holes)
        if (!within(hole, limit, grid)) return grown;
    grown.has_holes = !polygon.holes.empty();
    if (!grown.has_holes) grown.rectangle = rectangle_box(polygon.vertices);
    if (grown.rectangle) {
        grown.ok = true;
        grown.lowest = {{grown.rectangle->min[0], grown.rectangle->max[1]}};
        return grown;
    }
    const Area outer_area = exact_polygon_area(polygon.vertices);
    if (outer_area.is_zero()) return grown;
    bool first = true;
    auto take = [&](const Ring& ring, bool hole) {
        if (ring.size() > max_ring_vertices) return false;
        if (hole) {
            const Area area = exact_polygon_area(ring);
            if (area.is_zero() || area.negative == outer_area.negative) return false;
        }
        Ring corners = manhattan_corners(ring);  // counter-clockwise
        if (corners.empty() || corners.size() > max_ring_corners || !is_simple_manhattan_ring(corners)) return false;
        if (hole) std::reverse(corners.begin(), corners.end());
        for (const Vector2i& p : corners) {
            if (first || p[1] > grown.lowest[1] || (p[1] == grown.lowest[1] && p[0] < grown.lowest[0])) {
                grown.lowest = p;
                grown.lowest_in_hole = hole;
            }
            first = false;
        }
        add_ring_pieces(corners, d, grown.pieces);
        grown.offset.push_back(offset_ring(corners, d));
        return true;
    };
    if (!take(polygon.vertices, false)) return grown;
    for (const Ring& hole : polygon.holes)
        if (!take(hole, true)) return grown;
    grown.ok = true;
    return grown;
}

// Drops straight vertices (the union keeps every point where an input edge met a result edge) and
// starts the ring at its lowest vertex.
void clean(Ring& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return;
    const Vector2i first = ring[0];
    Vector2i previous = ring[n - 1];
    std::size_t kept = 0, start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2i b = ring[i];
        const Vector2i& c = i + 1 < n ? ring[i + 1] : first;
        const bool straight = (previous[0] == b[0] && b[0] == c[0]) || (previous[1] == b[1] && b[1] == c[1]);
        previous = b;
        if (straight) continue;
        if (kept > 0 && lower(b, ring[start])) start = kept;
        ring[kept++] = b;
    }
    ring.resize(kept);
    std::rotate(ring.begin(), ring.begin() + std::ptrdiff_t(start), ring.end());
}

// The points that are vertices of two rings, or twice of one: rings touching there. Points are
// spread over buckets by a hash of their coordinates (equal points share a bucket), each sorted on
// its own.
std::vector<Vector2i> touching_points(const std::vector<PolygonRings>& polygons) {
    std::size_t count = 0;
    for (const PolygonRings& p : polygons) {
        count += p.vertices.size();
        for (const Ring& hole : p.holes) count += hole.size();
    }
    const int bits = bucket_bits(count);
    const std::size_t buckets = std::size_t(1) << bits;
    auto bucket_of = [bits](const Vector2i& p) {
        const uint64_t h = (uint64_t(p[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(p[1]) * 0xC2B2AE3D27D4EB4Full);
        return bits == 0 ? 0 : std::size_t(h >> (64 - bits));
    };
    std::vector<std::size_t> start(buckets + 1, 0);
    auto each_point = [&](auto&& visit) {
        for (const PolygonRings& p : polygons) {
            for (const Vector2i& q : p.vertices) visit(q);
            for (const Ring& hole : p.holes)
                for (const Vector2i& q : hole) visit(q);
        }
    };
    each_point([&](const Vector2i& q) { ++start[bucket_of(q) + 1]; });
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<Vector2i> points(start[buckets]);
    std::vector<std::size_t> filled(start.begin(), start.end() - 1);
    each_point([&](const Vector2i& q) { points[filled[bucket_of(q)]++] = q; });
    std::vector<std::vector<Vector2i>> touching(buckets);
    parallel_for(buckets, [&](std::size_t b) {
        auto first = points.begin() + std::ptrdiff_t(start[b]), last = points.begin() + std::ptrdiff_t(start[b + 1]);
        std::sort(first, last, [](const Vector2i& a, const Vector2i& c) { return lower(a, c); });
        for (auto it = std::adjacent_find(first, last); it != last; it = std::adjacent_find(it + 1, last))
            touching[b].push_back(*it);
    });
    std::vector<Vector2i> all;
    for (const std::vector<Vector2i>& list : touching) all.insert(all.end(), list.begin(), list.end());
    return all;
}

// A grown rectangle with the group of the polygon it comes from.
struct GroupedBox {
    Box2i box;
    uint32_t group;
};

// Rectangles of the same extent across `axis` whose extents along it overlap or touch, united into
// one rectangle each: a grating's strips, grown until they meet, become a few pieces for the union.
// The region, and so the union's polygons once cleaned, stays the same; rectangles that meet share
// their group.
std::vector<GroupedBox> join_aligned(std::vector<GroupedBox> boxes, int axis) {
    const int across = 1 - axis;
    // Every coordinate takes part, so only equal boxes (of one group) tie: the order is the same on
    // any thread count.
    parallel_sort(boxes, [&](const GroupedBox& p, const GroupedBox& q) {
        const Box2i& a = p.box;
        const Box2i& b = q.box;
        if (a.min[across] != b.min[across]) return a.min[across] < b.min[across];
        if (a.max[across] != b.max[across]) return a.max[across] < b.max[across];
        if (a.min[axis] != b.min[axis]) return a.min[axis] < b.min[axis];
        return a.max[axis] < b.max[axis];
    });
    std::vector<GroupedBox> joined;
    joined.reserve(boxes.size());
    for (const GroupedBox& g : boxes) {
        const Box2i& b = g.box;
        if (!joined.empty()) {
            Box2i& last = joined.back().box;
            if (last.min[across] == b.min[across] && last.max[across] == b.max[across] && b.min[axis] <= last.max[axis]) {
                last.max[axis] = std::max(last.max[axis], b.max[axis]);
                continue;
            }
        }
        joined.push_back(g);
    }
    return joined;
}

Box2i no_box() {
    constexpr int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    return Box2i{{{high, high}}, {{low, low}}};
}

void widen(Box2i& box, const Box2i& other) {
    for (int axis = 0; axis < 2; ++axis) {
        box.min[axis] = std::min(box.min[axis], other.min[axis]);
        box.max[axis] = std::max(box.max[axis], other.max[axis]);
    }
}

void widen(Box2i& box, const Ring& ring) {
    for (const Vector2i& q : ring) widen(box, Box2i{q, q});
}

// The positions of items in order of their groups (numbers below `group_count`), and where each
// group's positions start (with the end).
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> by_group(std::size_t items, auto group_of,
                                                                 std::size_t group_count) {
    std::vector<uint32_t> start(group_count + 1, 0);
    for (std::size_t k = 0; k < items; ++k) ++start[group_of(k) + 1];
    for (std::size_t g = 0; g < group_count; ++g) start[g + 1] += start[g];
    std::vector<uint32_t> order(items);
    std::vector<uint32_t> filled(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < items; ++k) order[filled[group_of(k)]++] = uint32_t(k);
    return {std::move(order), std::move(start)};
}

// The union of pieces and grown rectangles in groups that lie apart (nothing meets anything of
// another group), in no particular order: the polygons `boolean_rings` gives for the pieces with
// the rectangles joined by `join_aligned`, without its search for clusters, which the groups
// already are. Groups in order of their numbers (below `group_count`) go to the axis-parallel
// engine in runs of about `vertices_per_run` vertices on the worker threads (framed as the facade
// frames them), where their rectangles are joined too; a group that is one rectangle once joined
// needs no run.
std::vector<PolygonRings> united_groups(const RingsRefs& pieces, const std::vector<uint32_t>& piece_groups,
                                        const std::vector<GroupedBox>& rectangles, std::size_t group_count,
                                        int64_t grid) {
    const auto [piece_order, piece_start] =
        by_group(pieces.size(), [&](std::size_t k) { return piece_groups[k]; }, group_count);
    const auto [box_order, box_start] =
        by_group(rectangles.size(), [&](std::size_t k) { return rectangles[k].group; }, group_count);
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    Box2i all = no_box();
    std::size_t run_start = 0, run_vertices = 0;
    for (std::size_t g = 0; g < group_count; ++g) {
        for (std::size_t k = piece_start[g]; k < piece_start[g + 1]; ++k) {
            const PolygonRings& piece = *pieces[piece_order[k]];
            run_vertices += piece.vertices.size();
            for (const Ring& hole : piece.holes) run_vertices += hole.size();
            widen(all, piece.vertices);
        }
        for (std::size_t k = box_start[g]; k < box_start[g + 1]; ++k) {
            run_vertices += 4;
            widen(all, rectangles[box_order[k]].box);
        }
        if (run_vertices >= vertices_per_run || g + 1 == group_count) {
            if (piece_start[g + 1] + box_start[g + 1] > piece_start[run_start] + box_start[run_start])
                runs.emplace_back(run_start, g + 1);
            run_start = g + 1;
            run_vertices = 0;
        }
    }
    std::vector<std::vector<PolygonRings>> results(runs.size());
    parallel_for(runs.size(), [&](std::size_t r) {
        std::vector<PolygonRings>& out = results[r];
        const auto [first_group, last_group] = runs[r];
        // Each group's rectangles joined; kept in one list so that the engine can point at them.
        std::vector<PolygonRings> joined;
        std::vector<std::size_t> joined_start{0};
        for (std::size_t g = first_group; g < last_group; ++g) {
            std::vector<GroupedBox> boxes;
            boxes.reserve(box_start[g + 1] - box_start[g]);
            for (std::size_t k = box_start[g]; k < box_start[g + 1]; ++k) boxes.push_back(rectangles[box_order[k]]);
            if (!boxes.empty())
                for (const GroupedBox& b : join_aligned(join_aligned(std::move(boxes), 1), 0))
                    joined.push_back(box_piece(b.box.min[0], b.box.min[1], b.box.max[0], b.box.max[1]));
            joined_start.push_back(joined.size());
        }
        RingsRefs engine;
        Box2i box = no_box();
        for (std::size_t g = first_group; g < last_group; ++g) {
            const std::size_t j0 = joined_start[g - first_group], j1 = joined_start[g - first_group + 1];
            if (piece_start[g + 1] == piece_start[g] && j1 - j0 == 1) {
                out.push_back(std::move(joined[j0]));
                continue;
            }
            for (std::size_t k = piece_start[g]; k < piece_start[g + 1]; ++k) {
                engine.push_back(pieces[piece_order[k]]);
                widen(box, pieces[piece_order[k]]->vertices);
            }
            for (std::size_t j = j0; j < j1; ++j) {
                engine.push_back(&joined[j]);
                widen(box, joined[j].vertices);
            }
        }
        if (engine.empty()) return;
        EngineResult united = manhattan_boolean(engine, {}, boolean_union, engine_frame(all, box), grid);
        for (PolygonRings& polygon : united.polygons) out.push_back(std::move(polygon));
    });
    std::vector<PolygonRings> polygons;
    for (std::vector<PolygonRings>& list : results)
        for (PolygonRings& polygon : list) polygons.push_back(std::move(polygon));
    return polygons;
}

// Groups of the polygons whose grown boxes hold any of `points`; without an index every box is
// looked at.
void mark_groups_at(const std::vector<Vector2i>& points, const std::vector<Box2i>& boxes, const BoxIndex* index,
                    const std::vector<uint32_t>& group, std::vector<char>& marked) {
    for (const Vector2i& p : points) {
        if (index) {
            for (const uint64_t k : index->query(Box2i{p, p}))
                if (box_contains(boxes[k], p)) marked[group[k]] = 1;
        } else {
            for (std::size_t k = 0; k < boxes.size(); ++k)
                if (box_contains(boxes[k], p)) marked[group[k]] = 1;
        }
    }
}

// One dilation: the polygons grown one by one, their grown boxes and groups, what goes to the
// union, and the phases in the order they run. A phase that returns false found polygons the
// dilation does not handle, which are then left to the library as a whole.
class Dilation {
public:
    Dilation(const RingsRefs& polygons, int64_t distance, GridSettings settings)
        : polygons_(polygons), distance_(distance), settings_(settings), n_(polygons.size()) {}

    // Every polygon's rectangle or pieces and offset rings, on the threads; false when one falls
    // outside what the union gives exactly, or when the lowest point lies in a hole.
    bool grow_polygons();
    // The grown boxes and their groups; rectangles alone in their group stand apart.
    void group_boxes();
    // The grown rectangle of each rectangle standing apart, or the pieces of each rectangle when
    // any polygon has holes.
    void grow_rectangles();
    // Marks the groups holding a seam the library may keep; false when one needs the groups and
    // there are none.
    bool mark_seams();
    // The pieces of the groups left to the union, and the rectangles (joined when there are no
    // groups).
    void collect_pieces();
    // The union of the pieces, without the polygons of groups whose rings touch at a point;
    // false when such a point needs the groups and there are none.
    bool unite();
    // The result: the union's polygons, the rectangles standing apart and the polygons of the
    // marked groups for the library; nothing when the library's sense would turn with them.
    std::optional<ManhattanDilation> finish();

private:
    // Whether the library would take its sense from a hole: the first ring holding the lowest
    // point of the polygons `taken` picks.
    template <class Taken>
    bool lowest_in_hole(Taken&& taken) const {
        const Grown* lowest = nullptr;
        for (std::size_t i = 0; i < n_; ++i) {
            if (!taken(i)) continue;
            const Grown& g = grown_[i];
            if (!lowest || g.lowest[1] > lowest->lowest[1] ||
                (g.lowest[1] == lowest->lowest[1] && g.lowest[0] < lowest->lowest[0]))
                lowest = &g;
        }
        return lowest && lowest->lowest_in_hole;
    }
    const BoxIndex& box_index() {
        if (!index_) index_ = std::make_unique<BoxIndex>(boxes_);
        return *index_;
    }
    const BoxIndex* index_for(std::size_t queries) {
        return queries > max_queries_without_index ? &box_index() : nullptr;
    }
    // The low ends of the seams no grown rectangle covers.
    std::vector<Vector2i> uncovered_seam_ends();

    const RingsRefs& polygons_;
    const int64_t distance_;
    const GridSettings settings_;
    const std::size_t n_;
    std::vector<Grown> grown_;
    bool any_holes_ = false;
    std::vector<Box2i> boxes_;
    std::optional<std::vector<uint32_t>> group_;
    std::vector<char> apart_, marked_;
    std::unique_ptr<BoxIndex> index_;
    std::vector<PolygonRings> own_;
    RingsRefs pieces_;
    std::vector<uint32_t> piece_groups_;  // the group of each piece (all 0 without groups)
    std::vector<GroupedBox> rectangles_;
    std::vector<PolygonRings> joined_;
    ManhattanDilation result_;
};

bool Dilation::grow_polygons() {
    grown_.resize(n_);
    std::atomic<bool> ok{true};
    parallel_ranges(n_, polygons_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last && ok.load(std::memory_order_relaxed); ++i) {
            grown_[i] = grow(*polygons_[i], distance_, settings_.grid);
            if (!grown_[i].ok) ok.store(false, std::memory_order_relaxed);
        }
    });
    if (!ok) return false;
    any_holes_ = std::any_of(grown_.begin(), grown_.end(), [](const Grown& g) { return g.has_holes; });
    // The library takes the sense of all its rings from the first ring holding the lowest point; a
    // hole there would turn the dilation into an erosion.
    return !(any_holes_ && lowest_in_hole([](std::size_t) { return true; }));
}

void Dilation::group_boxes() {
    // Groups of polygons whose grown boxes meet, directly or through others: their offsets never
    // share a point with another group's, and a group may go to the library on its own (it then
    // gives the polygons it gives within all of them, as long as the library's sense stays).
    const int64_t distance = distance_;
    boxes_.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        const Box2i b = grown_[i].rectangle ? *grown_[i].rectangle : points_bounds(polygons_[i]->vertices);
        boxes_[i] = {{{b.min[0] - distance, b.min[1] - distance}}, {{b.max[0] + distance, b.max[1] + distance}}};
    }
    // Nothing when finding the groups would take longer than the union saves.
    group_ = grid_groups(boxes_, 64 * n_ + 4096);
    apart_.assign(n_, 0);
    marked_.assign(n_, 0);
    if (group_ && !any_holes_) {
        std::vector<uint32_t> size(n_, 0);
        for (std::size_t i = 0; i < n_; ++i) ++size[(*group_)[i]];
        for (std::size_t i = 0; i < n_; ++i) apart_[i] = grown_[i].rectangle && size[(*group_)[i]] == 1;
    }
}

void Dilation::grow_rectangles() {
    // Without holes anywhere, a rectangle becomes the rectangle grown by d (its grown box); one that
    // meets no other polygon's grown box is already a polygon of the result. Everything else goes to
    // the union as the polygon itself with its edge rectangles and corner squares, so that winding
    // counts stay exact.
    own_.resize(n_);
    parallel_ranges(n_, polygons_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            if (!grown_[i].rectangle) continue;
            if (any_holes_)
                add_ring_pieces(manhattan_corners(polygons_[i]->vertices), distance_, grown_[i].pieces);
            else if (apart_[i])
                own_[i] = box_piece(boxes_[i].min[0], boxes_[i].min[1], boxes_[i].max[0], boxes_[i].max[1]);
        }
    });
}

std::vector<Vector2i> Dilation::uncovered_seam_ends() {
    std::vector<std::pair<const Ring*, bool>> offsets;
    std::vector<Box2i> grown_rectangles;
    std::vector<Ring> rectangle_offsets;
    for (std::size_t i = 0; i < n_; ++i)
        if (grown_[i].rectangle && any_holes_)
            rectangle_offsets.push_back(offset_ring(manhattan_corners(polygons_[i]->vertices), distance_));
    std::size_t next = 0;
    for (std::size_t i = 0; i < n_; ++i) {
        if (grown_[i].rectangle && !any_holes_) {
            if (!apart_[i]) grown_rectangles.push_back(boxes_[i]);
            continue;
        }
        if (grown_[i].rectangle) {
            offsets.emplace_back(&rectangle_offsets[next++], false);
            continue;
        }
        for (const Ring& ring : grown_[i].offset) offsets.emplace_back(&ring, false);
    }
    const std::vector<Seam> seams = opposite_overlaps(offsets, grown_rectangles);
    std::vector<Vector2i> ends;
    if (seams.empty()) return ends;
    std::vector<Box2i> rectangles;
    for (std::size_t i = 0; i < n_; ++i)
        if (grown_[i].rectangle && !apart_[i]) rectangles.push_back(boxes_[i]);
    std::unique_ptr<BoxIndex> rectangle_index;
    if (!any_holes_ && seams.size() > max_queries_without_index)
        rectangle_index = std::make_unique<BoxIndex>(rectangles);
    std::vector<char> covered(seams.size(), 0);
    parallel_ranges(seams.size(), polygons_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            covered[k] = !any_holes_ && seams[k].rectangles_only &&
                         covered_seam(seams[k], rectangles, rectangle_index.get());
    });
    for (std::size_t k = 0; k < seams.size(); ++k) {
        if (covered[k]) continue;
        const Seam& seam = seams[k];
        const int along = seam.vertical ? 1 : 0;
        Vector2i p;
        p[along] = seam.low;
        p[1 - along] = seam.line;
        ends.push_back(p);
    }
    return ends;
}

bool Dilation::mark_seams() {
    // Seams the library may keep: groups holding one go to the library, unless a grown rectangle
    // covers the seam.
    const std::vector<Vector2i> ends = uncovered_seam_ends();
    // Covered seams leave nothing to the library, so only an uncovered one needs the groups (which
    // long strips, crowding the grid, can make too dear to find).
    if (ends.empty()) return true;
    if (!group_) return false;
    mark_groups_at(ends, boxes_, index_for(ends.size()), *group_, marked_);
    return true;
}

void Dilation::collect_pieces() {
    for (std::size_t i = 0; i < n_; ++i) {
        const uint32_t g = group_ ? (*group_)[i] : 0;
        if (marked_[g] || apart_[i]) continue;
        if (grown_[i].rectangle && !any_holes_) {
            rectangles_.push_back({boxes_[i], g});
            continue;
        }
        pieces_.push_back(polygons_[i]);
        for (const PolygonRings& piece : grown_[i].pieces) pieces_.push_back(&piece);
        piece_groups_.resize(pieces_.size(), g);
    }
}

bool Dilation::unite() {
    const bool any_pieces = !pieces_.empty() || !rectangles_.empty();
    if (!group_) {
        for (const GroupedBox& b : join_aligned(join_aligned(std::move(rectangles_), 1), 0))
            joined_.push_back(box_piece(b.box.min[0], b.box.min[1], b.box.max[0], b.box.max[1]));
        for (const PolygonRings& piece : joined_) pieces_.push_back(&piece);
    }
    if (!any_pieces) return true;
    result_.polygons = group_ ? united_groups(pieces_, piece_groups_, rectangles_, n_, settings_.grid)
                              : boolean_rings(pieces_, {}, boolean_union, settings_);
    const std::vector<Vector2i> touching = touching_points(result_.polygons);
    if (!touching.empty()) {
        if (!group_) return false;
        mark_groups_at(touching, boxes_, index_for(touching.size()), *group_, marked_);
        // Polygons of the groups now marked leave the union's result (any vertex of a polygon lies
        // in a grown box of its own group and of no other).
        std::vector<PolygonRings> kept;
        for (PolygonRings& polygon : result_.polygons) {
            const Box2i at{polygon.vertices.front(), polygon.vertices.front()};
            bool drop = false;
            for (const uint64_t k : box_index().query(at))
                drop = drop || (box_contains(boxes_[k], at) && marked_[(*group_)[k]]);
            if (!drop) kept.push_back(std::move(polygon));
        }
        result_.polygons = std::move(kept);
    }
    parallel_ranges(result_.polygons.size(), polygons_per_task, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            clean(result_.polygons[i].vertices);
            for (Ring& hole : result_.polygons[i].holes) clean(hole);
        }
    });
    return true;
}

std::optional<ManhattanDilation> Dilation::finish() {
    // Grown rectangles standing apart, counter-clockwise from their lowest corner.
    for (std::size_t i = 0; i < n_; ++i)
        if (apart_[i]) result_.polygons.push_back(std::move(own_[i]));
    for (std::size_t i = 0; i < n_; ++i)
        if (group_ && marked_[(*group_)[i]]) result_.library.push_back(uint32_t(i));
    if (any_holes_ && lowest_in_hole([&](std::size_t i) { return group_ && marked_[(*group_)[i]]; }))
        return std::nullopt;
    return std::move(result_);
}

}  // namespace

void start_at_lowest_vertex(std::vector<PolygonRings>& polygons) {
    auto turn = [](Ring& ring) {
        auto lowest = std::min_element(ring.begin(), ring.end(), lower);
        std::rotate(ring.begin(), lowest, ring.end());
    };
    for (PolygonRings& polygon : polygons) {
        turn(polygon.vertices);
        for (Ring& hole : polygon.holes) turn(hole);
    }
}

std::optional<ManhattanDilation> dilate_manhattan(const RingsRefs& polygons, int64_t distance, GridSettings settings) {
    if (polygons.empty() || distance <= 0 || distance >= exact_limit) return std::nullopt;
    if (settings.grid > 1 && distance % settings.grid != 0) return std::nullopt;
    Dilation dilation(polygons, distance, settings);
    if (!dilation.grow_polygons()) return std::nullopt;
    dilation.group_boxes();
    dilation.grow_rectangles();
    if (!dilation.mark_seams()) return std::nullopt;
    dilation.collect_pieces();
    if (!dilation.unite()) return std::nullopt;
    return dilation.finish();
}

}  // namespace tessel
