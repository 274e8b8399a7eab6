// Small operations the geometric matching strategies share: straight runs of a polyline, grid
// snapping and waypoints, notes, the interruption poll, the bend census and the geometric measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class Component;
struct ErrorHandler;
struct SpliceContext;

// One axis-aligned segment of a polyline (um): a step runs along x when |dx| > 1e-6 and
// |dy| <= |dx| / 3, else along y when |dy| > 1e-6 and |dx| <= |dy| / 3.
struct StraightRun {
    std::size_t segment = 0;  // index of the segment's first point
    std::size_t axis = 0;     // 0 along x, 1 along y
    double position = 0.0;    // across-axis coordinate, mean of both points
    double start = 0.0;       // smaller along-axis coordinate
    double end = 0.0;         // larger along-axis coordinate
    double length = 0.0;      // |delta| along the axis
    double start_offset = 0.0;  // across-axis coordinate of the point at `start`
    double end_offset = 0.0;    // across-axis coordinate of the point at `end`
};

// The axis-aligned segments of `polyline` in order; other segments give no run.
std::vector<StraightRun> straight_runs(const std::vector<Vector2d>& polyline);

// Every coordinate (um) on the nearest multiple of the layout grid (`grid` database units), ties
// to even. A grid of 0 or less leaves the points as they are.
std::vector<Vector2d> snap_points(const std::vector<Vector2d>& points, int64_t grid);

// The snapped midpoints of the segments at least `min_length` long, in order.
std::vector<Vector2d> segment_waypoints(const std::vector<Vector2d>& polyline, double min_length, int64_t grid);

// Database units to um.
std::vector<Vector2d> to_user_points(const std::vector<Vector2i>& points);

// The texts joined with "; ".
std::string join_notes(const std::vector<std::string>& notes);
// `value` in fixed notation with `decimals` digits after the point, as notes write numbers.
std::string format_fixed(double value, int decimals);

// Polls the context's `interrupted`; when it asks to stop, records "Path-length matching was
// interrupted by its caller." unless `errors` already holds an error, and gives true.
bool matching_interrupted(const SpliceContext& context, ErrorHandler& errors);

// A route's bends by kind: "bend90_r<radius>" and "s_bend_dy<offset>", in order of first appearance.
struct RouteBendCensus {
    struct Entry {
        std::string key;
        int32_t count = 0;
    };
    std::vector<Entry> entries;

    // Adds to the entry of `key` (saturating), or appends a new one. A linear search: a route has
    // few kinds of bends.
    void add(const std::string& key, int32_t count);
};

// The census over the route's referenced sections in reference order; nested parametric route
// sections contribute their own census. Sections it cannot read are skipped.
RouteBendCensus route_bend_census(const Component& route);

// The measure by geometry alone: the route's path length over all its layers (um), 0 for a null
// route; errors of the measurement are dropped.
std::function<double(const std::shared_ptr<Component>&)> geometric_route_measure(int64_t grid);

}  // namespace tessel
