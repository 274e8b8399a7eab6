// Route smoothing: windows of three segments become two straighter ones where that is no longer and
// the new wire stays clear.
#include "electrical/route_smoothing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "electrical/electrical_net_groups.hpp"
#include "electrical/electrical_orderings.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_metal.hpp"

namespace tessel {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr int128 kInt64Max = std::numeric_limits<int64_t>::max();

// Direction codes of the router's orientations; `kNoDirection` marks a segment no track can carry.
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;
constexpr int kRising = 2;   // dx = dy
constexpr int kFalling = 3;  // dx = -dy
constexpr int kNoDirection = 4;

int direction_code(const Vector2i& a, const Vector2i& b) {
    if (a[1] == b[1]) return kHorizontal;
    if (a[0] == b[0]) return kVertical;
    // In 128 bits: differences of int64 points may not fit in 64.
    const int128 dx = int128(b[0]) - a[0], dy = int128(b[1]) - a[1];
    if (dx == dy) return kRising;
    if (dx == -dy) return kFalling;
    return kNoDirection;
}

// The constant that every point of a line of direction `code` shares (x - y and x + y exactly).
int128 line_constant(int code, const Vector2i& p) {
    switch (code) {
        case kHorizontal: return p[1];
        case kVertical: return p[0];
        case kRising: return int128(p[0]) - p[1];
        default: return int128(p[0]) + p[1];
    }
}

// Where the line of code `a` with constant `ca` meets the line of code `b` with constant `cb`
// (codes differ, both track directions); none when the crossing is off the integer grid.
std::optional<std::array<int128, 2>> line_crossing(int a, int128 ca, int b, int128 cb) {
    if (a > b) {
        std::swap(a, b);
        std::swap(ca, cb);
    }
    if (a == kHorizontal && b == kVertical) return std::array<int128, 2>{cb, ca};
    if (a == kHorizontal && b == kRising) return std::array<int128, 2>{cb + ca, ca};
    if (a == kHorizontal && b == kFalling) return std::array<int128, 2>{cb - ca, ca};
    if (a == kVertical && b == kRising) return std::array<int128, 2>{ca, ca - cb};
    if (a == kVertical && b == kFalling) return std::array<int128, 2>{ca, cb - ca};
    // Rising and falling: the crossing lies on the grid only when the constants' sum is even.
    if (((ca + cb) & 1) != 0) return std::nullopt;
    return std::array<int128, 2>{(ca + cb) / 2, (cb - ca) / 2};
}

// Whether `from` -> `to` points no further back than 90 degrees from `leg`. A difference past the
// int64 range counts as a failed test: such a corner is never worth the risk.
bool keeps_leg_direction(const Vector2i& from, const Vector2i& to, const Vector2i& leg) {
    Vector2i step{};
    if (__builtin_sub_overflow(to[0], from[0], &step[0]) || __builtin_sub_overflow(to[1], from[1], &step[1]))
        return false;
    return is_allowed_turn(step, leg);
}

bool leg_vector(const Vector2i& a, const Vector2i& b, Vector2i& leg) {
    return !__builtin_sub_overflow(b[0], a[0], &leg[0]) && !__builtin_sub_overflow(b[1], a[1], &leg[1]);
}

double path_length(const std::vector<Vector2i>& points) {
    const auto [axis, diagonal] = split_route_length(points);
    return static_cast<double>(axis) + static_cast<double>(diagonal) * kSqrt2;
}

struct SmoothingCandidate {
    double length = 0;
    bool changes_end = false;
    std::vector<Vector2i> points;
};

// The replacements of the window of segments k..k+2 of `points`, not longer than the path.
std::vector<SmoothingCandidate> window_candidates(const std::vector<Vector2i>& points, size_t k, const Box2i& bounds,
                                                  double old_length) {
    const std::array<Vector2i, 4> p = {points[k], points[k + 1], points[k + 2], points[k + 3]};
    const std::array<int, 3> d = {direction_code(p[0], p[1]), direction_code(p[1], p[2]),
                                  direction_code(p[2], p[3])};
    std::array<std::array<bool, 5>, 5> handled{};
    std::vector<SmoothingCandidate> candidates;
    for (int u : d) {
        for (int v : d) {
            if (u == v || u == kNoDirection || v == kNoDirection || handled[u][v]) continue;
            handled[u][v] = true;
            const auto crossing = line_crossing(u, line_constant(u, p[0]), v, line_constant(v, p[3]));
            if (!crossing) continue;
            const int128 cx = (*crossing)[0], cy = (*crossing)[1];
            if (cx < bounds.min[0] || cx > bounds.max[0] || cy < bounds.min[1] || cy > bounds.max[1]) continue;
            const Vector2i corner{static_cast<int64_t>(cx), static_cast<int64_t>(cy)};
            // The first leg keeps the sense of the first segment of its direction, the last leg that
            // of the last one: a corner behind P0 or beyond P3 would fold the wire back.
            Vector2i first_leg{}, last_leg{};
            size_t first = 0;
            while (d[first] != u) ++first;
            size_t last = 2;
            while (d[last] != v) --last;
            if (!leg_vector(p[first], p[first + 1], first_leg) || !leg_vector(p[last], p[last + 1], last_leg)) continue;
            if (!keeps_leg_direction(p[0], corner, first_leg) || !keeps_leg_direction(corner, p[3], last_leg)) continue;

            std::vector<Vector2i> replaced = points;
            replaced[k + 1] = corner;
            replaced.erase(replaced.begin() + static_cast<std::ptrdiff_t>(k + 2));
            normalize_path_points(replaced);
            const double length = path_length(replaced);
            if (length > old_length) continue;
            const bool changes_end = (k == 0 && u != d[0]) || (k + 4 == points.size() && v != d[2]);
            candidates.push_back(SmoothingCandidate{length, changes_end, std::move(replaced)});
        }
    }
    return candidates;
}

}  // namespace

std::pair<int64_t, int64_t> split_route_length(const std::vector<Vector2i>& points) {
    // Summed in 128 bits and saturated, so that no path overflows; real paths stay far below.
    int128 axis = 0, diagonal = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const int128 dx = int128(points[i][0]) - points[i - 1][0];
        const int128 dy = int128(points[i][1]) - points[i - 1][1];
        const int128 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (dx == 0 || dy == 0)
            axis = std::min(axis + ax + ay, kInt64Max);
        else
            diagonal = std::min(diagonal + ax, kInt64Max);
    }
    return {static_cast<int64_t>(axis), static_cast<int64_t>(diagonal)};
}

void plan_electrical_routes(const ElectricalRouter& router, const std::vector<ElectricalNet>& nets,
                            std::vector<ElectricalRoute>& routes, const std::vector<bool>& joined_targets,
                            ErrorHandler& errors) {
    if (errors.has_error()) return;
    const std::vector<int64_t> groups = group_nets_by_metal(nets);
    // A net without a route of its own still brings its own metal.
    const ElectricalRoute no_route;
    auto route_of = [&](size_t i) -> const ElectricalRoute& { return i < routes.size() ? routes[i] : no_route; };
    std::vector<RuleMetal> metal;
    metal.reserve(nets.size());
    for (size_t i = 0; i < nets.size(); ++i) {
        metal.push_back(net_metal(router, nets[i], route_of(i), errors));
        if (errors.has_error()) return;
    }

    const size_t route_count = std::min(nets.size(), routes.size());
    bool changed = true;
    // Every accepted change drops at least one point, so the passes end.
    while (changed) {
        changed = false;
        for (size_t i = 0; i < route_count; ++i) {
            if (i < joined_targets.size() && joined_targets[i]) continue;
            ElectricalRoute& route = routes[i];
            for (size_t j = 0; j < route.paths.size() && j < route.path_rules.size(); ++j) {
                std::vector<Vector2i>& points = route.paths[j];
                if (points.size() <= 3) continue;
                size_t k = 0;
                while (k + 3 < points.size()) {
                    std::vector<SmoothingCandidate> candidates =
                        window_candidates(points, k, router.mesh.bounds, path_length(points));
                    sort_smoothing_candidates(candidates);
                    const SmoothingCandidate* accepted = nullptr;
                    for (const SmoothingCandidate& candidate : candidates) {
                        if (router.path_is_clear(candidate.points, route.path_rules[j], i, groups, metal, errors)) {
                            accepted = &candidate;
                            break;
                        }
                        if (errors.has_error()) return;
                    }
                    if (accepted == nullptr) {
                        ++k;
                        continue;
                    }
                    points = accepted->points;
                    metal[i] = net_metal(router, nets[i], route, errors);
                    if (errors.has_error()) return;
                    changed = true;
                    k = 0;
                }
            }
        }
    }
}

}  // namespace tessel
