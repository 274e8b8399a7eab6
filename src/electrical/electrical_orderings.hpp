// The fixed orders in which the electrical router visits nets, tracks, channels and candidates,
// so that equal inputs always give equal routes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "core/vector.hpp"
#include "electrical/electrical_records.hpp"

namespace tessel {

class Polygon;

// |end.x - start.x| + |end.y - start.y|, exact.
int128 net_span(const ElectricalNet& net);

// Net indices (positions in `nets`) are ordered in place; every sort is stable, so nets that the
// order does not tell apart keep their previous (input) order. Indices must be below nets.size().
//
// The routing order: larger span first.
void sort_nets_by_span(std::vector<std::size_t>& order, std::span<const ElectricalNet> nets);
// Nets marked in `flagged` (by net index; indices past its end are unmarked) before the others.
void sort_flagged_first(std::vector<std::size_t>& order, const std::vector<bool>& flagged);
// Ascending by the start point's coordinate on `axis` (0: x, 1: y): a bundle's members across
// its row.
void sort_nets_by_start(std::vector<std::size_t>& order, std::span<const ElectricalNet> nets, int axis);
// The axis along which the members line up: 0 when all share the start y and the end y of the
// first member (a row along x), else 1 when all share its start x and end x, else -1. No members: -1.
int shared_row_axis(std::span<const ElectricalNet> nets, std::span<const std::size_t> members);

// The key of a track in the ordered map of track crossings.
struct ElectricalTrackKey {
    uint64_t layer = 0;
    uint64_t kind = 0;
    Vector2i start{};
};

// start.x, then start.y, then kind, then layer: -1, 0 or 1.
int compare_track_keys(const ElectricalTrackKey& a, const ElectricalTrackKey& b);

struct ElectricalTrackKeyLess {
    bool operator()(const ElectricalTrackKey& a, const ElectricalTrackKey& b) const {
        return compare_track_keys(a, b) < 0;
    }
};

// A straight stretch of free routing space on one rule, from which axis-parallel tracks are cut.
struct ElectricalChannel {
    uint64_t rule = 0;
    uint64_t axis = 0;  // 0: runs along x, 1: along y
    int64_t line = 0;   // the centre line's coordinate across the axis
    Box2i box{};
};

// Rule, axis, line, then the box across the axis (lower, then upper bound), then its lower bound
// along the axis.
bool channel_less(const ElectricalChannel& a, const ElectricalChannel& b);
void sort_channels(std::vector<ElectricalChannel>& channels);

// One own-metal item of a net, as net grouping sweeps them.
struct ContactItem {
    int64_t net = 0;
    int64_t rule = 0;
    Box2i box{};
    const Polygon* polygon = nullptr;  // borrowed from the net
};

// Ascending left edge; stable, so equal edges keep the order of creation (net by net, then the
// order of each net's metal).
void sort_contact_items(std::vector<ContactItem>& items);

// Smoothing candidates (any record with `length` and `changes_end`): shorter first, and at equal
// length those that keep the path's end first; stable.
template <typename Candidate>
void sort_smoothing_candidates(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.length != b.length) return a.length < b.length;
        return !a.changes_end && b.changes_end;
    });
}

}  // namespace tessel
