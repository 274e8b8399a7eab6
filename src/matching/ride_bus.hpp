// The bus ride of a fan of nets: recognising the fan, planning the common target, the ride levels
// and the riser positions, and the six corners of each net's re-laid arm. Plans only; no geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.hpp"
#include "matching/insert_formulas.hpp"

namespace tessel {

// One net of a group as the bus ride sees it. Only the two points are read by the planners.
struct RideBusNet {
    double deficit = 0.0;  // objective still to add, um
    double access = 0.0;   // objective of the fixed access arms outside the re-laid path, um
    Vector2i source{};     // database units
    Vector2i goal{};       // database units
};

// Nets that start on one line across the axis, end on a parallel line further along it, and keep
// their transverse order in between. User units (um).
struct RideBusFan {
    int32_t axis = 0;      // 0: the nets run along x, 1: along y
    double source = 0.0;   // axial coordinate of the sources (the first net's)
    double goal = 0.0;     // axial coordinate of the goals (the first net's); above `source`
    std::vector<double> source_levels;  // transverse coordinate of each source, net order
    std::vector<double> goal_levels;    // transverse coordinate of each goal, net order
};

// Refusals are results: `handled` false with the reason in `notes`.
struct RideBusPlan {
    bool handled = false;
    std::string notes;
    double target = 0.0;  // the objective value every net reaches
    std::vector<double> rides;          // transverse bus level of each net
    std::vector<double> source_risers;  // axial coordinate of each net's first riser
    std::vector<double> goal_risers;    // axial coordinate of each net's second riser
};

// True, with `fan` filled, when at least three nets form an ordered fan along x (tried first) or
// along y in the increasing direction; false with `fan` untouched otherwise.
bool describe_fan(const std::vector<RideBusNet>& nets, RideBusFan& fan);

// Plans the ride of every net of `nets` (only its count is read) through `fan`. `base` holds one
// objective value per net that the re-laid path leaves out, or is empty for none; `requested` is
// the least acceptable target and `gap` the spacing between risers and between bus and fan (5
// when not positive). The target is nudged, by at most 15/8 of `grid` (database units), so that
// the ride levels lie close to grid points; a `grid` below 1 skips that nudge.
RideBusPlan plan_ride_bus(const RideBusFan& fan, const std::vector<RideBusNet>& nets, const InsertGeometry& geometry,
                          const std::vector<double>& base, double requested, double gap, int64_t grid);

// The six corners, in database units, of the arm of group position `position`: source, first
// riser at the source level, first riser at the ride level, second riser at the ride level, second
// riser at the goal level, goal. Only the ride level is snapped to `grid` (database units). Empty
// when the position lies outside the plan or the fan, or a corner does not fit the 64-bit range.
std::vector<Vector2i> ride_bus_arm_points(const RideBusFan& fan, const RideBusPlan& plan, std::size_t position,
                                          int64_t grid);

}  // namespace tessel
