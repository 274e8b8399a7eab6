// Footprints, the open-list heap, the candidate buffer and the sorted net lists of a route search.
#include "routing/search_records.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace tessel {

namespace {

// Min-heap order for the standard heap algorithms, which keep the largest element first.
bool comes_after(const OpenEntry& a, const OpenEntry& b) { return a.priority > b.priority; }

// A stretch of a route: `length` records from a record up to `to` (not included), their footprints
// within `bounds` when `has_cells`. A null `to` is no stretch.
struct Stretch {
    const SearchNode* to = nullptr;
    CellBox bounds{};
    bool has_cells = false;
    int64_t length = 0;
};

void join(Stretch& into, const Stretch& other) {
    into.length += other.length;
    if (!other.has_cells) return;
    if (!into.has_cells) {
        into.bounds = other.bounds;
        into.has_cells = true;
        return;
    }
    for (int axis = 0; axis < 2; ++axis) {
        into.bounds.min[axis] = std::min(into.bounds.min[axis], other.bounds.min[axis]);
        into.bounds.max[axis] = std::max(into.bounds.max[axis], other.bounds.max[axis]);
    }
}

// The longest stretch known to start at `node`: its valid skip, else the record alone.
Stretch stretch_from(const SearchNode& node, const SearchNode* source, uint64_t epoch) {
    if (&node == source || !node.parent || node.parent == &node) return {};
    if (node.skip && node.skip_epoch == epoch)
        return {node.skip, node.skip_bounds, node.skip_has_cells, node.skip_length};
    return {node.parent, node.footprint.bounds, !node.footprint.keys.empty(), 1};
}

}  // namespace

const SearchNode* find_node(const ClosedMap& closed, uint64_t key) { return closed.find(key); }

SearchNode* find_node(ClosedMap& closed, uint64_t key) { return closed.find(key); }

void link_skip(SearchNode& node, const SearchNode* source, uint64_t epoch) {
    Stretch own;
    if (&node != source && node.parent && node.parent != &node) {
        own = {node.parent, node.footprint.bounds, !node.footprint.keys.empty(), 1};
        const Stretch up = stretch_from(*node.parent, source, epoch);
        if (up.to) {
            const Stretch next = stretch_from(*up.to, source, epoch);
            if (next.to && next.length == up.length) {
                join(own, up);
                join(own, next);
                own.to = next.to;
            }
        }
    }
    node.skip = own.to;
    node.skip_bounds = own.bounds;
    node.skip_has_cells = own.has_cells;
    node.skip_length = own.length;
    node.skip_epoch = epoch;
}

CellKeySet placed_footprint(const CellPattern& pattern, const Cell& anchor) {
    CellKeySet footprint;
    if (pattern.cells.empty()) return footprint;
    footprint.bounds = CellBox{pattern.bounds.min + anchor, pattern.bounds.max + anchor};
    footprint.keys.reserve(pattern.cells.size());
    for (const Cell& c : pattern.cells) footprint.keys.push_back(cell_key(c + anchor));
    std::sort(footprint.keys.begin(), footprint.keys.end());
    footprint.keys.erase(std::unique(footprint.keys.begin(), footprint.keys.end()), footprint.keys.end());
    return footprint;
}

void OpenList::push(const OpenEntry& entry) {
    heap_.push_back(entry);
    std::push_heap(heap_.begin(), heap_.end(), comes_after);
}

OpenEntry OpenList::pop() {
    assert(!heap_.empty());
    std::pop_heap(heap_.begin(), heap_.end(), comes_after);
    const OpenEntry entry = heap_.back();
    heap_.pop_back();
    return entry;
}

void MoveCandidates::clear() {
    for (MoveCandidate& slot : slots_) {
        std::vector<uint64_t> storage = std::move(slot.touched_nets);
        storage.clear();
        slot = MoveCandidate{};
        slot.touched_nets = std::move(storage);
    }
    count_ = 0;
}

MoveCandidate* MoveCandidates::append() {
    if (count_ >= capacity) return nullptr;
    return &slots_[count_++];
}

std::vector<uint64_t> sorted_net_keys(const OwnerSet& nets) {
    std::vector<uint64_t> keys(nets.begin(), nets.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace tessel
