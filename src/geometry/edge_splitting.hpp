// The points at which the arbitrary-angle boolean engine cuts its edges where they cross or touch.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/uninitialised_vector.hpp"

namespace tessel {

// A point of the engine's integer grid (moved coordinates).
struct GridPoint {
    int64_t x = 0;
    int64_t y = 0;
    auto operator<=>(const GridPoint&) const = default;
};

// An engine edge, `first < second` (x first, then y).
struct GridSegment {
    GridPoint first;
    GridPoint second;
};

// The cut points of every segment, flattened: those of segment k are
// points[begin[k]] .. points[begin[k + 1] - 1], ascending (x first, then y), both ends included.
// The points are written on the threads, so their buffer is not zeroed first.
struct SegmentCuts {
    UninitialisedVector<GridPoint> points;
    std::vector<std::size_t> begin;
};

// The cuts Boost.Polygon's `line_intersection<long long>::validate_scan` finds for `segments`
// (in the same order), exactly: the same crossings rounded the same way and the same grid points
// snapped onto each segment, found by a box search instead of the library's scan over every pair of
// segments that overlap in x.
// The bins' own crossings and grid points are found on the kernel's threads, the points handed on
// from bin to bin on the calling thread; the result is the same on every thread count.
SegmentCuts segment_cuts(std::span<const GridSegment> segments);
// The same with the bins cut into runs of at least `memberships_per_run` memberships of segments
// in bins per task (at least 1), so that tests can split small inputs at many places.
SegmentCuts segment_cuts(std::span<const GridSegment> segments, std::size_t memberships_per_run);

// The same cuts with the bins scanned one after another on the calling thread, every step of each
// bin together, as the library treats them (the bin layout and the flattening of the result still
// use the threads): the reference the threaded search is held to.
SegmentCuts sequential_segment_cuts(std::span<const GridSegment> segments);

// The y values keying the bins of the library's scan over `segments` as both searches find them:
// the lowest y, then the cuts in the order the bins are treated (empty without segments).
std::vector<int64_t> scan_bin_keys(std::span<const GridSegment> segments);

// Whether `edge` meets the closed unit square at `p` as the library's `intersects_grid(p, edge)`
// decides, the test by which a segment is given a point: through exact sides where every
// coordinate lies within a span below 2^32, through the library elsewhere.
bool grid_square_test(const GridPoint& p, const GridSegment& edge);

}  // namespace tessel
