// Construction of the electrical router with its via validation, the narrow-channel table, the
// rectangle clearance test on the grown obstacle boxes, and the cost of entering a track.
#include "electrical/electrical_router.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "core/error_handler.hpp"
#include "electrical/obstacle_window.hpp"

namespace tessel {

namespace {

// C++ division truncates toward zero, so the quotient is lowered by one when a remainder is left
// and the signs differ: -250 / 100 gives -2, then -3. `b` must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The first message that makes the via table unusable, or null.
const char* via_table_fault(const std::vector<ElectricalVia>& vias) {
    for (const ElectricalVia& via : vias) {
        if (via.footprint_x < 0 || via.footprint_y < 0) return "Via footprint may not be negative.";
        // Some bit in `joined_layers` lacks its partner in `metal_layers`: joined 0b011 with metal
        // 0b001 leaves 0b010, so the via is refused.
        if ((via.joined_layers & ~via.metal_layers) != 0)
            return "A via's metal layers must include the layers it joins.";
    }
    return nullptr;
}

// Counters are filled by later stages; a list not yet sized counts 0.
int64_t counter(const std::vector<int32_t>& list, uint64_t t) {
    // Widened to 64 bits here, so that sums of two counters in `track_cost` cannot overflow.
    return t < list.size() ? list[t] : 0;
}

}  // namespace

// A `grid` that is not positive becomes 1, which keeps the division by `grid` in
// `find_narrow_channels` defined.
ElectricalRouter::ElectricalRouter(const ElectricalMesh& mesh_, std::vector<ElectricalVia> vias_,
                                   bool diagonal_, int64_t grid_, ErrorHandler& errors)
    : mesh(mesh_), vias(std::move(vias_)), diagonal(diagonal_), grid(grid_ > 0 ? grid_ : 1) {
    if (const char* fault = via_table_fault(vias)) {
        if (!errors.has_error()) errors.error(fault);
        return;
    }
    find_narrow_channels();
}

// Takes each obstacle box as the lower side of a gap, once per running axis, and looks for boxes
// facing it from above. The stretches found are collected first, then sorted and merged in one
// pass.
void ElectricalRouter::find_narrow_channels() {
    narrow_channels.clear();
    std::vector<NarrowChannel> found;
    const size_t rule_count = std::min(mesh.rules.size(), mesh.obstacle_boxes.size());
    for (size_t r = 0; r < rule_count; ++r) {
        const int64_t w = mesh.rules[r].width;
        const int64_t s = mesh.rules[r].spacing;
        if (w == 0) continue;
        std::vector<Box2i> boxes = mesh.obstacle_boxes[r];
        for (Box2i& box : boxes) {
            // The mesh holds the boxes already grown by the spacing. Taking it off again on a copy
            // makes the gaps below run from metal to metal.
            box.min[0] += s;
            box.min[1] += s;
            box.max[0] -= s;
            box.max[1] -= s;
        }
        const bool indexed = mesh.bucket_count >= 2;
        const int64_t n = mesh.bucket_count;
        const size_t first = r * static_cast<size_t>(n * n);
        // The bucket table holds n * n buckets per rule, rule after rule and row by row. When it
        // does not reach this rule's block, every box is tried instead.
        const bool grid_ok = indexed && first + static_cast<size_t>(n * n) <= mesh.buckets.size();
        std::vector<size_t> candidates;
        for (size_t a = 0; a < boxes.size(); ++a) {
            const Box2i& box_a = boxes[a];
            for (int k = 0; k < 2; ++k) {
                const int o = 1 - k;
                candidates.clear();
                if (grid_ok) {
                    // The band above A on o, over A's extent on k, that a one-wire gap can span.
                    Box2i band;
                    band.min[k] = box_a.min[k];
                    band.max[k] = box_a.max[k];
                    band.min[o] = box_a.max[o];
                    // Reaches as far as the upper gap limit tested below; a smaller band could
                    // miss a facing box.
                    band.max[o] = box_a.max[o] + 2 * w + 3 * s;
                    const Vector2i origin = mesh.bounds.min;
                    const int64_t c0 = obstacle_bucket_of(mesh, band.min[0], origin[0]);
                    const int64_t c1 = obstacle_bucket_of(mesh, band.max[0], origin[0]);
                    const int64_t r0 = obstacle_bucket_of(mesh, band.min[1], origin[1]);
                    const int64_t r1 = obstacle_bucket_of(mesh, band.max[1], origin[1]);
                    for (int64_t row = r0; row <= r1; ++row)
                        for (int64_t column = c0; column <= c1; ++column)
                            for (int32_t b : mesh.buckets[first + static_cast<size_t>(row * n + column)])
                                if (b >= 0 && static_cast<size_t>(b) < boxes.size())
                                    candidates.push_back(static_cast<size_t>(b));
                    // A box may be listed in several buckets. Sorting and removing repeats tries
                    // each pair once, in the same ascending order as the full scan.
                    std::sort(candidates.begin(), candidates.end());
                    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
                } else {
                    for (size_t b = 0; b < boxes.size(); ++b) candidates.push_back(b);
                }
                for (size_t b : candidates) {
                    const Box2i& box_b = boxes[b];
                    const int64_t gap = box_b.min[o] - box_a.max[o];
                    // One wire needs w + 2s, two need 2w + 3s. With w = 100 and s = 50, gaps from
                    // 200 to 349 pass. Boxes below or overlapping A on this axis normally give a
                    // negative gap and drop out here too.
                    if (gap < w + 2 * s || gap >= 2 * w + 3 * s) continue;
                    const int64_t lo = std::max(box_a.min[k], box_b.min[k]);
                    const int64_t hi = std::min(box_a.max[k], box_b.max[k]);
                    // The sides must face each other over a positive length; meeting only at a
                    // corner makes no channel.
                    if (lo >= hi) continue;
                    NarrowChannel channel;
                    channel.rule = static_cast<int64_t>(r);
                    channel.axis = k;
                    // The middle is rounded down to the grid, also for negative coordinates: a
                    // side at 1000 with gap 250 and grid 100 gives 1125, then 1100.
                    channel.centre = grid * floor_div(box_a.max[o] + gap / 2, grid);
                    channel.box.min[k] = lo - 3 * (w + s);
                    channel.box.max[k] = hi + 3 * (w + s);
                    channel.box.min[o] = box_a.max[o];
                    channel.box.max[o] = box_b.min[o];
                    found.push_back(channel);
                }
            }
        }
    }
    // Puts stretches of the same channel next to each other by ascending start, so the merge need
    // only compare with the last one kept.
    auto key = [](const NarrowChannel& c) {
        const int o = 1 - static_cast<int>(c.axis);
        const int k = static_cast<int>(c.axis);
        return std::make_tuple(c.rule, c.axis, c.centre, c.box.min[o], c.box.max[o], c.box.min[k]);
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const NarrowChannel& x, const NarrowChannel& y) { return key(x) < key(y); });
    for (const NarrowChannel& channel : found) {
        const int k = static_cast<int>(channel.axis);
        const int o = 1 - k;
        if (!narrow_channels.empty()) {
            NarrowChannel& last = narrow_channels.back();
            if (last.rule == channel.rule && last.axis == channel.axis && last.centre == channel.centre &&
                last.box.min[o] == channel.box.min[o] && last.box.max[o] == channel.box.max[o] &&
                channel.box.min[k] <= last.box.max[k]) {
                // The maximum matters when a stretch lies inside the last: 0..500 with 100..300
                // stays 0..500, while 500..900 extends it to 0..900.
                last.box.max[k] = std::max(last.box.max[k], channel.box.max[k]);
                continue;
            }
        }
        narrow_channels.push_back(channel);
    }
}

bool ElectricalRouter::rect_clear(const Box2i& rect, int64_t rule) const {
    // The first candidate settles the answer, so the visitor refuses at once without looking at
    // obstacle polygons.
    return visit_obstacle_candidates(mesh, rule, rect, [](int64_t) { return false; });
}

int64_t ElectricalRouter::track_cost(uint64_t t) const {
    if (t >= tracks.size() || tracks[t].rule >= mesh.rules.size()) return 0;
    const int64_t width = mesh.rules[tracks[t].rule].width;
    int64_t others = 0;
    if (t < blocking.size())
        for (int32_t group : blocking[t])
            if (static_cast<int64_t>(group) != current_group) ++others;
    // Histories grow every pass, so the sum is formed in 64 bits (it cannot overflow there: each
    // product is below 2^63 / 4) and only the final product with the width may saturate.
    const int64_t present = counter(present_use, t) + counter(neighbour_present_use, t);
    const int64_t history = counter(use_history, t) + counter(neighbour_history, t);
    // With width 100, one other group, present use 2, history 3 and penalty factor 8: 4 + 16 + 6 =
    // 26 units, cost 2600.
    const int64_t units = 4 * others + static_cast<int64_t>(penalty_factor) * present + 2 * history;
    int64_t cost = 0;
    // On overflow `cost` holds only the wrapped product, so the signs of the factors choose the
    // limit to return.
    if (__builtin_mul_overflow(width, units, &cost))
        return (width < 0) != (units < 0) ? std::numeric_limits<int64_t>::min()
                                          : std::numeric_limits<int64_t>::max();
    return cost;
}

bool ElectricalRouter::stop_requested() const {
    // The answer is latched: after one true the callback is not asked again. Testing `interrupted`
    // first matters because calling an empty `std::function` throws.
    if (!stopped && interrupted && interrupted()) stopped = true;
    return stopped;
}

}  // namespace tessel
