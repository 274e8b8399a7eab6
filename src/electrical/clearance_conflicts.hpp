// The record of a clearance conflict between the routes of two nets of different groups, as
// `ElectricalRouter::clearance_conflicts` reports it.
#pragma once

#include <cstdint>

namespace tessel {

// Net `offender`'s route metal, grown by its rule's spacing, overlaps the metal of net `hit`;
// (x, y), in grid units, lies inside the overlap (the centre of the first overlap polygon's box).
struct ClearanceConflict {
    int64_t offender = 0;
    int64_t hit = 0;
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const ClearanceConflict&, const ClearanceConflict&) = default;
};

}  // namespace tessel
