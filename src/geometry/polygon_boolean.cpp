// Boolean operations on polygon sets: clusters of operands, their frames, the engine for each and
// the merge of their results.
#include "geometry/polygon_boolean.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>

#include "core/exact_arithmetic.hpp"
#include "core/key_sort.hpp"
#include "core/worker_pool.hpp"
#include "geometry/boolean_engines.hpp"
#include "geometry/box_groups.hpp"
#include "geometry/geometry_utils.hpp"
#include "geometry/wide_boolean.hpp"

namespace tessel {

namespace {

// Slopes are compared with unsigned 64-bit products of coordinate differences. Operands are moved
// so that their joint box is centred on the origin (a translation by whole units changes nothing
// in the result); a box wider or higher than the exact limit is split into clusters moved each on
// its own.
constexpr int128 max_extent = boolean_max_extent;
// Moved coordinates handed to the 90-degree engine stay within this bound, far from overflow in
// its own sums of coordinates.
constexpr int128 manhattan_limit = int128(1) << 62;
// Below this many polygons one engine run costs about what finding clusters would.
constexpr std::size_t min_polygons_to_split = 8;
// Clusters go to the threads in chunks of about an eighth of each thread's share of the vertices,
// so that uneven chunks still balance, but of at least `min_chunk_vertices`, so that a thread's
// start (tens of microseconds) is paid for by its work.
constexpr std::size_t min_chunk_vertices = 256;
constexpr std::size_t chunks_per_thread = 8;
// The arbitrary-angle engine hands its edges to the threads in ranges of 4096; a slanted cluster
// of fewer than two ranges' worth of vertices gains nothing from running with all threads.
constexpr std::size_t min_threaded_cluster_vertices = 8192;
// Small clusters are joined into engine runs of up to this many vertices (measured on scattered
// single rectangles: a third less time than one run per cluster; no loss on scenes of dozens of
// vertices a cluster).
constexpr std::size_t max_batch_vertices = 1024;

// One non-null polygon of either operand with its box (all rings, holes included: a hole reaching
// out of its polygon still changes the winding counts there).
struct Piece {
    const PolygonRings* polygon = nullptr;
    bool second_operand = false;
    Box2i box;
    std::size_t vertices = 0;
};

void widen(Box2i& box, const Ring& ring) {
    for (const Vector2i& p : ring) {
        box.min = {{std::min(box.min[0], p[0]), std::min(box.min[1], p[1])}};
        box.max = {{std::max(box.max[0], p[0]), std::max(box.max[1], p[1])}};
    }
}

Box2i empty_box() {
    constexpr int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
    Box2i box;
    box.min = {{high, high}};
    box.max = {{low, low}};
    return box;
}

// The polygons that carry at least one vertex, first operand first, each in its operand's order.
std::vector<Piece> pieces_of(const RingsRefs& a, const RingsRefs& b) {
    std::vector<Piece> pieces;
    pieces.reserve(a.size() + b.size());
    // The operands may be one and the same vector.
    for (const bool second : {false, true}) {
        for (const PolygonRings* polygon : second ? b : a) {
            if (!polygon) continue;
            Piece piece{polygon, second, empty_box(), polygon->vertices.size()};
            widen(piece.box, polygon->vertices);
            for (const Ring& hole : polygon->holes) {
                widen(piece.box, hole);
                piece.vertices += hole.size();
            }
            if (piece.vertices > 0) pieces.push_back(piece);
        }
    }
    return pieces;
}

Box2i joint_box(const Box2i& a, const Box2i& b) {
    Box2i box;
    box.min = {{std::min(a.min[0], b.min[0]), std::min(a.min[1], b.min[1])}};
    box.max = {{std::max(a.max[0], b.max[0]), std::max(a.max[1], b.max[1])}};
    return box;
}

Box2i joint_box(const std::vector<Piece>& pieces, std::size_t begin, std::size_t end,
                const std::vector<std::size_t>& members) {
    Box2i box = empty_box();
    for (std::size_t i = begin; i < end; ++i) box = joint_box(box, pieces[members[i]].box);
    return box;
}

bool fits_exact_engines(const Box2i& box) {
    return int128(box.max[0]) - box.min[0] <= max_extent && int128(box.max[1]) - box.min[1] <= max_extent;
}

// The box's centre, rounded down (midpoints of int64 ranges are int64).
EngineFrame centred_frame(const Box2i& box) {
    return EngineFrame{int64_t((int128(box.min[0]) + box.max[0]) >> 1),
                       int64_t((int128(box.min[1]) + box.max[1]) >> 1)};
}

bool within_manhattan_limit(const Box2i& box, EngineFrame frame) {
    return int128(box.max[0]) - frame.dx <= manhattan_limit && int128(frame.dx) - box.min[0] <= manhattan_limit &&
           int128(box.max[1]) - frame.dy <= manhattan_limit && int128(frame.dy) - box.min[1] <= manhattan_limit;
}

// Pieces whose boxes meet, directly or through others, numbered in the order of their first
// piece, each with its pieces in input order.
BoxGroups clusters_of(const std::vector<Piece>& pieces) {
    std::vector<Box2i> boxes;
    boxes.reserve(pieces.size());
    for (const Piece& piece : pieces) boxes.push_back(piece.box);
    return meeting_groups(boxes);
}

// The operation's result over operands that one side leaves empty is empty for these cases.
bool result_is_empty(int32_t operation, bool has_first, bool has_second) {
    if (operation == boolean_intersection) return !has_first || !has_second;
    if (operation == boolean_difference) return !has_first;
    return false;
}

EngineResult exact_engine_run(const RingsRefs& a, const RingsRefs& b, int32_t operation, EngineFrame frame,
                              int64_t grid) {
    if (is_manhattan(a) && is_manhattan(b)) return manhattan_boolean(a, b, operation, frame, grid);
    return arbitrary_boolean(a, b, operation, frame, grid);
}

// Operands through the engine that suits them. `shared` is the frame of the whole operands when
// they fit the exact engines (the operands may then be several clusters); otherwise they are one
// cluster, moved to the centre of its box `box`. False when that cluster is too wide for every
// engine.
bool run_cluster(const RingsRefs& a, const RingsRefs& b, const Box2i& box, int32_t operation, const EngineFrame* shared,
                 int64_t grid, EngineResult& out) {
    if (shared) {
        out = exact_engine_run(a, b, operation, *shared, grid);
        return true;
    }
    const EngineFrame own = centred_frame(box);
    if (fits_exact_engines(box)) {
        out = exact_engine_run(a, b, operation, own, grid);
        return true;
    }
    if (is_manhattan(a) && is_manhattan(b)) {
        if (!within_manhattan_limit(box, own)) return false;
        out = manhattan_boolean(a, b, operation, own, grid);
        return true;
    }
    bool in_range = false;
    out = wide_boolean(a, b, operation, own, grid, in_range);
    return in_range;
}

// The clusters' polygons in the order of their closing vertices. Clusters never share a point, so
// no two clusters hold the same closing vertex; each cluster's own order is kept. Results that
// follow one another without interleaving (as runs over clusters that lie apart along x do) are
// joined end to end; the others are merged through a heap.
std::vector<PolygonRings> merged(std::vector<EngineResult>& results) {
    std::size_t total = 0;
    std::vector<std::size_t> runs;
    for (std::size_t c = 0; c < results.size(); ++c)
        if (!results[c].polygons.empty()) {
            total += results[c].polygons.size();
            runs.push_back(c);
        }
    std::vector<PolygonRings> polygons;
    polygons.reserve(total);
    auto first_closing = [&](std::size_t c) -> const ClosingVertex& { return results[c].closing.front(); };
    auto by_first_closing = [&](std::size_t c, std::size_t d) { return first_closing(c) < first_closing(d); };
    if (!std::is_sorted(runs.begin(), runs.end(), by_first_closing))
        std::sort(runs.begin(), runs.end(), by_first_closing);
    bool apart = true;
    for (std::size_t k = 0; apart && k + 1 < runs.size(); ++k)
        apart = results[runs[k]].closing.back() < first_closing(runs[k + 1]);
    if (apart) {
        for (const std::size_t c : runs)
            for (PolygonRings& polygon : results[c].polygons) polygons.push_back(std::move(polygon));
        return polygons;
    }
    using Head = std::pair<ClosingVertex, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<std::size_t> next(results.size(), 0);
    for (const std::size_t c : runs) heads.push({first_closing(c), c});
    while (!heads.empty()) {
        const std::size_t c = heads.top().second;
        heads.pop();
        EngineResult& result = results[c];
        polygons.push_back(std::move(result.polygons[next[c]++]));
        if (next[c] < result.polygons.size()) heads.push({result.closing[next[c]], c});
    }
    return polygons;
}

// Polygons of separate clusters (hence with distinct closing vertices) in the engines' order.
EngineResult in_closing_order(EngineResult result) {
    const std::vector<ClosingVertex>& closing = result.closing;
    std::vector<std::size_t> order(closing.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    auto by_closing = [&](std::size_t i, std::size_t j) { return closing[i] < closing[j]; };
    if (std::is_sorted(order.begin(), order.end(), by_closing)) return result;
    std::sort(order.begin(), order.end(), by_closing);
    EngineResult sorted;
    sorted.polygons.reserve(order.size());
    sorted.closing.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.polygons.push_back(std::move(result.polygons[i]));
        sorted.closing.push_back(closing[i]);
    }
    return sorted;
}

// Consecutive clusters grouped into tasks, largest first so that a big cluster does not start last.
std::vector<std::pair<std::size_t, std::size_t>> chunks_of(const std::vector<std::size_t>& cluster_vertices) {
    const std::size_t total = std::accumulate(cluster_vertices.begin(), cluster_vertices.end(), std::size_t(0));
    const std::size_t chunk_vertices =
        std::max(min_chunk_vertices, total / (chunks_per_thread * std::size_t(kernel_threads())));
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::vector<std::size_t> work;
    std::size_t begin = 0, sum = 0;
    for (std::size_t c = 0; c < cluster_vertices.size(); ++c) {
        sum += cluster_vertices[c];
        if (sum >= chunk_vertices || c + 1 == cluster_vertices.size()) {
            chunks.emplace_back(begin, c + 1);
            work.push_back(sum);
            begin = c + 1;
            sum = 0;
        }
    }
    std::vector<std::size_t> order(chunks.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return work[i] > work[j]; });
    std::vector<std::pair<std::size_t, std::size_t>> sorted;
    sorted.reserve(chunks.size());
    for (const std::size_t i : order) sorted.push_back(chunks[i]);
    return sorted;
}

}  // namespace

EngineFrame engine_frame(const Box2i& all, const Box2i& run) {
    return centred_frame(fits_exact_engines(all) ? all : run);
}

std::vector<PolygonRings> boolean_rings(const RingsRefs& operand_a, const RingsRefs& operand_b, int32_t operation,
                                        GridSettings settings) {
    const int64_t grid = settings.grid;
    if (operation < boolean_union || operation > boolean_symmetric_difference) return {};
    const std::vector<Piece> pieces = pieces_of(operand_a, operand_b);
    bool has_first = false, has_second = false;
    for (const Piece& piece : pieces) (piece.second_operand ? has_second : has_first) = true;
    if (result_is_empty(operation, has_first, has_second) || pieces.empty()) return {};

    std::vector<std::size_t> all(pieces.size());
    std::iota(all.begin(), all.end(), std::size_t(0));
    const Box2i box = joint_box(pieces, 0, all.size(), all);
    const bool shared_frame = fits_exact_engines(box);
    const EngineFrame frame = centred_frame(box);
    if (shared_frame && pieces.size() < min_polygons_to_split)
        return exact_engine_run(operand_a, operand_b, operation, frame, grid).polygons;

    const BoxGroups clusters = clusters_of(pieces);
    if (shared_frame && clusters.count() == 1)
        return exact_engine_run(operand_a, operand_b, operation, frame, grid).polygons;

    // Each cluster's box, size and sides; without the shared frame also whether it is axis-parallel.
    const std::size_t count = clusters.count();
    std::vector<Box2i> boxes(count);
    std::vector<std::size_t> vertices(count, 0);
    std::vector<char> skipped(count, 0), manhattan(count, 0);
    std::size_t total_vertices = 0;
    RingsRefs members;
    for (std::size_t c = 0; c < count; ++c) {
        bool first = false, second = false;
        members.clear();
        for (std::size_t m = clusters.starts[c]; m < clusters.starts[c + 1]; ++m) {
            const Piece& piece = pieces[clusters.members[m]];
            (piece.second_operand ? second : first) = true;
            vertices[c] += piece.vertices;
            members.push_back(piece.polygon);
        }
        total_vertices += vertices[c];
        boxes[c] = joint_box(pieces, clusters.starts[c], clusters.starts[c + 1], clusters.members);
        skipped[c] = result_is_empty(operation, first, second);
        if (!shared_frame) manhattan[c] = is_manhattan(members);
    }
    auto add_members = [&](std::size_t c, RingsRefs& first, RingsRefs& second) {
        for (std::size_t m = clusters.starts[c]; m < clusters.starts[c + 1]; ++m) {
            const Piece& piece = pieces[clusters.members[m]];
            (piece.second_operand ? second : first).push_back(piece.polygon);
        }
    };

    // A large slanted cluster runs on its own on the calling thread, where the arbitrary-angle
    // engine spreads its work over all threads; inside a task it would have one. Only a cluster of
    // at least a thread's share of the vertices does so: on one thread it would finish after all
    // the others anyway, while smaller ones do better side by side, one thread each. The other
    // engines use no threads, so their clusters stay with the rest.
    std::vector<char> alone(count, 0);
    const std::size_t threads = std::size_t(std::max(1, kernel_threads()));
    for (std::size_t c = 0; c < count; ++c) {
        if (skipped[c] || vertices[c] < min_threaded_cluster_vertices || vertices[c] * threads < total_vertices ||
            !(shared_frame || fits_exact_engines(boxes[c])))
            continue;
        if (shared_frame) {
            members.clear();
            add_members(c, members, members);
            manhattan[c] = is_manhattan(members);
        }
        alone[c] = !manhattan[c];
    }

    // Clusters go to the engine runs from left to right (by the left sides of their boxes, ties in
    // cluster order), so that a run holds neighbours whatever the input order, and the results of
    // the runs rarely interleave.
    std::vector<std::size_t> order(count);
    {
        std::vector<KeyedPosition> keyed(count);
        for (std::size_t c = 0; c < count; ++c) keyed[c] = {offset_key(boxes[c].min[0], box.min[0]), c};
        sort_keyed_positions(keyed);
        for (std::size_t k = 0; k < count; ++k) order[k] = keyed[k].second;
    }
    order.erase(std::remove_if(order.begin(), order.end(), [&](std::size_t c) { return alone[c] != 0; }),
                order.end());
    std::vector<std::size_t> ordered_vertices(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) ordered_vertices[k] = vertices[order[k]];

    // Consecutive small clusters of a chunk go through one engine run together: such a run gives
    // each cluster's polygons exactly as a run over it alone does, in the order of their closing
    // vertices, and the engine's fixed cost is paid once. Without the shared frame only
    // axis-parallel clusters are joined, whose results do not depend on the frame (the 90-degree
    // engine rounds nothing). A batch's results are kept at its first cluster.
    std::vector<EngineResult> results(count);
    std::vector<char> in_range(count, 1);
    for (std::size_t c = 0; c < count; ++c) {
        if (!alone[c]) continue;
        RingsRefs first, second;
        add_members(c, first, second);
        in_range[c] = run_cluster(first, second, boxes[c], operation, shared_frame ? &frame : nullptr, grid, results[c]);
    }
    const auto chunks = chunks_of(ordered_vertices);
    parallel_for(chunks.size(), [&](std::size_t t) {
        RingsRefs first, second;
        // The chunk's lone rectangles, kept together at the first of them.
        EngineResult lone;
        const GridRounder round(grid);
        std::size_t lone_slot = count;
        std::size_t k = chunks[t].first;
        while (k < chunks[t].second) {
            std::size_t start = count;
            std::size_t batch_vertices = 0;
            Box2i batch_box = empty_box();
            bool batch_manhattan = false;
            first.clear();
            second.clear();
            for (; k < chunks[t].second; ++k) {
                const std::size_t c = order[k];
                if (skipped[c]) continue;
                // A lone rectangle (the commonest cluster of all) needs no engine run, unless it is
                // too wide for every engine.
                if (clusters.starts[c + 1] - clusters.starts[c] == 1 &&
                    (shared_frame || within_manhattan_limit(boxes[c], centred_frame(boxes[c]))) &&
                    lone_rectangle(*pieces[clusters.members[clusters.starts[c]]].polygon, round, lone)) {
                    lone_slot = std::min(lone_slot, c);
                    continue;
                }
                const Box2i joined = joint_box(batch_box, boxes[c]);
                if (batch_vertices > 0) {
                    const bool joins =
                        batch_vertices + vertices[c] <= max_batch_vertices &&
                        (shared_frame || (batch_manhattan && manhattan[c] &&
                                          within_manhattan_limit(joined, centred_frame(joined))));
                    if (!joins) break;
                }
                add_members(c, first, second);
                if (batch_vertices == 0) {
                    start = c;
                    batch_manhattan = manhattan[c];
                }
                batch_vertices += vertices[c];
                batch_box = joined;
            }
            if (start == count) continue;
            in_range[start] =
                run_cluster(first, second, batch_box, operation, shared_frame ? &frame : nullptr, grid, results[start]);
        }
        if (lone_slot < count) results[lone_slot] = in_closing_order(std::move(lone));
    });
    // A cluster beyond every engine's range leaves the whole result empty rather than partial.
    if (std::find(in_range.begin(), in_range.end(), 0) != in_range.end()) return {};
    return merged(results);
}

}  // namespace tessel
