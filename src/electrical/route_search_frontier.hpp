// The frontier of one electrical route search: its labels, the per-track position index that prunes
// dominated labels, the priority heap and its admissible distance bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

struct ElectricalRouter;
struct ElectricalTrack;

// The length a wire runs along `track` from p to q: |dx| + |dy| on an axis-parallel track,
// ceil(|dx| * sqrt 2) on a diagonal one. Saturates at the int64 maximum.
int64_t track_run_length(const ElectricalTrack& track, const Vector2i& p, const Vector2i& q);

// A state of the search: a point on a track reached at a cost. cost is -1 once a cheaper label
// made it redundant; labels are never removed, so parent indices stay valid.
struct SearchLabel {
    uint64_t track = 0;
    Vector2i point{};
    int64_t cost = 0;
    int64_t parent = -1;  // label index, -1 for a start label
    int64_t via = -1;     // via placed at the crossing that led here, -1 for none
};

// priority = cost + distance bound. The search marks goal entries by setting the top bit of key,
// so they come out after every ordinary entry of equal priority and cost.
struct SearchHeapEntry {
    int64_t priority = 0;
    int64_t cost = 0;
    uint64_t key = 0;
};

// True when `a` comes out of the heap before `b`: smaller priority, then larger cost, then smaller
// key. Inline because the heap compares on every push and pop.
inline bool heap_entry_before(const SearchHeapEntry& a, const SearchHeapEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.key < b.key;
}

// A live label's entry in its track's position index. It carries copies of what the dominance
// test reads, so scanning a track stays within its index instead of reaching into the label list;
// cost matches the label's for as long as the entry exists, since only retiring changes a cost
// and retiring removes the entry.
struct TrackPosition {
    int64_t position = 0;  // along the track: y on orientation 1, x otherwise
    int64_t label = 0;
    int64_t cost = 0;
    Vector2i point{};
    bool on_line = false;  // the point lies on the track's line, not beside it
};

// One search over a router's tracks; the router must outlive it and keep its tracks meanwhile.
struct RouteSearch {
    const ElectricalRouter& router;
    std::vector<SearchLabel> labels;
    Vector2i target{};
    std::vector<Box2i> target_boxes;  // empty: the route ends at `target`
    std::vector<SearchHeapEntry> heap;

    explicit RouteSearch(const ElectricalRouter& router);

    // Offers a label on track t. Refused when a label of t reaches p at no more cost; labels that
    // the new one reaches at no more cost are retired (cost -1, out of the index). Scans stop at
    // the first undecided label on t's line, so each track's index stays short. Costs are grid
    // units; sums saturate instead of wrapping.
    void add_label(uint64_t t, const Vector2i& p, int64_t cost, int64_t parent, int64_t via);
    void push(const SearchHeapEntry& entry);
    // Removes and returns the first entry; false when the heap is empty.
    bool pop(SearchHeapEntry& entry);
    // The live labels of track t by position, equal positions in insertion order; empty for a
    // track no label has reached.
    std::span<const TrackPosition> track_positions(uint64_t t) const;

private:
    // A track's live labels: the run pool_[begin, begin + size) kept sorted by position, with room
    // for `capacity` entries before the run has to move to the pool's end.
    struct IndexBlock {
        size_t begin = 0;
        size_t size = 0;
        size_t capacity = 0;
    };

    // A search reaches a small share of the router's many tracks, so only those get an index, and
    // all indices share one pool instead of allocating one container per track: track_slot_ maps
    // a track to its block, -1 while untouched.
    std::vector<int32_t> track_slot_;
    std::vector<IndexBlock> blocks_;
    std::vector<TrackPosition> pool_;
};

}  // namespace tessel
