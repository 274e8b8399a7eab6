// The analysis between two routing passes: which committed nets stand in a failed net's way, how
// those conflicts group nets, in which order a group is routed again, and which nets are ripped up.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessel {

class OpticalRouter;
struct BatchRouterNet;

// Why `to` stands in the way of `from`; the smaller kind wins when a pair meets twice.
enum class ConflictKind : uint8_t { access = 0, blocking = 1, violating = 2 };

struct ConflictEdge {
    uint64_t from = 0;
    uint64_t to = 0;
    ConflictKind kind = ConflictKind::access;
    uint64_t rank = 0;  // index of `to` in the list that produced the edge
    friend bool operator==(const ConflictEdge&, const ConflictEdge&) = default;
};

// A committed net seen in a failed net's target access region. Distances are cells from the
// target port's cell: `along` its outward direction (never negative), `across` off its axis.
struct AccessBlocker {
    uint64_t net_key = 0;
    int32_t along = 0;
    int32_t across = 0;
    uint64_t cells = 0;  // examined cells the net occupies
    friend bool operator==(const AccessBlocker&, const AccessBlocker&) = default;
};

struct ConflictInfo {
    std::vector<AccessBlocker> access_blockers;
    std::vector<uint64_t> blocking;   // committed nets only, ascending
    std::vector<uint64_t> violating;  // committed nets only, ascending
};

struct ConflictGroup {
    std::vector<uint64_t> members;  // by position in the current key order
    std::vector<uint64_t> order;    // the reroute order, a permutation of `members`
    bool stagger = false;           // the group's nets only block each other's target access
};

using KeyPositions = std::unordered_map<uint64_t, uint64_t>;
using KeySet = std::unordered_set<uint64_t>;

// What one round found: the failed nets in key order, their conflicts and the edges between nets.
struct RoundConflicts {
    std::vector<uint64_t> failed;
    std::unordered_map<uint64_t, ConflictInfo> infos;
    std::vector<ConflictEdge> edges;  // in insertion order
};

// Appends the edge unless from == to; an edge of the same direction already there keeps the
// smaller (kind, rank). A linear scan: a round holds few edges.
void add_conflict_edge(std::vector<ConflictEdge>& edges, uint64_t from, uint64_t to, ConflictKind kind, uint64_t rank);

// Topological order of the members over the edges among them, cycles broken by taking the best
// remaining member: failed nets first, then the smaller access priority (a failed net 0, its
// blockers 1, 3, 5, … by distance from its port), then the earlier position, then the smaller key.
std::vector<uint64_t> order_conflict_group(const std::vector<uint64_t>& members, const std::vector<ConflictEdge>& edges,
                                           const KeySet& failed, const KeyPositions& positions);

// The connected groups of the conflict graph that hold a failed net, found by depth-first search
// from each key of `key_order` in turn, in the order they were found.
std::vector<ConflictGroup> form_conflict_groups(const std::vector<uint64_t>& key_order,
                                                const std::vector<ConflictEdge>& edges, const KeySet& failed);

// The key order with each group in its reroute order at the place of its earliest member, and the
// keys of all groups, group after group, that are ripped up and routed again.
void rip_up_order(const std::vector<uint64_t>& key_order, const std::vector<ConflictGroup>& groups,
                  std::vector<uint64_t>& new_order, std::vector<uint64_t>& rip_up);

// Lengthens the target access regions of the staggered groups: the first net of a reroute order by
// (n − 1) bend reaches, the next by one less, the last not at all. Expects the regions reset.
void stagger_target_access(const OpticalRouter& router, std::vector<BatchRouterNet>& nets,
                           const KeyPositions& net_index, const std::vector<ConflictGroup>& groups);

}  // namespace tessel
