// Exact point-in-ring tests on integer coordinates, one at a time or against an indexed ring.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Non-zero winding rule with exact orientation tests; a point on a vertex or an edge is inside.
// An empty ring contains nothing; a one-vertex ring contains only its vertex.
bool point_in_polygon(const Vector2i& point, std::span<const Vector2i> ring);

enum class RingSide { outside, boundary, inside };

// Where a point lies against a ring, by the rule of `point_in_polygon` (non-zero winding), with a
// point on a vertex or an edge told apart as `boundary`.
RingSide locate_point(const Vector2i& point, std::span<const Vector2i> ring);

// Whether ring `inner` lies inside the ring that `locate` (a point to its `RingSide`) stands for.
// Rings that do not cross are inside or outside each other as a whole, so the first vertex of
// `inner` off the other's boundary decides; a ring lying wholly on that boundary counts as outside.
template <typename Locate>
bool ring_inside(std::span<const Vector2i> inner, const Locate& locate) {
    for (const Vector2i& p : inner) {
        const RingSide side = locate(p);
        if (side != RingSide::boundary) return side == RingSide::inside;
    }
    return false;
}

// A ring prepared for many `locate_point` queries: its edges are bucketed by the rows of y they
// span, so a query reads only the edges of its own row (and the few long edges kept apart) instead
// of the whole ring. Answers exactly what `locate_point` answers. The ring is borrowed: it must
// outlive the locator and stay unchanged.
class RingLocator {
public:
    explicit RingLocator(std::span<const Vector2i> ring);
    RingSide locate(const Vector2i& point) const;
    const Box2i& bounds() const { return bounds_; }

private:
    std::size_t row_of(int64_t y) const;

    std::span<const Vector2i> ring_;
    Box2i bounds_{};
    uint64_t row_height_ = 1;
    // Edge e runs from vertex e − 1 (the last for e = 0) to vertex e, as in `point_in_polygon`.
    std::vector<std::size_t> row_start_;  // rows + 1 offsets into row_edges_
    std::vector<uint32_t> row_edges_;
    std::vector<uint32_t> long_edges_;  // edges spanning too many rows to be copied into each
};

}  // namespace tessel
