// The record of a clearance conflict between the routes of two nets of different groups, and the
// check behind `ElectricalRouter::clearance_conflicts` that finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "electrical/electrical_records.hpp"
#include "electrical/route_metal.hpp"
#include "layout/polygon.hpp"

namespace tessel {

struct ErrorHandler;
struct ElectricalRouter;

// Net `offender`'s route metal, grown by its rule's spacing, overlaps the metal of net `hit`;
// (x, y), in grid units, lies inside the overlap (the centre of the first overlap polygon's box).
struct ClearanceConflict {
    int64_t offender = 0;
    int64_t hit = 0;
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const ClearanceConflict&, const ClearanceConflict&) = default;
};

// The clearance check of one set of routes, kept between questions: every net's metal is made once,
// single directions can be asked again, and a net's route can be taken away without making the
// metal of the others again. Reads the router (rules, grid, groups, own-metal index) and the nets,
// which must outlive it and stay unchanged. One thread.
class ClearanceCheck {
public:
    ClearanceCheck(const ElectricalRouter& router, const std::vector<ElectricalNet>& nets);

    // Makes the metal of every net from `routes` (one per net; missing ones count as empty). False
    // with the error in `errors` when a route's metal cannot be made or the router's `interrupted`
    // stops the check (asked after each net); the metal is then partial.
    bool prepare(const std::vector<ElectricalRoute>& routes, ErrorHandler& errors);

    // Per net and rule: the route's metal followed by the net's own metal.
    const std::vector<RuleMetal>& metal() const { return metal_; }
    std::vector<RuleMetal> take_metal() { return std::move(metal_); }

    // The record of direction (p, q) when p's grown route metal overlaps q's metal on some rule:
    // the first rule, ascending, that overlaps. Nothing for nets of one group.
    std::optional<ClearanceConflict> direction(size_t p, size_t q) const;

    // Every record, pairs a < b ascending (a outer), (a, b) before (b, a). With `pairs_only`, the
    // direction (b, a) is not asked once (a, b) has a record, which is all a caller needs that
    // keeps one record per pair. Only pairs whose boxes may overlap on some rule are asked, found
    // through a spatial index over the boxes, so that nets far apart cost no pair test. The
    // router's `interrupted` is asked every 64 pairs; once the router has `stopped`, the records
    // found so far come back and the caller must not use them.
    std::vector<ClearanceConflict> conflicts(bool pairs_only = false) const;

    // Net i without its route: its metal becomes its own metal alone, and it offends nobody.
    void drop_route(size_t i);

private:
    // Per rule: the route's metal off its own group's metal, grown by the spacing, with its box.
    struct GrownRule {
        std::vector<Polygon> grown;
        std::optional<Box2i> grown_box;
        std::optional<Box2i> metal_box;  // of the net's whole metal on the rule
    };

    int64_t group_of(size_t net) const;
    // The grown state of net i from its route metal `route` (consumed); metal_[i] must be current.
    void grow(size_t i, RuleMetal route);
    // Pairs a < b of nets of different groups whose boxes overlap in either direction, ascending.
    std::vector<std::pair<size_t, size_t>> candidate_pairs() const;

    const ElectricalRouter& router_;
    const std::vector<ElectricalNet>& nets_;
    std::vector<RuleMetal> metal_;
    std::vector<std::vector<GrownRule>> grown_;
};

}  // namespace tessel
