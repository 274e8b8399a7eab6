// Footprints, the open-list heap, the candidate buffer and the sorted net lists of a route search.
#include "routing/search_records.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace tessel {

namespace {

// Min-heap order for the standard heap algorithms, which keep the largest element first.
bool comes_after(const OpenEntry& a, const OpenEntry& b) { return a.priority > b.priority; }

}  // namespace

const SearchNode* find_node(const ClosedMap& closed, uint64_t key) {
    auto it = closed.find(key);
    return it == closed.end() ? nullptr : &it->second;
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
