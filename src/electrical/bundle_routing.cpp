// The bundle router: checks that the nets form a bundle, searches its middle member inside a
// corridor and derives every other member by moving that path sideways.
#include "electrical/bundle_routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/electrical_run.hpp"
#include "electrical/route_metal.hpp"
#include "geometry/boolean_operation.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

int64_t sign(int64_t value) { return (value > 0) - (value < 0); }

int64_t clamp_to_int64(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

__int128 magnitude(__int128 value) { return value < 0 ? -value : value; }

// Leaves the router as the multi-net router expects it, however the bundle run ends.
struct BundleSearchState {
    ElectricalRouter& router;
    ~BundleSearchState() {
        router.bundle_mode = false;
        router.bundle_mask.clear();
        router.row_axis = -1;
    }
};

// The supporting line of one leg of a path, moved sideways. kind: 0 horizontal (y = c), 1 vertical
// (x = c), 2 diagonal with x - y = c, 3 diagonal with x + y = c.
struct MovedLine {
    int kind = 0;
    int64_t c = 0;
    Vector2i move{};
};

// Legs neither axis-parallel nor at 45 degrees do not come out of the search; should one appear it
// is moved as the axis-parallel leg of its larger coordinate difference, which keeps the member
// on the correct side at the cost of a slightly bent leg.
MovedLine move_leg(const Vector2i& p, const Vector2i& q, int64_t o, int64_t v) {
    const int64_t dx = q[0] - p[0];
    const int64_t dy = q[1] - p[1];
    MovedLine line;
    const bool diagonal = dx != 0 && dy != 0 && (dx == dy || dx == -dy);
    if (!diagonal && (dy == 0 || (dx != 0 && magnitude(dx) >= magnitude(dy)))) {
        line.kind = 0;
        line.move = Vector2i{{0, clamp_to_int64(__int128(sign(dx)) * o)}};
        line.c = clamp_to_int64(__int128(p[1]) + line.move[1]);
    } else if (!diagonal) {
        line.kind = 1;
        line.move = Vector2i{{clamp_to_int64(-__int128(sign(dy)) * o), 0}};
        line.c = clamp_to_int64(__int128(p[0]) + line.move[0]);
    } else {
        line.kind = dx == dy ? 2 : 3;
        line.move = Vector2i{{clamp_to_int64(-__int128(sign(dy)) * v), clamp_to_int64(__int128(sign(dx)) * v)}};
        if (line.kind == 2)
            line.c = clamp_to_int64(__int128(p[0]) - p[1] - 2 * __int128(sign(dx)) * v);
        else
            line.c = clamp_to_int64(__int128(p[0]) + p[1] + 2 * __int128(sign(dx)) * v);
    }
    return line;
}

// Where the moved lines of two consecutive legs meet; `fallback` (the corner moved with the first
// leg) when they are parallel.
Vector2i meet(const MovedLine& a, const MovedLine& b, const Vector2i& fallback) {
    auto x_of = [](const MovedLine& line, int64_t y) {  // x on a diagonal line at height y
        return clamp_to_int64(line.kind == 2 ? __int128(line.c) + y : __int128(line.c) - y);
    };
    auto y_of = [](const MovedLine& line, int64_t x) {  // y on a diagonal line at abscissa x
        return clamp_to_int64(line.kind == 2 ? __int128(x) - line.c : __int128(line.c) - x);
    };
    if (a.kind == b.kind) return fallback;
    const MovedLine* h = a.kind == 0 ? &a : b.kind == 0 ? &b : nullptr;
    const MovedLine* vert = a.kind == 1 ? &a : b.kind == 1 ? &b : nullptr;
    if (h && vert) return Vector2i{{vert->c, h->c}};
    if (h) {
        const MovedLine& d = h == &a ? b : a;
        return Vector2i{{x_of(d, h->c), h->c}};
    }
    if (vert) {
        const MovedLine& d = vert == &a ? b : a;
        return Vector2i{{vert->c, y_of(d, vert->c)}};
    }
    const MovedLine& minus = a.kind == 2 ? a : b;  // x - y = A
    const MovedLine& plus = a.kind == 3 ? a : b;   // x + y = B
    return Vector2i{{clamp_to_int64((__int128(minus.c) + plus.c) / 2),
                     clamp_to_int64((__int128(plus.c) - minus.c) / 2)}};
}

// The path moved sideways by o (positive: to the left of travel); v is the same move counted in
// diagonal track steps.
std::vector<Vector2i> moved_path(const std::vector<Vector2i>& path, int64_t o, int64_t v) {
    if (path.size() < 2 || o == 0) return path;
    std::vector<MovedLine> lines;
    for (size_t i = 0; i + 1 < path.size(); ++i) lines.push_back(move_leg(path[i], path[i + 1], o, v));
    std::vector<Vector2i> moved(path.size());
    moved.front() = Vector2i{{clamp_to_int64(__int128(path.front()[0]) + lines.front().move[0]),
                              clamp_to_int64(__int128(path.front()[1]) + lines.front().move[1])}};
    moved.back() = Vector2i{{clamp_to_int64(__int128(path.back()[0]) + lines.back().move[0]),
                             clamp_to_int64(__int128(path.back()[1]) + lines.back().move[1])}};
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const Vector2i fallback{{clamp_to_int64(__int128(path[i][0]) + lines[i - 1].move[0]),
                                 clamp_to_int64(__int128(path[i][1]) + lines[i - 1].move[1])}};
        moved[i] = meet(lines[i - 1], lines[i], fallback);
    }
    return moved;
}

bool runs_along(const Vector2i& p, const Vector2i& q, int route_axis) { return p[1 - route_axis] == q[1 - route_axis]; }

__int128 manhattan(const Vector2i& p, const Vector2i& q) {
    return magnitude(__int128(q[0]) - p[0]) + magnitude(__int128(q[1]) - p[1]);
}

// Whether the moved leg a -> b points the same way as the original leg p -> q and is long enough
// (its larger coordinate difference at least `width`) for a member to follow it.
bool leg_followable(const Vector2i& p, const Vector2i& q, const Vector2i& a, const Vector2i& b, int64_t width) {
    const __int128 ox = __int128(q[0]) - p[0];
    const __int128 oy = __int128(q[1]) - p[1];
    const __int128 mx = __int128(b[0]) - a[0];
    const __int128 my = __int128(b[1]) - a[1];
    // Products of differences beyond 2^62 could leave the 128-bit range; such legs are far outside
    // any mesh, so their sign is taken in long double there.
    constexpr __int128 exact_limit = __int128{1} << 62;
    bool positive = false;
    if (std::max({magnitude(ox), magnitude(oy), magnitude(mx), magnitude(my)}) < exact_limit)
        positive = ox * mx + oy * my > 0;
    else
        positive = static_cast<long double>(ox) * static_cast<long double>(mx) +
                       static_cast<long double>(oy) * static_cast<long double>(my) >
                   0;
    return positive && std::max(magnitude(mx), magnitude(my)) >= width;
}

// The ways in which the nets fail to form a bundle, in the order they are checked.
constexpr const char* mixed_layers = "Every member of a bundle must start and end on the same layers.";
constexpr const char* not_in_rows =
    "A bundle's members must line up at each end, sharing one coordinate there.";
constexpr const char* rearranged =
    "A bundle's members must be arranged the same way at both ends; these are ordered or spaced differently "
    "where they arrive.";
constexpr const char* off_pitch = "A bundle's members must be spaced a whole number of tracks apart.";
constexpr const char* too_wide =
    "A bundle is too wide for how far it runs: its members need room to fan out at each end before the route "
    "may turn.";
constexpr const char* no_leaving_track =
    "A bundle must leave and arrive across its members' row, but no track runs through the endpoints for it to "
    "do that on.";
constexpr const char* hairpin = "A bundle cannot turn back on itself: a hairpin leaves its members' corners no room.";
constexpr const char* short_run =
    "A bundle turns too soon after leaving its row: a run shorter than the bundle is wide cannot carry every "
    "member around the corner.";
constexpr const char* via_taken =
    "A bundle cannot change layer yet: offsetting its members around a via would move them along the bundle "
    "rather than across it.";
constexpr const char* short_diagonal_leg =
    "A bundle's members cannot all follow a leg this short between turns at 45 degrees.";
constexpr const char* member_collides =
    "A bundle member runs into an obstacle the centre of the bundle cleared: its corner reaches past the room the "
    "centre was checked for.";
constexpr const char* over_own_pads =
    "A bundle's route runs over one of its own members' pads. The pads are kept out of the mesh so they do not "
    "block the bundle, so a bundle cannot presently pass through the row it starts from.";

void fail(std::vector<ElectricalRoute>& routes, ErrorHandler& errors, const char* text) {
    routes.clear();
    if (!errors.has_error()) errors.error(text);
}

// How far the member's own metal reaches from its ends into the run, the largest over all its
// polygons, each counted from the end its box centre lies nearer to; `found` is set when there is
// any polygon.
void own_metal_reach(const ElectricalNet& net, int route_axis, bool forward, __int128& largest, bool& found) {
    const int64_t start = net.start[route_axis];
    const int64_t end = net.end[route_axis];
    for (const auto& entry : net.own_metal) {
        const Box2i b = entry.second.bounds();
        const __int128 centre2 = __int128(b.min[route_axis]) + b.max[route_axis];
        const bool near_end = magnitude(2 * __int128(end) - centre2) < magnitude(2 * __int128(start) - centre2);
        __int128 reach = 0;
        if (forward)
            reach = near_end ? __int128(end) - b.min[route_axis] : __int128(b.max[route_axis]) - start;
        else
            reach = near_end ? __int128(b.max[route_axis]) - end : __int128(start) - b.min[route_axis];
        if (!found || reach > largest) largest = reach;
        found = true;
    }
}

// One bundle run over nets that are not a single net: the shape the checks find, what the later
// phases hand on, and the phases in the order the run takes them. Each phase that can fail leaves
// `routes` empty and, unless an error was already set, reports its message.
class BundleRun {
public:
    BundleRun(std::vector<ElectricalRoute>& routes, ElectricalRouter& router, const std::vector<ElectricalNet>& nets,
              ErrorHandler& errors)
        : routes_(routes), router_(router), nets_(nets), errors_(errors), n_(nets.size()) {}

    // Every member on the layers of net 0, in a row at each end, arranged alike at both ends and
    // a whole number of pitches from the middle member: the row axis, the middle, the offsets, K.
    bool check_shape();
    // The own-metal index and tracks over every endpoint, the competition between nets switched
    // off and the tracks masked for K. Needs the shape.
    bool prepare_router();
    // The fan-out length F at each end: one pitch, the bundle's half width and the members' pads;
    // fails when the run is too short for it.
    bool find_fan_out();
    // The middle member searched between its ends moved in by F, inside the corridor that leaves
    // the other members room; the router leaves bundle mode afterwards.
    bool search_middle();
    // The middle route leaves and arrives across the row, makes no hairpin, runs at least the
    // bundle's half width before turning and changes no layer.
    bool check_middle_route();
    // Every member's route: the middle paths moved sideways by its offset, reconnected to its ends.
    bool derive_members();
    // No member route collides with an obstacle.
    bool check_member_collisions();
    // No member's metal comes within spacing of another member's metal on one rule.
    bool check_member_metal();
    // The member routes become the output, in net order.
    void deliver() { routes_ = std::move(members_); }

private:
    bool reject(const char* text) {
        fail(routes_, errors_, text);
        return false;
    }
    // Member i's route; `diagonal_step` is one diagonal track step of the pitch.
    bool derive_member(size_t i, int64_t diagonal_step);

    std::vector<ElectricalRoute>& routes_;
    ElectricalRouter& router_;
    const std::vector<ElectricalNet>& nets_;
    ErrorHandler& errors_;
    const size_t n_;
    int row_axis_ = 0;
    int route_axis_ = 1;
    const ElectricalNet* middle_ = nullptr;
    __int128 pitch_ = 0;
    std::vector<int64_t> offsets_;  // along the row axis, from the middle member
    __int128 k_wide_ = 0;           // largest |offset| in pitches
    __int128 e_ = 0;                // the bundle's half width, pitch × K
    __int128 run_ = 0;              // the middle member's end minus start along the route axis
    __int128 fan_out_ = 0;
    ElectricalRoute found_;
    std::vector<ElectricalRoute> members_;
};

bool BundleRun::check_shape() {
    const ElectricalNet& first = nets_.front();
    for (const ElectricalNet& net : nets_)
        if (net.start_rule != first.start_rule || net.end_rule != first.end_rule) return reject(mixed_layers);
    if (first.start_rule < 0 || static_cast<uint64_t>(first.start_rule) >= router_.mesh.rules.size() ||
        first.end_rule < 0 || static_cast<uint64_t>(first.end_rule) >= router_.mesh.rules.size())
        return reject("Routing layer index is out of range.");

    auto shares = [&](int axis) {
        return std::all_of(nets_.begin(), nets_.end(), [&](const ElectricalNet& net) {
            return net.start[axis] == first.start[axis] && net.end[axis] == first.end[axis];
        });
    };
    // Spread along x: the members share y at each end.
    if (shares(1))
        row_axis_ = 0;
    else if (shares(0))
        row_axis_ = 1;
    else
        return reject(not_in_rows);
    route_axis_ = 1 - row_axis_;

    std::vector<size_t> order(n_);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return nets_[a].start[row_axis_] < nets_[b].start[row_axis_]; });
    middle_ = &nets_[order[n_ / 2]];

    const ElectricalRule& rule = router_.mesh.rules[static_cast<size_t>(first.start_rule)];
    pitch_ = __int128(rule.width) + rule.spacing;
    offsets_.resize(n_);
    for (size_t i = 0; i < n_; ++i) {
        const __int128 at_start = __int128(nets_[i].start[row_axis_]) - middle_->start[row_axis_];
        const __int128 at_end = __int128(nets_[i].end[row_axis_]) - middle_->end[row_axis_];
        if (at_start != at_end) return reject(rearranged);
        // A pitch of 0 leaves no room between members: only the middle member's own place fits.
        if (pitch_ == 0 ? at_start != 0 : at_start % pitch_ != 0) return reject(off_pitch);
        offsets_[i] = clamp_to_int64(at_start);
        if (pitch_ != 0) k_wide_ = std::max(k_wide_, magnitude(at_start) / pitch_);
    }
    return true;
}

bool BundleRun::prepare_router() {
    std::vector<int64_t> xs;
    std::vector<int64_t> ys;
    for (const ElectricalNet& net : nets_) {
        xs.push_back(net.start[0]);
        xs.push_back(net.end[0]);
        ys.push_back(net.start[1]);
        ys.push_back(net.end[1]);
    }
    router_.index_own_metal(nets_);
    router_.build_tracks(xs, ys, errors_);
    if (errors_.has_error()) {
        routes_.clear();  // the error is already reported
        return false;
    }
    // Members of a bundle never compete for tracks: no reservations, no blocking, no congestion.
    router_.track_reservations.clear();
    router_.crossing_reservations.clear();
    router_.keepouts.clear();
    router_.blocking.clear();
    router_.penalty_factor = 8;
    const size_t track_count = router_.tracks.size();
    router_.present_use.assign(track_count, 0);
    router_.neighbour_present_use.assign(track_count, 0);
    router_.use_history.assign(track_count, 0);
    router_.neighbour_history.assign(track_count, 0);
    router_.mask_tracks_for_bundle(clamp_to_int64(k_wide_));
    router_.row_axis = row_axis_;
    return true;
}

bool BundleRun::find_fan_out() {
    e_ = pitch_ * k_wide_;
    run_ = __int128(middle_->end[route_axis_]) - middle_->start[route_axis_];
    __int128 reach = 0;
    bool any_metal = false;
    for (const ElectricalNet& net : nets_) own_metal_reach(net, route_axis_, run_ >= 1, reach, any_metal);
    fan_out_ = pitch_ + e_ + (any_metal ? reach : 0);
    if (fan_out_ > 0 && 2 * fan_out_ >= magnitude(run_)) return reject(too_wide);
    return true;
}

bool BundleRun::search_middle() {
    const int axis = route_axis_;
    ElectricalNet centre = *middle_;
    const __int128 towards_end = run_ >= 0 ? 1 : -1;
    centre.start[axis] = clamp_to_int64(__int128(middle_->start[axis]) + towards_end * fan_out_);
    centre.end[axis] = clamp_to_int64(__int128(middle_->end[axis]) - towards_end * fan_out_);
    router_.bundle_mode = true;
    router_.route_axis = axis;
    router_.corridor_low = clamp_to_int64(__int128(std::min(centre.start[axis], centre.end[axis])) + e_);
    router_.corridor_high = clamp_to_int64(__int128(std::max(centre.start[axis], centre.end[axis])) - e_);
    std::vector<uint64_t> tracks_used;
    router_.find_route(found_, centre, tracks_used, errors_);
    router_.bundle_mode = false;
    router_.bundle_mask.clear();
    router_.row_axis = -1;
    if (errors_.has_error()) {
        routes_.clear();  // the error is already reported
        return false;
    }
    return true;
}

bool BundleRun::check_middle_route() {
    if (found_.paths.empty()) return reject("No electrical route found between the given endpoints.");
    const std::vector<Vector2i>& head = found_.paths.front();
    const std::vector<Vector2i>& tail = found_.paths.back();
    if ((head.size() >= 2 && !runs_along(head[0], head[1], route_axis_)) ||
        (tail.size() >= 2 && !runs_along(tail[tail.size() - 2], tail.back(), route_axis_)))
        return reject(no_leaving_track);
    if (head.size() > 2)
        for (size_t i = 0; i + 2 < head.size(); ++i)
            if (!is_allowed_turn(head[i], head[i + 1], head[i + 2])) return reject(hairpin);
    if (head.size() >= 2 && e_ >= 1 &&
        (manhattan(head[0], head[1]) < e_ || manhattan(head[head.size() - 2], head.back()) < e_))
        return reject(short_run);
    if (!found_.vias.empty()) return reject(via_taken);
    return true;
}

bool BundleRun::derive_members() {
    const int64_t pitch64 = clamp_to_int64(pitch_);
    const int64_t diagonal_step = static_cast<int64_t>(
        std::ceil(static_cast<double>(pitch64 + 2 * router_.grid) * 1.4142135623730951 * 0.5));
    members_.resize(n_);
    for (size_t i = 0; i < n_; ++i)
        if (!derive_member(i, diagonal_step)) return false;
    return true;
}

bool BundleRun::derive_member(size_t i, int64_t diagonal_step) {
    const int64_t pitch64 = clamp_to_int64(pitch_);
    ElectricalRoute& member = members_[i];
    member.path_rules = found_.path_rules;
    int64_t o = offsets_[i];
    if ((run_ > 0) != (row_axis_ == 1)) o = -o;
    const int64_t v = pitch64 == 0 ? 0 : clamp_to_int64(__int128(o / pitch64) * diagonal_step);
    for (size_t p = 0; p < found_.paths.size(); ++p) {
        const std::vector<Vector2i>& original = found_.paths[p];
        std::vector<Vector2i> path = moved_path(original, o, v);
        if (router_.diagonal && path.size() >= 4) {
            const auto path_rule = static_cast<size_t>(found_.path_rules[p]);
            const int64_t width = path_rule < router_.mesh.rules.size() ? router_.mesh.rules[path_rule].width : 0;
            for (size_t leg = 1; leg + 2 < path.size(); ++leg)
                if (!leg_followable(original[leg], original[leg + 1], path[leg], path[leg + 1], width))
                    return reject(short_diagonal_leg);
        }
        if (fan_out_ > 0 && !path.empty()) {
            Vector2i start = path.front();
            start[route_axis_] = nets_[i].start[route_axis_];
            Vector2i end = path.back();
            end[route_axis_] = nets_[i].end[route_axis_];
            path.insert(path.begin(), start);
            path.push_back(end);
            normalize_path_points(path);
        }
        member.paths.push_back(std::move(path));
    }
    return true;
}

bool BundleRun::check_member_collisions() {
    for (size_t i = 0; i < n_; ++i) {
        const std::vector<Polygon> hits =
            planned_route_collisions(router_, members_[i], static_cast<int64_t>(i), errors_);
        if (errors_.has_error()) {
            routes_.clear();  // the error is already reported
            return false;
        }
        if (!hits.empty()) return reject(member_collides);
    }
    return true;
}

bool BundleRun::check_member_metal() {
    std::vector<RuleMetal> metal(n_);
    for (size_t i = 0; i < n_; ++i) {
        metal[i] = net_metal(router_, nets_[i], members_[i], errors_);
        if (errors_.has_error()) {
            routes_.clear();  // the error is already reported
            return false;
        }
    }
    const GridSettings settings{router_.grid, GridSettings{}.tolerance};
    const size_t rule_count = router_.mesh.rules.size();
    for (size_t a = 0; a < n_; ++a)
        for (size_t b = a + 1; b < n_; ++b)
            for (size_t l = 0; l < rule_count && l < metal[a].size() && l < metal[b].size(); ++l) {
                if (metal[a][l].empty() || metal[b][l].empty()) continue;
                const std::vector<Polygon> grown =
                    offset_polygons(metal[a][l], router_.mesh.rules[l].spacing, false, settings);
                if (!boolean_polygons(grown, metal[b][l], boolean_intersection, settings).empty())
                    return reject(over_own_pads);
            }
    return true;
}

}  // namespace

void route_electrical_bundle(std::vector<ElectricalRoute>& routes, ElectricalRouter& router,
                             const std::vector<ElectricalNet>& nets, ErrorHandler& errors) {
    routes.clear();
    const size_t n = nets.size();
    if (n == 0) return;
    if (n == 1) {
        route_electrical_nets(routes, router, nets, 1, false, false, errors);
        return;
    }
    router.group_of_net.resize(n);
    std::iota(router.group_of_net.begin(), router.group_of_net.end(), int64_t{0});

    BundleRun bundle(routes, router, nets, errors);
    if (!bundle.check_shape()) return;
    BundleSearchState restore{router};
    if (!bundle.prepare_router() || !bundle.find_fan_out() || !bundle.search_middle() ||
        !bundle.check_middle_route() || !bundle.derive_members() || !bundle.check_member_collisions() ||
        !bundle.check_member_metal())
        return;
    bundle.deliver();
}

}  // namespace tessel
