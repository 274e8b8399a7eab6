// The clearance check between the routes of different net groups after a routing pass.
#include "electrical/clearance_conflicts.hpp"

#include <algorithm>
#include <optional>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_metal.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/box_index.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// The union of the polygons' bounds; none for an empty list.
std::optional<Box2i> bounds_of(const std::vector<Polygon>& polygons) {
    // The empty result doubles as "nothing to test" for the pair search and the direction test, so
    // a net without metal on a rule never gets a meaningless zero box.
    if (polygons.empty()) return std::nullopt;
    Box2i box = polygons.front().bounds();
    for (const Polygon& polygon : polygons) {
        const Box2i b = polygon.bounds();
        box.min[0] = std::min(box.min[0], b.min[0]);
        box.min[1] = std::min(box.min[1], b.min[1]);
        box.max[0] = std::max(box.max[0], b.max[0]);
        box.max[1] = std::max(box.max[1], b.max[1]);
    }
    return box;
}

// Halfway between, rounded toward zero, for any pair of int64 values.
int64_t middle(int64_t low, int64_t high) {
    // The sum is taken in 128 bits because two large int64 values would overflow; -3 and 0 give
    // -1, not -2.
    return static_cast<int64_t>((static_cast<__int128>(low) + high) / 2);
}

}  // namespace

ClearanceCheck::ClearanceCheck(const ElectricalRouter& router, const std::vector<ElectricalNet>& nets)
    : router_(router), nets_(nets) {}

int64_t ClearanceCheck::group_of(size_t net) const {
    // A net the driver has not grouped stands alone.
    return net < router_.group_of_net.size() ? router_.group_of_net[net] : static_cast<int64_t>(net);
}

// Sizes both lists for all nets before the loop, so that after an early return the nets not yet
// reached still have valid, empty entries.
bool ClearanceCheck::prepare(const std::vector<ElectricalRoute>& routes, ErrorHandler& errors) {
    const size_t rules = router_.mesh.rules.size();
    metal_.assign(nets_.size(), RuleMetal{});
    grown_.assign(nets_.size(), std::vector<GrownRule>(rules));
    const ElectricalRoute no_route;
    for (size_t i = 0; i < nets_.size(); ++i) {
        if (router_.stop_requested()) {
            // A stop counts as an error for the caller, but an error recorded before it is kept
            // because that one says more.
            if (!errors.has_error()) errors.error(electrical_interrupted_message);
            return false;
        }
        RuleMetal route = route_metal(router_, i < routes.size() ? routes[i] : no_route, errors);
        if (errors.has_error()) return false;
        // The copy must be taken before the route is moved into the growing step. The stored metal
        // also gets the net's own metal, which can be hit, while only the route is grown and can
        // offend.
        metal_[i] = route;
        for (const auto& [rule, polygon] : nets_[i].own_metal)
            if (rule >= 0 && static_cast<size_t>(rule) < rules) metal_[i][static_cast<size_t>(rule)].push_back(polygon);
        grow(i, std::move(route));
    }
    return true;
}

void ClearanceCheck::grow(size_t i, RuleMetal route) {
    const size_t rules = router_.mesh.rules.size();
    const GridSettings settings{router_.grid, GridSettings{}.tolerance};
    const auto& polygons = router_.own_metal_polygons;
    const auto& boxes = router_.own_metal_boxes;
    const auto& groups = router_.own_metal_groups;
    for (size_t w = 0; w < rules; ++w) {
        GrownRule& state = grown_[i][w];
        // Starting from a fresh state matters when a route is dropped later: the old grown shape
        // must not survive the early exits below.
        state = GrownRule{};
        // Set ahead of the exits below, because a net without a route on this rule can still be
        // hit through its own metal.
        state.metal_box = bounds_of(metal_[i][w]);
        if (w >= route.size() || route[w].empty()) continue;
        // Where the route lands on its own group's metal it is at home: only the rest must keep
        // the spacing.
        const Box2i reach = *bounds_of(route[w]);
        // Only own-group polygons whose box reaches the route are collected, which keeps the
        // boolean operation small; with none found the route is used as it is.
        std::vector<Polygon> own;
        if (w < polygons.size() && w < boxes.size() && w < groups.size()) {
            for (size_t k = 0; k < polygons[w].size() && k < boxes[w].size() && k < groups[w].size(); ++k)
                if (groups[w][k] == group_of(i) && boxes_overlap_strictly(boxes[w][k], reach))
                    own.push_back(polygons[w][k]);
        }
        std::vector<Polygon> rest =
            own.empty() ? std::move(route[w]) : boolean_polygons(route[w], own, boolean_difference, settings);
        // A route that lies wholly on its group's metal has nothing left that must keep a
        // distance, so it offends nobody on this rule.
        if (rest.empty()) continue;
        // The full spacing is put on the offender alone and the other metal stays as drawn. With
        // spacing 200, a gap of 150 becomes an overlap 50 deep.
        state.grown = offset_polygons(rest, router_.mesh.rules[w].spacing, false, settings);
        state.grown_box = bounds_of(state.grown);
    }
}

// The two directions differ: p counts with its route alone, grown, and q with all its metal,
// ungrown. Own metal of p that lies too near q is therefore not reported by either direction,
// unless a route is involved.
std::optional<ClearanceConflict> ClearanceCheck::direction(size_t p, size_t q) const {
    if (p >= grown_.size() || q >= grown_.size() || group_of(p) == group_of(q)) return std::nullopt;
    const GridSettings settings{router_.grid, GridSettings{}.tolerance};
    for (size_t w = 0; w < grown_[p].size(); ++w) {
        const GrownRule& offender = grown_[p][w];
        const GrownRule& hit = grown_[q][w];
        // The cheap box tests come before the polygon intersection, and the checks for a missing
        // box must stay ahead of the dereferences in the same condition.
        if (offender.grown.empty() || metal_[q][w].empty() || !offender.grown_box || !hit.metal_box ||
            !boxes_overlap_strictly(*offender.grown_box, *hit.metal_box))
            continue;
        const std::vector<Polygon> overlap =
            boolean_polygons(offender.grown, metal_[q][w], boolean_intersection, settings);
        if (overlap.empty()) continue;
        const Box2i b = overlap.front().bounds();
        return ClearanceConflict{static_cast<int64_t>(p), static_cast<int64_t>(q), middle(b.min[0], b.max[0]),
                                 middle(b.min[1], b.max[1])};
    }
    return std::nullopt;
}

std::vector<std::pair<size_t, size_t>> ClearanceCheck::candidate_pairs() const {
    std::vector<std::pair<size_t, size_t>> pairs;
    const size_t rules = router_.mesh.rules.size();
    for (size_t w = 0; w < rules; ++w) {
        // Nets without metal on this rule are skipped, so positions in the box list are not net
        // numbers; the owners list, filled in step with it, translates an index hit back to its
        // net.
        std::vector<Box2i> boxes;
        std::vector<size_t> owners;
        for (size_t q = 0; q < grown_.size(); ++q)
            if (grown_[q][w].metal_box) {
                boxes.push_back(*grown_[q][w].metal_box);
                owners.push_back(q);
            }
        if (boxes.empty()) continue;
        const BoxIndex index(boxes);
        for (size_t p = 0; p < grown_.size(); ++p) {
            const GrownRule& offender = grown_[p][w];
            if (offender.grown.empty() || !offender.grown_box) continue;
            for (uint64_t k : index.query(*offender.grown_box)) {
                const size_t q = owners[k];
                if (q == p || group_of(p) == group_of(q)) continue;
                // Storing the smaller net first makes the hit of p on q and the hit of q on p the
                // same pair. Nets 2 and 5 that meet on two rules in both directions are added four
                // times as (2, 5).
                pairs.emplace_back(std::min(p, q), std::max(p, q));
            }
        }
    }
    // Sorting puts equal pairs next to each other, which the removal of duplicates needs, and
    // gives the ascending order of the records.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

std::vector<ClearanceConflict> ClearanceCheck::conflicts(bool pairs_only) const {
    std::vector<ClearanceConflict> out;
    const std::vector<std::pair<size_t, size_t>> pairs = candidate_pairs();
    for (size_t k = 0; k < pairs.size(); ++k) {
        // The first pair has k = 0, so a stop that is already requested ends the loop before any
        // polygon work.
        if (k % 64 == 0 && router_.stop_requested()) break;
        const auto [a, b] = pairs[k];
        const std::optional<ClearanceConflict> forward = direction(a, b);
        if (forward) out.push_back(*forward);
        if (forward && pairs_only) continue;
        if (const std::optional<ClearanceConflict> backward = direction(b, a)) out.push_back(*backward);
    }
    return out;
}

void ClearanceCheck::drop_route(size_t i) {
    if (i >= nets_.size()) return;
    const size_t rules = router_.mesh.rules.size();
    // The metal is rebuilt before the growing step because that step reads the net's box from it;
    // the empty route then clears the grown shape on every rule.
    metal_[i].assign(rules, {});
    for (const auto& [rule, polygon] : nets_[i].own_metal)
        if (rule >= 0 && static_cast<size_t>(rule) < rules) metal_[i][static_cast<size_t>(rule)].push_back(polygon);
    grow(i, RuleMetal(rules));
}

bool ElectricalRouter::clearance_conflicts(const std::vector<ElectricalNet>& nets, ErrorHandler& errors,
                                           const std::vector<ElectricalRoute>& routes, std::vector<RuleMetal>& metal,
                                           std::vector<ClearanceConflict>& conflicts) const {
    // Cleared first so that a failed preparation returns no records from an earlier call.
    conflicts.clear();
    ClearanceCheck check(*this, nets);
    const bool prepared = check.prepare(routes, errors);
    if (prepared) conflicts = check.conflicts();
    // Taking the metal empties the check, so it has to come after the conflicts are found. It is
    // handed over after a failure too, and is then partial.
    metal = check.take_metal();
    return prepared;
}

}  // namespace tessel
