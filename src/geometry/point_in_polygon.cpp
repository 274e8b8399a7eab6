// Exact winding-number containment of a point in a ring, plain or through a row index.
#include "geometry/point_in_polygon.hpp"

#include <algorithm>
#include <limits>

#include "core/exact_arithmetic.hpp"

namespace tessel {
namespace {

// One edge's share of the winding number around `point`; true when the point lies on the edge.
bool winding_step(const Vector2i& point, const Vector2i& a, const Vector2i& b, int64_t& winding) {
    // An edge wholly above or below the point neither holds it nor crosses its ray, and one wholly
    // beside it has the point on a known side: the exact test is left for the edges around it.
    if ((a[1] < point[1] && b[1] < point[1]) || (a[1] > point[1] && b[1] > point[1])) return false;
    int side;
    if (a[0] < point[0] && b[0] < point[0]) side = b[1] > a[1] ? -1 : (b[1] < a[1] ? 1 : 0);
    else if (a[0] > point[0] && b[0] > point[0]) side = b[1] > a[1] ? 1 : (b[1] < a[1] ? -1 : 0);
    // Sign of the cross product of (b − a) and (point − a): left of the edge when positive.
    else side = turn_sign(a, b, point);
    if (side == 0 && std::min(a[0], b[0]) <= point[0] && point[0] <= std::max(a[0], b[0]) &&
        std::min(a[1], b[1]) <= point[1] && point[1] <= std::max(a[1], b[1]))
        return true;
    if (a[1] <= point[1]) {
        if (b[1] > point[1] && side > 0) ++winding;
    } else if (b[1] <= point[1] && side < 0) {
        --winding;
    }
    return false;
}

// Rows per ring: a few edges per row on average.
constexpr std::size_t edges_per_row = 4;
// An edge spanning more rows than this is checked by every query instead of being copied.
constexpr std::size_t long_edge_rows = 16;

}  // namespace

bool point_in_polygon(const Vector2i& point, std::span<const Vector2i> ring) {
    return locate_point(point, ring) != RingSide::outside;
}

RingSide locate_point(const Vector2i& point, std::span<const Vector2i> ring) {
    const std::size_t n = ring.size();
    if (n == 0) return RingSide::outside;
    int64_t winding = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (winding_step(point, ring[i == 0 ? n - 1 : i - 1], ring[i], winding)) return RingSide::boundary;
    return winding != 0 ? RingSide::inside : RingSide::outside;
}

RingLocator::RingLocator(std::span<const Vector2i> ring) : ring_(ring) {
    const std::size_t n = ring.size();
    if (n == 0 || n > std::numeric_limits<uint32_t>::max()) return;
    bounds_ = {ring[0], ring[0]};
    for (const Vector2i& p : ring) {
        bounds_.min = {{std::min(bounds_.min[0], p[0]), std::min(bounds_.min[1], p[1])}};
        bounds_.max = {{std::max(bounds_.max[0], p[0]), std::max(bounds_.max[1], p[1])}};
    }
    const uint128 span = uint128(uint64_t(bounds_.max[1]) - uint64_t(bounds_.min[1])) + 1;
    const std::size_t rows = std::max<std::size_t>(1, n / edges_per_row);
    row_height_ = uint64_t(std::clamp<uint128>((span + rows - 1) / rows, 1, std::numeric_limits<uint64_t>::max()));
    const std::size_t used_rows = row_of(bounds_.max[1]) + 1;
    // Two passes: count the edges of each row, then place them.
    auto for_each_row = [&](auto&& visit) {
        for (std::size_t e = 0; e < n; ++e) {
            const Vector2i& a = ring[e == 0 ? n - 1 : e - 1];
            const Vector2i& b = ring[e];
            const std::size_t first = row_of(std::min(a[1], b[1])), last = row_of(std::max(a[1], b[1]));
            if (last - first >= long_edge_rows) {
                visit(e, first, true);
                continue;
            }
            for (std::size_t r = first; r <= last; ++r) visit(e, r, false);
        }
    };
    row_start_.assign(used_rows + 1, 0);
    for_each_row([&](std::size_t, std::size_t r, bool is_long) {
        if (!is_long) ++row_start_[r + 1];
    });
    for (std::size_t r = 0; r < used_rows; ++r) row_start_[r + 1] += row_start_[r];
    row_edges_.resize(row_start_[used_rows]);
    std::vector<std::size_t> fill(row_start_.begin(), row_start_.end() - 1);
    for_each_row([&](std::size_t e, std::size_t r, bool is_long) {
        if (is_long) long_edges_.push_back(uint32_t(e));
        else row_edges_[fill[r]++] = uint32_t(e);
    });
}

std::size_t RingLocator::row_of(int64_t y) const {
    return std::size_t((uint64_t(y) - uint64_t(bounds_.min[1])) / row_height_);
}

RingSide RingLocator::locate(const Vector2i& point) const {
    const std::size_t n = ring_.size();
    if (row_start_.empty()) return locate_point(point, ring_);  // empty, or too long to index
    if (point[0] < bounds_.min[0] || point[0] > bounds_.max[0] || point[1] < bounds_.min[1] ||
        point[1] > bounds_.max[1])
        return RingSide::outside;
    // Only edges whose y range holds the point's y count (for the winding and for the boundary),
    // and every such edge is listed in the point's row or among the long edges.
    int64_t winding = 0;
    auto step = [&](uint32_t e) {
        return winding_step(point, ring_[e == 0 ? n - 1 : e - 1], ring_[e], winding);
    };
    const std::size_t row = row_of(point[1]);
    for (std::size_t k = row_start_[row]; k < row_start_[row + 1]; ++k)
        if (step(row_edges_[k])) return RingSide::boundary;
    for (uint32_t e : long_edges_)
        if (step(e)) return RingSide::boundary;
    return winding != 0 ? RingSide::inside : RingSide::outside;
}

}  // namespace tessel
