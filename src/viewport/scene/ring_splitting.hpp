// Cutting a polygon outline into simple rings at the vertices it touches twice, for triangulation.
#pragma once

#include <vector>

#include "core/vector.hpp"

namespace tessel {

// Cuts an implicitly closed ring at every repeated vertex into rings in which no vertex occurs
// twice, dropping rings of fewer than three points (they enclose nothing). A ring closed by
// repeating its first point loses the repeat; a figure-eight gives its two loops. At a repeat of
// an earlier vertex w at position i, points w .. i-1 become one ring and the rest continues from w;
// the rest is scanned next, so rings come out in the order they are found to be simple, the last
// loop first. Exact point equality; no orientation or area test. An empty or degenerate input gives
// an empty result. Work: points × cuts, one hash lookup per point scanned.
std::vector<std::vector<Vector2i>> split_ring_at_repeated_vertices(std::vector<Vector2i> ring);

}  // namespace tessel
