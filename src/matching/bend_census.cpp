// The bend-count ladder: climb in steps of two, since inserts add bends in even numbers, until a
// rung is both representable by inserts and consistent with the routes that take none.
#include "matching/bend_census.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text_utils.hpp"

namespace tessel {

namespace {

// Seven rungs: enough to pass the shortfalls that no insert carries (2 and 10) on either side of
// the staircase's 6, few enough that the group is not lengthened needlessly.
constexpr int kRungs = 7;
// Added over the longest route so that a route whose insert is quantized to the grid does not end
// a hair short of the common target.
constexpr double kInsertMargin = 0.05;
// Shortfalls up to this many bends take no insert (only 0 is representable below 4).
constexpr int64_t kNoInsertBends = 3;

bool fits_int32(__int128 value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

CensusPlan bend_count(const std::vector<CensusNet>& nets, const InsertGeometry& geometry, double tolerance) {
    CensusPlan plan;
    if (nets.empty()) {
        plan.notes = "bend_count: empty group";
        return plan;
    }
    // Inserts add an even number of bends, so routes of different parity can never meet.
    const int64_t parity = nets.front().bends & 1;
    int64_t b_max = nets.front().bends;
    for (const CensusNet& net : nets) {
        if ((net.bends & 1) != parity) {
            plan.notes = "bend_count: mixed 90-parity group needs 45-degree movers (S-jog/wedge/corner-cut)";
            return plan;
        }
        b_max = std::max(b_max, net.bends);
    }

    std::vector<int32_t> added(nets.size());
    for (int rung = 0; rung < kRungs; ++rung) {
        // Wide arithmetic: counts come from callers unchecked, and a rung or shortfall outside the
        // int32 range of the result is simply not representable.
        const __int128 k = __int128(b_max) + 2 * rung;
        if (!fits_int32(k)) break;
        bool representable = true;
        bool any_insert = false;
        double target = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < nets.size() && representable; ++i) {
            const __int128 shortfall = k - nets[i].bends;
            const double least = fits_int32(shortfall) ? min_insert_length(int64_t(shortfall), geometry) : -1.0;
            if (least < 0.0) {
                representable = false;
                break;
            }
            added[i] = int32_t(shortfall);
            any_insert = any_insert || shortfall > 0;
            target = std::max(target, nets[i].length + least);
        }
        if (!representable) continue;
        if (any_insert) target += kInsertMargin;
        bool consistent = true;
        for (std::size_t i = 0; i < nets.size(); ++i)
            if (added[i] <= kNoInsertBends && !(std::fabs(target - nets[i].length) <= tolerance)) {
                consistent = false;
                break;
            }
        if (!consistent) continue;
        plan.handled = true;
        plan.bend_count = int32_t(k);
        plan.target = target;
        plan.added_bends = std::move(added);
        plan.notes = "bend_count K=" + std::to_string(plan.bend_count) + " T=" + format_number(target);
        return plan;
    }
    plan.notes = "bend_count: no representable K ladder rung";
    return plan;
}

}  // namespace tessel
