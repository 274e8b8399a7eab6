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
    return {node.parent, footprint_bounds(node), footprint_has_cells(node), 1};
}

}  // namespace

const SearchNode* find_node(const ClosedMap& closed, uint64_t key) { return closed.find(key); }

SearchNode* find_node(ClosedMap& closed, uint64_t key) { return closed.find(key); }

CellBox footprint_bounds(const SearchNode& node) {
    if (!node.move_cells) return node.footprint.bounds;
    if (node.move_cells->cells.empty()) return {};
    return CellBox{node.move_cells->bounds.min + node.move_anchor, node.move_cells->bounds.max + node.move_anchor};
}

bool footprint_has_cells(const SearchNode& node) {
    return node.move_cells ? !node.move_cells->cells.empty() : !node.footprint.keys.empty();
}

bool footprint_overlaps(const SearchNode& node, const CellPattern& pattern, const Cell& offset, const CellBox& box) {
    if (!node.move_cells) return node.footprint.overlaps(pattern, offset, box);
    const std::vector<Cell>& cells = node.move_cells->cells;
    if (cells.empty()) return false;
    const CellBox bounds = footprint_bounds(node);
    if (box.max[0] < bounds.min[0] || box.min[0] > bounds.max[0] || box.max[1] < bounds.min[1] ||
        box.min[1] > bounds.max[1])
        return false;
    // Each cell of `pattern` is moved into the record's pattern frame instead of the record's cells
    // out of it. Wrapping sums, as the key-set test uses: wrapping addition is invertible, so a cell
    // matches here exactly when its placed key is among the record's placed keys. Move patterns
    // are a few dozen cells, so a scan beats building a sorted set for every record.
    const uint32_t dx = uint32_t(offset[0]) - uint32_t(node.move_anchor[0]);
    const uint32_t dy = uint32_t(offset[1]) - uint32_t(node.move_anchor[1]);
    for (const Cell& c : pattern.cells) {
        const int32_t x = static_cast<int32_t>(uint32_t(c[0]) + dx);
        const int32_t y = static_cast<int32_t>(uint32_t(c[1]) + dy);
        for (const Cell& own : cells)
            if (own[0] == x && own[1] == y) return true;
    }
    return false;
}

void link_skip(SearchNode& node, const SearchNode* source, uint64_t epoch) {
    Stretch own;
    if (&node != source && node.parent && node.parent != &node) {
        own = {node.parent, footprint_bounds(node), footprint_has_cells(node), 1};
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
