// Conflicts between a pass's failed nets and the committed nets in their way, the groups they form,
// the reroute order inside a group and the staggered target access of groups that only block ports.
#include "routing/routing_conflicts.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "routing/batch_router.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

// A key without a position, or with one past the end of the flags, counts as not committed, and of
// the flag values only 1 counts as committed.
bool is_committed(uint64_t key, const KeyPositions& net_index, const std::vector<uint8_t>& committed) {
    const auto found = net_index.find(key);
    return found != net_index.end() && found->second < committed.size() && committed[found->second] == 1;
}

// Keys without a position share the largest value and so sort behind positioned ones; the callers
// settle ties among them.
uint64_t position_or_last(const KeyPositions& positions, uint64_t key) {
    const auto found = positions.find(key);
    return found == positions.end() ? std::numeric_limits<uint64_t>::max() : found->second;
}

}  // namespace

void add_conflict_edge(std::vector<ConflictEdge>& edges, uint64_t from, uint64_t to, ConflictKind kind,
                       uint64_t rank) {
    if (from == to) return;
    for (ConflictEdge& edge : edges) {
        if (edge.from != from || edge.to != to) continue;
        // Kind is compared before rank: access at rank 3 replaces blocking at rank 0, while
        // blocking at rank 1 leaves blocking at rank 0 as it is.
        if (std::tuple(uint8_t(kind), rank) < std::tuple(uint8_t(edge.kind), edge.rank)) {
            edge.kind = kind;
            edge.rank = rank;
        }
        // Returning here, replaced or not, keeps one edge per ordered pair, so
        // `order_conflict_group` counts each predecessor of a net once. The opposite direction is
        // a pair of its own.
        return;
    }
    edges.push_back(ConflictEdge{from, to, kind, rank});
}

// Scans the target access box, widened sideways, cell by cell and keeps for each committed owner
// its nearest cell and the number of cells it holds there.
std::vector<AccessBlocker> BatchRouter::find_access_blockers(const BatchRouterNet& net, const OpticalRouter& router,
                                                             const KeyPositions& net_index,
                                                             const std::vector<uint8_t>& committed) {
    const CellBox box = router.to_cell_box(net.access_rects[1]);
    const int64_t g = router.grid_size;
    const int64_t reach = std::max(router.crossing_reach(), g);
    // Half the reach in cells, rounded up, is added on both sides. With g = 10 and a reach of 50
    // this is (19 + 50) / 20 = 3. Since the reach is at least g, the pad is at least one cell.
    const int64_t pad = (2 * g - 1 + reach) / (2 * g);
    // 64-bit bounds: a padded box at the edge of the cell range must neither wrap nor loop forever.
    int64_t x0 = box.min[0], y0 = box.min[1], x1 = box.max[0], y1 = box.max[1];
    // The reverse of the route port's input direction; `along` is counted this way. Only the
    // snapped orientation is used, so an angle slightly off an axis is treated as that axis.
    const int32_t d = snap_orientation(net.route_ports[1].input_direction + 180.0).orientation;
    // Padding goes across the direction only, so the strip keeps its length: for d = 0 the y range
    // grows and the x range stays.
    if (d == 0 || d == 180) {
        y0 -= pad;
        y1 += pad;
    } else {
        x0 -= pad;
        x1 += pad;
    }
    std::vector<AccessBlocker> blockers;
    // A diagonal d falls into the else branch above but leaves here with an empty list. The check
    // for an inverted box must also come before the size test below, which divides by the number
    // of rows.
    if (!is_axis_aligned(d) || x1 < x0 || y1 < y0) return blockers;
    // The region is a short strip in front of one port; one wider than any raster cannot be one.
    if ((x1 - x0 + 1) > max_raster_cells / (y1 - y0 + 1)) return blockers;

    const Cell t = router.to_cells(net.route_ports[1].center);
    std::unordered_map<uint64_t, std::size_t> seen;
    OwnerSet owners;
    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            // Signed distance from the port cell in direction d; the last branch is 270. With d =
            // 180, t = (10, 5) and the cell (7, 6), along is 10 - 7 = 3 and across is 1.
            const int64_t along = d == 0 ? x - t[0] : d == 90 ? y - t[1] : d == 180 ? t[0] - x : t[1] - y;
            // Cells behind the port do not obstruct its access, which also keeps the stored
            // `along` from being negative.
            if (along < 0) continue;
            const int64_t across = d == 0 || d == 180 ? std::abs(y - t[1]) : std::abs(x - t[0]);
            // Cells past the int32 range hold nobody; the distances then stay in range too.
            if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max() ||
                y < std::numeric_limits<int32_t>::min() || y > std::numeric_limits<int32_t>::max() ||
                along > std::numeric_limits<int32_t>::max() || across > std::numeric_limits<int32_t>::max())
                continue;
            owners.clear();
            router.grid.collect_cell_owners(Cell{{int32_t(x), int32_t(y)}}, owners);
            for (uint64_t owner : owners) {
                if (owner == net.key || !is_committed(owner, net_index, committed)) continue;
                // Maps the owner to the index its entry is about to get; for a known owner the
                // emplace changes nothing and yields the old index. An index stays valid when
                // `blockers` reallocates, a pointer would not.
                const auto [it, first] = seen.emplace(owner, blockers.size());
                if (first) {
                    blockers.push_back(AccessBlocker{owner, int32_t(along), int32_t(across), 1});
                    continue;
                }
                AccessBlocker& blocker = blockers[it->second];
                blocker.cells += 1;
                // Both distances come from the same cell, the smallest as a pair: after (3, 0) a
                // cell at (2, 4) gives (2, 4), not (2, 0).
                if (std::tuple(along, across) < std::tuple(int64_t(blocker.along), int64_t(blocker.across))) {
                    blocker.along = int32_t(along);
                    blocker.across = int32_t(across);
                }
            }
        }
    }
    // Nearest first; `cells` is swapped between the two sides, so at equal distance the net
    // holding more cells leads. Keys are unique here, which makes the result independent of the
    // order in which the owners were visited.
    std::sort(blockers.begin(), blockers.end(), [](const AccessBlocker& a, const AccessBlocker& b) {
        return std::tuple(a.along, a.across, b.cells, a.net_key) < std::tuple(b.along, b.across, a.cells, b.net_key);
    });
    return blockers;
}

std::vector<uint64_t> BatchRouter::committed_keys(const std::vector<uint64_t>& keys, const KeyPositions& net_index,
                                                  const std::vector<uint8_t>& committed) {
    std::vector<uint64_t> out;
    for (uint64_t key : keys)
        if (is_committed(key, net_index, committed)) out.push_back(key);
    // Sorting comes first because `unique` removes only adjacent duplicates.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

RoundConflicts BatchRouter::collect_conflicts(const std::vector<uint64_t>& key_order,
                                              const std::vector<OpticalRouterResult>& results,
                                              const std::vector<uint8_t>& has_result,
                                              const std::vector<uint8_t>& committed) const {
    RoundConflicts round;
    for (uint64_t key : key_order) {
        const auto found = net_index.find(key);
        if (found == net_index.end()) continue;
        const uint64_t q = found->second;
        // The size tests must precede the reads at q. Nets without a result in this round are
        // passed over like successful ones.
        if (q >= results.size() || q >= has_result.size() || q >= nets.size() || has_result[q] == 0 ||
            results[q].success)
            continue;
        // Recorded even when nothing committed is in the way. Such a net gets an info but no edges
        // of its own, so unless another net's edge reaches it, it joins no group and is not ripped
        // up.
        round.failed.push_back(key);
        ConflictInfo info{find_access_blockers(nets[q], *router, net_index, committed),
                          committed_keys(results[q].blocking_nets, net_index, committed),
                          committed_keys(results[q].violating_nets, net_index, committed)};
        // The access edges form a chain outward from the port, so that each blocker is rerouted
        // before the one behind it.
        uint64_t previous = key;
        // For a failed net F with blockers A and B this adds F→A at rank 0 and A→B at rank 1.
        for (std::size_t i = 0; i < info.access_blockers.size(); ++i) {
            add_conflict_edge(round.edges, previous, info.access_blockers[i].net_key, ConflictKind::access, i);
            previous = info.access_blockers[i].net_key;
        }
        // These edges fan out from the failed net instead of forming a chain. If A and B are also
        // in `blocking`, F→A stays an access edge, as that kind is smaller, but F→B is a new pair
        // and enters as blocking, which later rules out staggering for the group.
        for (std::size_t i = 0; i < info.blocking.size(); ++i)
            add_conflict_edge(round.edges, key, info.blocking[i], ConflictKind::blocking, i);
        for (std::size_t i = 0; i < info.violating.size(); ++i)
            add_conflict_edge(round.edges, key, info.violating[i], ConflictKind::violating, i);
        round.infos.emplace(key, std::move(info));
    }
    return round;
}

std::vector<uint64_t> order_conflict_group(const std::vector<uint64_t>& members, const std::vector<ConflictEdge>& edges,
                                           const KeySet& failed, const KeyPositions& positions) {
    const KeySet member_set(members.begin(), members.end());
    std::unordered_map<uint64_t, uint64_t> indegree;
    std::unordered_map<uint64_t, uint64_t> priority;
    std::unordered_map<uint64_t, std::vector<uint64_t>> successors;
    for (uint64_t m : members) {
        indegree[m] = 0;
        priority[m] = std::numeric_limits<uint64_t>::max();
    }
    for (const ConflictEdge& edge : edges) {
        // Edges that leave the group must not count, or a member could wait for a net that is
        // never emitted here.
        if (!member_set.contains(edge.from) || !member_set.contains(edge.to)) continue;
        successors[edge.from].push_back(edge.to);
        indegree[edge.to] += 1;
        // A blocker inside the chain ends the edge of rank i and starts the one of rank i + 1; the
        // minimum of 2i + 1 and 2i + 2 keeps its odd value. Members without access edges stay at
        // the maximum.
        if (edge.kind == ConflictKind::access) {
            // Ranks come from one failed net's blocker list, far below the wrap of 2·rank + 1.
            priority[edge.from] = std::min(priority[edge.from], 2 * edge.rank);
            priority[edge.to] = std::min(priority[edge.to], 2 * edge.rank + 1);
        }
    }
    // The final comparison by key makes this a strict order in which two different members never
    // tie, so the result does not depend on how the sort treats equals.
    const auto before = [&](uint64_t a, uint64_t b) {
        const bool fa = failed.contains(a), fb = failed.contains(b);
        if (fa != fb) return fa;
        return std::tuple(priority[a], position_or_last(positions, a), a) <
               std::tuple(priority[b], position_or_last(positions, b), b);
    };

    std::vector<uint64_t> ready;
    for (uint64_t m : members)
        if (indegree[m] == 0) ready.push_back(m);
    KeySet emitted;
    std::vector<uint64_t> out;
    // Each key is emitted once, so the loop can only finish if `members` holds no key twice.
    while (out.size() < members.size()) {
        // Nothing is free of predecessors, so a cycle remains. All members left become candidates
        // and the best goes next; the others stay in `ready` and are then ranked by `before`
        // alone.
        if (ready.empty())
            for (uint64_t m : members)
                if (!emitted.contains(m)) ready.push_back(m);
        std::sort(ready.begin(), ready.end(), before);
        const uint64_t key = ready.front();
        ready.erase(ready.begin());
        // After a cycle was broken a member can be in `ready` twice, once from the refill and once
        // when its count reaches zero. Dropping the second entry also keeps its successors from
        // being counted down twice.
        if (emitted.contains(key)) continue;
        out.push_back(key);
        emitted.insert(key);
        const auto next = successors.find(key);
        if (next == successors.end()) continue;
        for (uint64_t v : next->second) {
            indegree[v] -= 1;
            if (indegree[v] == 0 && !emitted.contains(v)) ready.push_back(v);
        }
    }
    return out;
}

std::vector<ConflictGroup> form_conflict_groups(const std::vector<uint64_t>& key_order,
                                                const std::vector<ConflictEdge>& edges, const KeySet& failed) {
    KeyPositions positions;
    // `emplace` keeps the first position should a key occur twice.
    for (std::size_t i = 0; i < key_order.size(); ++i) positions.emplace(key_order[i], i);
    std::unordered_map<uint64_t, std::vector<uint64_t>> neighbours;
    // Grouping ignores direction: each edge is entered both ways, so a group is found whole from
    // whichever member comes first.
    for (const ConflictEdge& edge : edges) {
        neighbours[edge.from].push_back(edge.to);
        neighbours[edge.to].push_back(edge.from);
    }

    std::vector<ConflictGroup> groups;
    KeySet visited;
    for (uint64_t start : key_order) {
        if (!neighbours.contains(start) || visited.contains(start)) continue;
        visited.insert(start);
        std::vector<uint64_t> stack{start};
        std::vector<uint64_t> keys;
        bool holds_failed = false;
        while (!stack.empty()) {
            const uint64_t u = stack.back();
            stack.pop_back();
            keys.push_back(u);
            holds_failed = holds_failed || failed.contains(u);
            // Keys are marked when pushed, not when popped, so each enters the stack once and
            // `keys` has no duplicates, as `order_conflict_group` needs.
            for (uint64_t v : neighbours[u])
                if (visited.insert(v).second) stack.push_back(v);
        }
        // The members of a dropped group stay visited, so it is not walked again from another key.
        if (!holds_failed) continue;

        ConflictGroup group;
        group.members = keys;
        // Members missing from `key_order` compare equal and, the sort being stable, stay behind
        // the others in the order of discovery.
        std::stable_sort(group.members.begin(), group.members.end(), [&](uint64_t a, uint64_t b) {
            return position_or_last(positions, a) < position_or_last(positions, b);
        });
        const KeySet in_group(keys.begin(), keys.end());
        bool access = false, other = false;
        for (const ConflictEdge& edge : edges) {
            if (!in_group.contains(edge.from) || !in_group.contains(edge.to)) continue;
            (edge.kind == ConflictKind::access ? access : other) = true;
        }
        // A single blocking or violating edge inside the group is enough to turn staggering off.
        group.stagger = access && !other;
        group.order = order_conflict_group(group.members, edges, failed, positions);
        groups.push_back(std::move(group));
    }
    return groups;
}

void rip_up_order(const std::vector<uint64_t>& key_order, const std::vector<ConflictGroup>& groups,
                  std::vector<uint64_t>& new_order, std::vector<uint64_t>& rip_up) {
    std::unordered_map<uint64_t, std::size_t> group_of;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (uint64_t member : groups[g].members) group_of.emplace(member, g);
    std::vector<bool> placed(groups.size(), false);
    // The outputs are cleared before `key_order` is read, so neither may be the same vector as
    // `key_order`.
    new_order.clear();
    rip_up.clear();
    for (uint64_t key : key_order) {
        const auto found = group_of.find(key);
        if (found == group_of.end()) {
            new_order.push_back(key);
            continue;
        }
        // The whole group went in at its first member. Key order 1, 2, 3, 4 with a group ordered
        // 4, 2 gives the new order 1, 4, 2, 3 and the rip-up list 4, 2.
        if (placed[found->second]) continue;
        placed[found->second] = true;
        const std::vector<uint64_t>& order = groups[found->second].order;
        new_order.insert(new_order.end(), order.begin(), order.end());
        rip_up.insert(rip_up.end(), order.begin(), order.end());
    }
}

void stagger_target_access(const OpticalRouter& router, std::vector<BatchRouterNet>& nets,
                           const KeyPositions& net_index, const std::vector<ConflictGroup>& groups) {
    const int64_t reach = router.bend_reach();
    for (const ConflictGroup& group : groups) {
        if (!group.stagger || group.order.empty()) continue;
        // The test for an empty order above keeps the unsigned size() - 1 from wrapping. Three
        // nets and a reach of 40 get 80, 40 and 0.
        int64_t extension = int64_t(group.order.size() - 1) * reach;
        for (uint64_t key : group.order) {
            const auto found = net_index.find(key);
            if (found != net_index.end() && found->second < nets.size() && extension > 0) {
                extend_target_access(nets[found->second], extension);
                refresh_access_cells(nets[found->second], router);
            }
            // Lowered for skipped nets too, so the extension depends only on the place in the
            // order.
            extension -= reach;
        }
    }
}

}  // namespace tessel
