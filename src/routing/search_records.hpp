// The records one route search keeps while it runs: the record of every reached state (the closed
// map), the open list, the buffer of candidate moves of one expansion, the context through which a
// move generator tests a move against the route so far, the search bounds and the net sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stable_key_map.hpp"
#include "routing/cell_sets.hpp"
#include "routing/occupancy_grid.hpp"
#include "routing/router_result.hpp"
#include "routing/routing_grid.hpp"

namespace tessel {

// The search's view of one reached state. A default record is what looking up an absent key makes:
// no parent (`parent_key` all ones), no crossed net, every other field zero or empty.
struct alignas(64) SearchNode {
    // Fields are grouped by the reads that come together, one cache line each (hence the
    // alignment): the dominance test and the self-overlap walk's links (`cost` to `kind`), the
    // cells the walk tests and what the rebuilding of the route reads (`skip_bounds` to
    // `move_crossings`), then the footprint of a record made by hand and soft mode's nets. A search
    // keeps one record per state it reaches.
    double cost = 0.0;  // g, accumulated from the source
    int32_t crossings = 0;
    int32_t bends_90 = 0;
    int32_t bends_45 = 0;
    // Consecutive crossing-free straight moves ending here; 0 after any other move.
    int32_t straight_run = 0;
    const SearchNode* parent = nullptr;  // null for the source
    // A skip over the route to this state, so that the self-overlap test passes whole stretches
    // whose cells lie away from a move instead of every record: `skip` is an ancestor,
    // `skip_length` records (this one and those up to `skip`, not including it) lie before it, and
    // `skip_bounds` covers their footprints when `skip_has_cells`. Records are overwritten in place,
    // which re-parents the records below; a skip therefore holds only while `skip_epoch` equals the
    // search's epoch, which moves on whenever a record that has children is overwritten.
    const SearchNode* skip = nullptr;
    int64_t skip_length = 0;
    uint64_t skip_epoch = 0;
    bool skip_has_cells = false;
    bool has_children = false;
    MoveKind kind = MoveKind::straight;
    CellBox skip_bounds{};
    // The cells of the move that reached this state (its footprint): `move_cells` placed at
    // `move_anchor` when set, else the cells of `footprint`; none for the source. The search sets
    // the pattern, which lives in the router and outlives the search, so that accepting a move
    // copies no cells; `footprint` is the same set spelled out, for records made by other code.
    const CellPattern* move_cells = nullptr;
    Cell move_anchor{};
    uint64_t parent_key = ~uint64_t(0);  // the source's own key for the source
    int64_t crossed_net = -1;            // net crossed by the last move, -1 for none
    int32_t move_crossings = 0;          // crossings of the last move alone
    CellKeySet footprint;
    // Other nets whose routes the route to this state overlaps, ascending; soft mode only.
    std::vector<uint64_t> touched_nets;
};
static_assert(sizeof(SearchNode) == 3 * 64, "a search record spans three cache lines");

// Keyed by packed routing-state key. Records are only added or overwritten in place during a
// search, never erased, and the map never moves them, so every `parent` and `skip` pointer stays
// valid as it grows.
using ClosedMap = StableKeyMap<SearchNode>;

// The record of `key`, or null when the search has not reached it.
const SearchNode* find_node(const ClosedMap& closed, uint64_t key);
SearchNode* find_node(ClosedMap& closed, uint64_t key);

// The bounds of a record's footprint (the zero box for none), whether it has cells, and whether a
// cell of `pattern` placed at `offset` is one of them (`box` is the pattern's bounds moved by the
// offset). A record whose `move_cells` is set answers exactly as `placed_footprint` of that
// pattern at `move_anchor` would.
CellBox footprint_bounds(const SearchNode& node);
bool footprint_has_cells(const SearchNode& node);
bool footprint_overlaps(const SearchNode& node, const CellPattern& pattern, const Cell& offset, const CellBox& box);

// Sets the skip of a record whose `parent` and footprint are already written, from its parent's
// skips valid at `epoch`: skip lengths follow the 1, 1, 3, 1, 1, 3, 7 ... pattern, so any ancestor
// is a logarithmic number of skips away. The source record and a record that is its own parent
// end every skip.
void link_skip(SearchNode& node, const SearchNode* source, uint64_t epoch);

// A move's pattern placed at its anchor cell, as a record's `footprint`: keys ascending without
// duplicates, bounds the pattern's bounds moved by the anchor (the zero box for no cells). The
// pattern must fit the search bounds at the anchor, so no placed cell leaves the int32 range.
CellKeySet placed_footprint(const CellPattern& pattern, const Cell& anchor);

struct OpenEntry {
    uint64_t key = 0;
    double priority = 0.0;  // f = g + estimate
    double cost = 0.0;      // g when pushed; a later, cheaper record makes the entry stale
    // The record of `key` when the pusher has it, so that a pop needs no lookup (records never
    // move); null to have it looked up.
    SearchNode* node = nullptr;
};

// Min-heap on priority alone over a vector, kept with std::push_heap and std::pop_heap, so entries
// of equal priority leave in the order those algorithms give. An improved state gets a new entry
// and the old one stays until it comes out.
class OpenList {
public:
    void push(const OpenEntry& entry);
    // Removes and returns the entry of smallest priority; the list must not be empty.
    OpenEntry pop();
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }

private:
    std::vector<OpenEntry> heap_;
};

// One move written by a move generator. A default candidate is a cleared slot.
struct MoveCandidate {
    RoutingState state{};
    // Cells the move covers relative to `anchor`; a candidate without a pattern is ignored. Points
    // into the router's stamps and patterns, which outlive the search.
    const CellPattern* pattern = nullptr;
    Cell anchor{};  // the cell the move starts from
    double cost = 0.0;  // the move alone
    MoveKind kind = MoveKind::straight;
    int32_t crossings = 0;
    int64_t crossed_net = -1;
    // Owners of the other routes the move's cells overlap (soft mode), unordered, unique.
    std::vector<uint64_t> touched_nets;
    uint64_t key = ~uint64_t(0);  // packed key of `state`
};

// The candidates of one expansion, in a fixed buffer reused for every expansion (no expansion
// makes more than seven).
class MoveCandidates {
public:
    static constexpr std::size_t capacity = 10;

    // Resets every slot to a default candidate and the count to 0; the touched-net vectors keep
    // their storage for the next expansion.
    void clear();
    // The next free slot, already cleared, counted as used; null once all ten are used.
    MoveCandidate* append();
    std::size_t size() const { return count_; }
    const MoveCandidate& operator[](std::size_t i) const { return slots_[i]; }
    const MoveCandidate* begin() const { return slots_.data(); }
    const MoveCandidate* end() const { return slots_.data() + count_; }
    // All ten slots, used or not.
    const std::array<MoveCandidate, capacity>& slots() const { return slots_; }

private:
    std::array<MoveCandidate, capacity> slots_{};
    std::size_t count_ = 0;
};

// What a move generator needs to test a move against the route built so far. Borrows everything
// from the running search.
struct MoveContext {
    const ClosedMap* closed = nullptr;
    uint64_t source_key = 0;
    uint64_t target_key = 0;
    uint64_t current_key = 0;  // the state being expanded
    const SearchNode* current = nullptr;
    const SearchNode* source = nullptr;
    // Cells connecting each endpoint's port to its grid state; null when there are none.
    const CellKeySet* source_access = nullptr;
    const CellKeySet* target_access = nullptr;
    // The search's skip epoch (see `SearchNode::skip`); 0 for a context whose records have no skips.
    uint64_t epoch = 0;
    // A tile lookup shared by the moves while the grid's tiles stay as they are, since most moves
    // from one state look at one tile; null for a lookup of each move's own.
    TileCache* tiles = nullptr;
};

// Inclusive cell box that every move pattern must fit in.
struct SearchBounds {
    Cell lo{};
    Cell hi{};
    CellBox box() const { return CellBox{lo, hi}; }
};

// The search's net sets `blocking` and `violating` are `OwnerSet`s, the sets the occupancy grid's
// cell checks fill: move generators add the nets that stand in the way to `blocking`, the endpoint
// checks add to both. Results list them with this: the keys ascending.
std::vector<uint64_t> sorted_net_keys(const OwnerSet& nets);

}  // namespace tessel
