// Caps on the points of one generated curve. Chord counts grow without bound as the tolerance
// shrinks against a radius, and point counts may be asked for directly; past these caps no
// grid-snapped outline gains accuracy that a layout could use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

// Most points of one ellipse, circle or elliptic-arc outline (16 MiB of coordinates); more is cut.
inline constexpr uint64_t max_ellipse_points = uint64_t(1) << 20;
// Most points of one sampled path curve, whatever the sections' `max_evals`; more is an error.
inline constexpr std::size_t max_path_curve_points = std::size_t(1) << 23;

}  // namespace tessel
