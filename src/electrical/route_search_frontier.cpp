// Label store, dominance pruning and heap order of the electrical route search.
#include "electrical/route_search_frontier.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/saturating.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"

namespace tessel {

namespace {

constexpr double root_two = 1.4142135623730951;

int64_t magnitude_difference(int64_t a, int64_t b) {
    // Saturates rather than wrapping for coordinates far apart.
    int64_t d = 0;
    if (__builtin_sub_overflow(a, b, &d)) return std::numeric_limits<int64_t>::max();
    if (d == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
    return d < 0 ? -d : d;
}

// "Comes out later", the order std::push_heap needs to keep the first entry on top; a function
// object rather than a function pointer, so that the heap's loops inline it.
struct HeapLess {
    bool operator()(const SearchHeapEntry& a, const SearchHeapEntry& b) const { return heap_entry_before(b, a); }
};

bool position_below(const TrackPosition& entry, int64_t position) { return entry.position < position; }

bool position_above(int64_t position, const TrackPosition& entry) { return position < entry.position; }

// Entries a track's index holds before its first move; most tracks never need more.
constexpr size_t first_block_capacity = 4;

}  // namespace

int64_t track_run_length(const ElectricalTrack& track, const Vector2i& p, const Vector2i& q) {
    if (!track.diagonal()) return saturating_add(magnitude_difference(q[0], p[0]), magnitude_difference(q[1], p[1]));
    const double length = std::ceil(static_cast<double>(magnitude_difference(q[0], p[0])) * root_two);
    if (length >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(length);
}

RouteSearch::RouteSearch(const ElectricalRouter& router_)
    : router(router_), track_slot_(router_.tracks.size(), -1) {}

std::span<const TrackPosition> RouteSearch::track_positions(uint64_t t) const {
    if (t >= track_slot_.size() || track_slot_[t] < 0) return {};
    const IndexBlock& block = blocks_[static_cast<size_t>(track_slot_[t])];
    return {pool_.data() + block.begin, block.size};
}

void RouteSearch::add_label(uint64_t t, const Vector2i& p, int64_t cost, int64_t parent, int64_t via) {
    if (t >= router.tracks.size()) return;
    if (track_slot_.size() < router.tracks.size()) track_slot_.resize(router.tracks.size(), -1);
    if (track_slot_[t] < 0) {
        // Unreachable in practice: as many touched tracks would take far more memory than any host has.
        if (blocks_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
        track_slot_[t] = static_cast<int32_t>(blocks_.size());
        blocks_.push_back(IndexBlock{pool_.size(), 0, first_block_capacity});
        pool_.resize(pool_.size() + first_block_capacity);
    }
    IndexBlock& block = blocks_[static_cast<size_t>(track_slot_[t])];
    const ElectricalTrack& track = router.tracks[t];
    const int64_t key = track.orientation == 1 ? p[1] : p[0];
    TrackPosition* entries = pool_.data() + block.begin;
    enum class Outcome { refused, retired, stop, pass };
    auto judge = [&](const TrackPosition& entry) {
        const int64_t d = track_run_length(track, p, entry.point);
        if (cost >= saturating_add(entry.cost, d)) return Outcome::refused;
        if (entry.cost >= saturating_add(cost, d)) {
            labels[static_cast<size_t>(entry.label)].cost = -1;
            return Outcome::retired;
        }
        return entry.on_line ? Outcome::stop : Outcome::pass;
    };
    // Drops entries [from, to) of the block.
    auto close_gap = [&](size_t from, size_t to) {
        if (from == to) return;
        std::copy(entries + to, entries + block.size, entries + from);
        block.size -= to - from;
    };

    // Both scans close up behind them: kept entries slide over the retired ones, and the gap
    // between read and write is closed once, so retiring several labels costs one move. Labels
    // retired before a refusal stay retired and leave the index all the same.
    const size_t low = static_cast<size_t>(std::lower_bound(entries, entries + block.size, key, position_below) - entries);
    size_t write = low;
    size_t read = low;
    bool refused = false;
    while (read < block.size) {
        const Outcome outcome = judge(entries[read]);
        if (outcome == Outcome::refused) {
            refused = true;
            break;
        }
        if (outcome != Outcome::retired) {
            if (write != read) entries[write] = entries[read];
            ++write;
        }
        ++read;
        if (outcome == Outcome::stop) break;
    }
    close_gap(write, read);
    if (refused) return;

    // Downward from the entry before `low`; [read, write) is the gap left by retired entries.
    read = low;
    write = low;
    while (read > 0) {
        const Outcome outcome = judge(entries[read - 1]);
        if (outcome == Outcome::refused) {
            refused = true;
            break;
        }
        --read;
        if (outcome != Outcome::retired && --write != read) entries[write] = entries[read];
        if (outcome == Outcome::stop) break;
    }
    close_gap(read, write);
    if (refused) return;

    if (block.size == block.capacity) {
        // A full block doubles; it grows in place when it ends the pool, else moves to the end
        // and leaves its old room unused for the rest of the search.
        const size_t capacity = block.capacity * 2;
        if (block.begin + block.capacity == pool_.size()) {
            pool_.resize(block.begin + capacity);
        } else {
            const size_t begin = pool_.size();
            pool_.resize(begin + capacity);
            std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(block.begin), block.size,
                        pool_.begin() + static_cast<std::ptrdiff_t>(begin));
            block.begin = begin;
        }
        block.capacity = capacity;
        entries = pool_.data() + block.begin;
    }
    const int64_t label = static_cast<int64_t>(labels.size());
    labels.push_back(SearchLabel{t, p, cost, parent, via});
    // After the entries of an equal position, so they keep insertion order.
    TrackPosition* at = std::upper_bound(entries, entries + block.size, key, position_above);
    std::copy_backward(at, entries + block.size, entries + block.size + 1);
    *at = TrackPosition{key, label, cost, p, track.line_constant(p) == track.offset};
    ++block.size;
    const Box2i from = router.diagonal ? Box2i{p, p}
                                       : Box2i{{{track.x_min, track.y_min}}, {{track.x_max, track.y_max}}};
    const int64_t bound = distance_lower_bound(from, target, target_boxes, router.diagonal);
    push(SearchHeapEntry{saturating_add(cost, bound), cost, static_cast<uint64_t>(label)});
}

void RouteSearch::push(const SearchHeapEntry& entry) {
    heap.push_back(entry);
    std::push_heap(heap.begin(), heap.end(), HeapLess{});
}

bool RouteSearch::pop(SearchHeapEntry& entry) {
    if (heap.empty()) return false;
    std::pop_heap(heap.begin(), heap.end(), HeapLess{});
    entry = heap.back();
    heap.pop_back();
    return true;
}

}  // namespace tessel
