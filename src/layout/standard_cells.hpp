// Generators of ready-made planar cells: alignment cross, linear taper, MMI body with its ports,
// ruler and Vernier scale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "layout/polygon.hpp"

namespace tessel {

struct ErrorHandler;

using StructureList = std::vector<std::shared_ptr<Structure>>;

// Every generator takes lengths in grid units and returns new structures centred on the cell's own
// origin, on no layer. Rings are listed counter-clockwise from their first vertex; polygons are
// snapped to `config.grid` and cleaned of repeated vertices, never normalised. Inputs outside a
// generator's conditions give no structure. Generators with an error collector report
// "Cell geometry lies beyond the integer coordinate range." (and return nothing) when a derived
// coordinate would leave the int64 range, and "Cell would have more than 1048576 elements." when
// their ports or markers exceed `max_cell_elements` (layout/cell_coordinates.hpp). Both are
// checked before anything is made, from the last port or marker (a ruler's last index counts even
// when no marker class stands there).

// A new polygon from one outer ring: rounded to `config.grid`, then cleaned of repeated vertices.
std::shared_ptr<Polygon> make_snapped_polygon(Ring ring);

// A plus sign whose arms reach `arm_length` from the origin, `arm_width` wide (half width by
// integer division); null unless arm_length > 0, arm_width > 1 and the half width is below
// arm_length.
std::shared_ptr<Polygon> cross(int64_t arm_length, int64_t arm_width);

// The trapezoid from width `start_width` at x = 0 to `end_width` at x = length, symmetric about the
// x axis (half widths by integer division; a zero width makes a triangle); null unless length > 0,
// both widths are non-negative and not both zero.
std::shared_ptr<Polygon> linear_taper(int64_t length, int64_t start_width, int64_t end_width);

// Per-side values of the MMI: index 0 the left side (negative x), 1 the right side.
using SidePair = std::array<int64_t, 2>;

// The multimode section (a Rectangle length × width, only when both are positive), then the ports
// of side 0 and of side 1, each from the bottom. A side has ports only when num_ports > 0,
// port_length > 0 and one of its widths is positive; a separation ≤ 0 becomes
// llround(width / num_ports). Ports of equal port and tapered width are Rectangles, others
// trapezoids with the port width at the outer end and the tapered width at the section's edge.
StructureList mmi(int64_t length, int64_t width, const SidePair& num_ports, const SidePair& port_length,
                  const SidePair& port_width, const SidePair& tapered_width, const SidePair& port_separation,
                  ErrorHandler& errors);

// Markers of a ruler along y = 0, marker i at x = i × unit: the major marker at multiples of
// major_steps, else the medium one at multiples of medium_steps, else the minor one. A marker
// class exists only for a positive length (and positive steps for major and medium); markers are
// 2 × (marker_width >> 1) wide Rectangles standing on the scale line, or triangles pointing at it.
// Empty unless num_markers > 0 and marker_width > 1.
StructureList ruler(int64_t unit, int32_t num_markers, int32_t major_steps, int32_t medium_steps,
                    int64_t major_length, int64_t medium_length, int64_t minor_length, int64_t marker_width,
                    bool triangular, ErrorHandler& errors);

// The main scale (above y = gap / 2, pitch unit) and the secondary scale (below −gap / 2, pitch
// unit × (divider − 1) / divider), divider + 1 markers each; both empty unless unit > 0,
// divider > 1, marker_length > 0 and marker_width > 1.
std::pair<StructureList, StructureList> vernier_scale(int64_t unit, int32_t divider, int64_t marker_length,
                                                      int64_t marker_width, int64_t gap, bool triangular,
                                                      ErrorHandler& errors);

}  // namespace tessel
