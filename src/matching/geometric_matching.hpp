// The one entry of geometric matching: one group of built route components lengthened in place to
// their targets, whatever breaks the layout undone, and the outcome reported.
#pragma once

#include <cstddef>
#include <vector>

#include "matching/splice_records.hpp"

namespace tessel {

struct ErrorHandler;

// Under the "equal" bend contract the group rides a bus, else takes the bend census; under the
// others every route short of its target gets an insert (clusters of routes side by side first),
// parametric routes without room a U-shift, and routes that then collide or break the spacing
// floor are put back. A group not matched in full is put back whole with handled false. Never
// raises: refusals are notes; an interruption, failed checks and a context without one target per
// route or without a measure leave an error in `errors` and an empty outcome.
MatchOutcome match_geometry(const SpliceContext& context, ErrorHandler& errors);

// The clusters of entries with an insert cell (indices into `entries`, in creation order), formed
// in ascending cell position: an entry joins the first cluster whose first member runs along its
// axis, every member of which its cell overlaps by more than half the shorter cell, and one member
// of which lies across the axis closer than max(3 R, 60) + 1 um (R the largest bend radius).
std::vector<std::vector<std::size_t>> cluster_entries(const std::vector<SpliceEntry>& entries);

}  // namespace tessel
