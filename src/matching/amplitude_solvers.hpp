// The one-amplitude searches of geometric matching, the trial shapes they build, and the common
// step of every evaluation: reshape a component through the trial shape and measure the route.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class Component;
struct RideBusFan;
struct RideBusPlan;
struct SpliceContext;

// A trial amplitude to the measured value of the reshaped route. Each call reshapes geometry, so
// after a call the route belongs to the amplitude of that call.
using AmplitudeEvaluation = std::function<double(double)>;

// Evaluations: at most 1 + 30 + 4 + 1. f(x0) first; secant steps from x1, each next amplitude taken
// as an absolute value and kept within [0.1, 1000]; when the secant stalls or runs out, probes at
// best + k * `step` for k = -2, -1, 1, 2 (positive candidates only); the first amplitude within
// `tolerance` of `target` wins. Otherwise the best amplitude seen is returned, evaluated again when
// it was not the last one, so that `achieved` and the geometry belong to it.
double solve_secant(const AmplitudeEvaluation& f, double& achieved, double target, double x0, double x1,
                    double tolerance, double step);

// At most 10 evaluations of Newton steps with the fixed `slope`. When none is within `tolerance`,
// the last update is returned unevaluated: `achieved` (0 before any evaluation) then belongs to the
// amplitude before it.
double solve_fixed_slope(const AmplitudeEvaluation& f, double& achieved, double target, double x, double tolerance,
                         double slope);

// Six points (um) of a flat-topped bump of `height` centred on `center` along `axis` (0 x, 1 y),
// rising from the line A-B: ramps of half-width 12 + span/2, a plateau of half-width
// max(5, span/2 - 22), and a point halfway to each end.
std::vector<Vector2d> bump_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, double center, double span,
                                    double height);

// `trombone_corners` and `staircase_corners` for end points in um (rounded to database units) and
// corners back in um. Empty when the corner builders refuse or an end point is no coordinate.
std::vector<Vector2d> trombone_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, int32_t loops,
                                        double center, double span, double height, double pitch, int64_t grid);
std::vector<Vector2d> staircase_polyline(const Vector2d& a, const Vector2d& b, int32_t axis, double center,
                                         double span, double height, int64_t grid);

// The six corners (um) of net `net`'s ride on the bus at transverse `level`: from the source along
// its level to the first riser, over to the bus, along it to the second riser, down to the goal's
// level and on to the goal; coordinates exchanged for a fan along y. Empty when the fan or the plan
// has no entry for the net.
std::vector<Vector2d> ride_bus_polyline(const RideBusFan& fan, const RideBusPlan& plan, std::size_t net,
                                        double level);

// The common step of the evaluations: `trial` turned into waypoints (the midpoints of segments at
// least `min_segment` long, or the snapped points themselves without it), `reshaped` regenerated
// through the context's `reshape`, then the context's `measure` of `route` (0 without one).
double reshape_and_measure(const SpliceContext& context, const std::shared_ptr<Component>& reshaped,
                           const std::shared_ptr<Component>& route, const std::vector<Vector2d>& trial,
                           std::optional<double> min_segment);

}  // namespace tessel
