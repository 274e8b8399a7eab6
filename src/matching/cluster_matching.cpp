// Nested detours for routes that run side by side, placed once for the whole cluster.
#include "matching/cluster_matching.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/units.hpp"
#include "layout/component.hpp"
#include "matching/amplitude_solvers.hpp"
#include "matching/insert_formulas.hpp"
#include "matching/route_sections.hpp"
#include "matching/route_stubs.hpp"
#include "matching/splice_support.hpp"
#include "matching/u_shift.hpp"

namespace tessel {

namespace {

// A straight run the detours must respect: a member's cell or the crossing run of a settled route.
struct ClusterLane {
    std::size_t route_index = 0;
    double position = 0.0;  // across-axis coordinate
    double deficit = 0.0;   // 0 for a settled route
    // placement_fits widens its own-run test by half of this, so a slanted run is still recognised
    // at both ends.
    double skew = 0.0;      // across-axis difference of the run's two ends
    int32_t axis = 0;
    double start = 0.0;
    double end = 0.0;
};

// A box from an along-axis and an across-axis interval.
Box2d axis_box(int32_t axis, double along_lo, double along_hi, double across_lo, double across_hi) {
    const std::size_t along = axis == 0 ? 0 : 1, across = 1 - along;
    Box2d box;
    box.min[along] = along_lo;
    box.max[along] = along_hi;
    box.min[across] = across_lo;
    box.max[across] = across_hi;
    return box;
}

// `count` evenly spaced values over [lo, hi] (the last one hi itself), nearest the middle first;
// equal distances keep ascending order.
std::vector<double> centre_candidates(double lo, double hi, int count) {
    std::vector<double> centres;
    // Over [0, 14] with 15 values the sorted order is 7, 6, 8, 5, 9 and so on; when lo equals hi,
    // all the values coincide.
    for (int i = 0; i + 1 < count; ++i) centres.push_back(lo + i * (hi - lo) / (count - 1));
    centres.push_back(hi);
    const double middle = (lo + hi) / 2.0;
    std::stable_sort(centres.begin(), centres.end(),
                     [middle](double a, double b) { return std::fabs(a - middle) < std::fabs(b - middle); });
    return centres;
}

// Values shared by all detours of one cluster. Radius and deficit are the largest among the
// members, so a width or reach computed from them allows for the most demanding one.
struct ClusterGeometry {
    std::size_t n = 0;
    double r = 0.0;
    double sp = 0.0;
    double tol = 0.0;
    double deficit_max = 0.0;
    bool shallow = false;
    int32_t axis = 0;
    double across_lo = 0.0;  // extent of the members' cells across the axis
    double across_hi = 0.0;

    // Width of the outermost detour: k loops of one pitch, k - 1 gaps of one pitch, and sp on both
    // sides for each member after the first. With r = 10, sp = 5 and n = 3 the pitch is 25, so one
    // loop needs 25 + 20 = 45 and two need 75 + 20 = 95. A shallow member raises the 45 by 74,
    // because its bump spans more than a loop.
    double nest_width(int k) const {
        const double pitch = 2.0 * r + sp;
        double width = pitch * k + pitch * (k - 1) + 2.0 * sp * static_cast<double>(n - 1);
        if (k == 1 && shallow) width += 2.0 * ((2.0 * r + 2.0) + 12.0 + 3.0);
        return width;
    }
};

// Whether a nest of k loops centred on `centre` on side `side` keeps the lanes in order and clear
// of the obstacles and of every other route.
bool placement_fits(const ClusterGeometry& g, const std::vector<ClusterLane>& sorted_lanes, double bend_saving, int k,
                    double centre, double side, const SpliceState& state) {
    double previous = 0.0;
    for (std::size_t i = 0; i < sorted_lanes.size(); ++i) {
        const ClusterLane& lane = sorted_lanes[i];
        // A member is expected to move by its deficit shared over two legs a loop, plus the bend
        // correction; settled lanes stay put. Take sp = 5, one loop, a correction of 4, and lanes
        // at 0 and 20 with deficits 40 and 8. Towards + they reach 24 and 28, only 4 apart, so
        // that side is refused; towards - they reach -24 and 12, which passes.
        const double moved =
            lane.deficit <= g.tol ? lane.position : lane.position + side * (lane.deficit / (2.0 * k) + bend_saving);
        if (i > 0 && moved - previous < g.sp) return false;
        previous = moved;
    }

    const double reach = g.deficit_max / (2.0 * k) + 2.0 * g.r;
    double across_lo = g.across_lo, across_hi = g.across_hi;
    if (side < 0.0)
        across_lo -= reach;
    else
        across_hi += reach;
    const double half = g.nest_width(k) / 2.0;
    const Box2d box = axis_box(g.axis, centre - half, centre + half, across_lo - g.sp, across_hi + g.sp);
    if (box_hits_boxes(box, state.obstacle_boxes)) return false;

    // A route without a lane blocks the place with any of its segments. Members matched in an
    // earlier cluster count here with their recorded detours, since match_cluster updates
    // state.polylines but not the settled list.
    for (const auto& [route_index, polyline] : state.polylines) {
        const auto lane = std::find_if(sorted_lanes.begin(), sorted_lanes.end(),
                                       [&](const ClusterLane& l) { return l.route_index == route_index; });
        if (lane == sorted_lanes.end()) {
            if (polyline_touches_box(polyline, box)) return false;
        }
    }
    // A lane's own run lies inside the footprint by construction; every other segment of its route
    // must stay out.
    for (const ClusterLane& lane : sorted_lanes) {
        const auto found = state.polylines.find(lane.route_index);
        if (found == state.polylines.end()) continue;
        const std::vector<Vector2d>& polyline = found->second;
        const std::size_t along = lane.axis == 0 ? 0 : 1, across = 1 - along;
        // Half the skew allows for ends lying off the run's position, plus 3 of slack: a skew of 4
        // accepts points less than 5 away. The limits along the axis keep a distant stretch at the
        // same level from passing as the lane's own run.
        const double near = 0.5 * lane.skew + 3.0;
        for (std::size_t j = 1; j < polyline.size(); ++j) {
            const Vector2d& p = polyline[j - 1];
            const Vector2d& q = polyline[j];
            const bool own_run = std::fabs(p[across] - lane.position) < near &&
                                 std::fabs(q[across] - lane.position) < near &&
                                 std::min(p[along], q[along]) >= lane.start - 12.0 &&
                                 std::max(p[along], q[along]) <= lane.end + 12.0;
            if (!own_run && segment_touches_box(p, q, box)) return false;
        }
    }
    return true;
}

// Records the detour's four corners in the route's polyline, after the first point of the run that
// carries the cell at `centre`; a polyline without that run is left as it is.
void record_detour(std::vector<Vector2d>& polyline, const InsertCell& cell, double centre, double span,
                   double height) {
    const std::size_t along = cell.axis == 0 ? 0 : 1, across = 1 - along;
    for (const StraightRun& run : straight_runs(polyline)) {
        if (static_cast<int32_t>(run.axis) != cell.axis || std::fabs(run.position - cell.position) >= 3.0 ||
            centre < run.start || centre > run.end)
            continue;
        const double p = cell.position, lifted = p + height;
        const auto corner = [&](double u, double v) {
            Vector2d point;
            point[along] = u;
            point[across] = v;
            return point;
        };
        // The insert is stored as one rectangle whatever its loop count; later clusters and
        // u-shifts are tested against this outline.
        const std::vector<Vector2d> corners{corner(centre - span / 2.0, p), corner(centre - span / 2.0, lifted),
                                            corner(centre + span / 2.0, lifted), corner(centre + span / 2.0, p)};
        polyline.insert(polyline.begin() + static_cast<std::ptrdiff_t>(run.segment) + 1, corners.begin(),
                        corners.end());
        // The runs were computed before the insertion, so their segment numbers no longer fit the
        // polyline and the loop must end here.
        return;
    }
}

}  // namespace

// Plans first, builds second: one loop count, centre and side are chosen for all members from
// estimates, then each member's own depth is solved against its measured length. The members need
// cells on one common axis, as cluster_entries arranges.
int match_cluster(const std::vector<std::size_t>& cluster, std::vector<SpliceEntry>& entries, SpliceState& state,
                  const SpliceContext& context) {
    if (cluster.empty()) return 0;
    // Both uses come before any stub is built, so there is nothing to undo. The list takes indices
    // into entries, not route indices.
    const auto defer_all = [&] {
        state.deferred.insert(state.deferred.end(), cluster.begin(), cluster.end());
        return 0;
    };

    ClusterGeometry g;
    g.n = cluster.size();
    g.sp = std::max(context.spacing, context.min_gap);
    g.tol = context.tolerance;
    g.axis = entries[cluster.front()].cell.axis;
    double start_max = -INFINITY, end_min = INFINITY, pos_min = INFINITY, pos_max = -INFINITY;
    g.across_lo = INFINITY;
    g.across_hi = -INFINITY;
    // Intersects the members' cells along the axis. cluster_entries admits only cells that overlap
    // pairwise, and intervals on a line that do so share a common stretch, so the window is not
    // empty.
    for (std::size_t index : cluster) {
        const SpliceEntry& entry = entries[index];
        g.r = std::max(g.r, entry.radius);
        g.deficit_max = std::max(g.deficit_max, entry.deficit);
        start_max = std::max(start_max, entry.cell.start);
        end_min = std::min(end_min, entry.cell.end);
        pos_min = std::min(pos_min, entry.cell.position);
        pos_max = std::max(pos_max, entry.cell.position);
        g.across_lo = std::min({g.across_lo, entry.cell.start_offset, entry.cell.end_offset});
        g.across_hi = std::max({g.across_hi, entry.cell.start_offset, entry.cell.end_offset});
    }
    // This needs a loop of its own, because g.r is the largest radius only once every member has
    // been seen. With r = 10, a member with less than 22 to add is shallow.
    for (std::size_t index : cluster)
        if (entries[index].deficit < 2.0 * g.r + 2.0) g.shallow = true;

    const double overlap = end_min - start_max;
    // Keeps r + 2 clear at each end if one loop still fits between, else only 2. With r = 10 and
    // sp = 5 the limit is 24 + 25 = 49, and an overlap of 49 leaves exactly one pitch of 25.
    const double margin = overlap >= 2.0 * (g.r + 2.0) + (2.0 * g.r + g.sp) ? g.r + 2.0 : 2.0;
    const double lo0 = start_max + margin, hi0 = end_min - margin;
    if (lo0 + g.nest_width(1) / 2.0 > hi0 - g.nest_width(1) / 2.0) return defer_all();

    std::vector<ClusterLane> lanes;
    for (std::size_t index : cluster) {
        const SpliceEntry& entry = entries[index];
        lanes.push_back({entry.route_index, entry.cell.position, entry.deficit,
                         std::fabs(entry.cell.end_offset - entry.cell.start_offset), entry.cell.axis, entry.cell.start,
                         entry.cell.end});
    }
    const double window_middle = (start_max + end_min) / 2.0;
    // A settled route adds at most one lane, its first run that crosses the middle of the window
    // within 100 of the members. Its deficit of 0 makes placement_fits hold it still, so no member
    // can be pushed across it.
    for (const SettledRoute& settled : state.settled) {
        for (const StraightRun& run : straight_runs(settled.polyline)) {
            if (static_cast<int32_t>(run.axis) != g.axis || !(run.start < window_middle) ||
                !(run.end > window_middle) || !(run.position > pos_min - 100.0) || !(run.position < pos_max + 100.0))
                continue;
            lanes.push_back({settled.route_index, run.position, 0.0, std::fabs(run.end_offset - run.start_offset),
                             g.axis, run.start, run.end});
            break;
        }
    }
    // placement_fits compares neighbours only, so its gap test preserves the order of the lanes
    // only if they arrive sorted.
    std::stable_sort(lanes.begin(), lanes.end(),
                     [](const ClusterLane& a, const ClusterLane& b) { return a.position < b.position; });

    std::vector<std::shared_ptr<Component>> member_routes;
    for (std::size_t index : cluster) member_routes.push_back(entries[index].route);
    const InsertGeometry bend =
        measure_group_bend(member_routes, geometric_route_measure(context.grid), StraightIndex{1.0, 1.0}, g.r);
    // What rounding a corner takes off the path: two radii of straight leg give way to the bend's
    // own length, for instance 20 - 15.71 = 4.29 for a quarter circle of radius 10.
    const double bend_saving = 2.0 * bend.radius - bend.bend_length;

    int loops = 0;
    double centre = 0.0, side = -1.0;
    // The first fit wins, so the search order is the preference: fewest loops, then the centre
    // nearest the middle, then the negative side.
    for (int k = 1; k <= 4 && loops == 0; ++k) {
        const double half = g.nest_width(k) / 2.0;
        const double lo = lo0 + half, hi = hi0 - half;
        // One loop is known to fit from the check above, and from two loops on each further loop
        // widens the nest by two pitches, so no later count could fit.
        if (lo > hi) break;
        for (double c : centre_candidates(lo, hi, 15)) {
            for (double s : {-1.0, 1.0}) {
                if (placement_fits(g, lanes, bend_saving, k, c, s, state)) {
                    loops = k;
                    centre = c;
                    side = s;
                    break;
                }
            }
            if (loops != 0) break;
        }
    }
    if (loops == 0) return defer_all();

    // Inner detours first: the member nearest the side with the least to add gets the narrowest span.
    std::vector<std::size_t> order = cluster;
    // The key is how far a detour reaches towards the chosen side. With one loop towards +, a
    // deficit of 40 at position 0 gives 20 and a deficit of 20 at position 20 gives 30, so the
    // second member passes around the first.
    const auto key = [&](std::size_t index) {
        return entries[index].deficit / (2.0 * loops) + side * entries[index].cell.position;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

    const double pitch = 2.0 * g.r + g.sp;
    // Each place outwards adds one sp per side: 25, 35 and 45 for r = 10, sp = 5 and one loop. The
    // last place equals nest_width without its shallow part, so the two formulas must change
    // together.
    const double base_span = pitch * loops + pitch * (loops - 1);
    const double grid_um = static_cast<double>(context.grid) / units_per_user_length;
    int matched = 0;
    for (std::size_t place = 0; place < order.size(); ++place) {
        const std::size_t index = order[place];
        SpliceEntry& entry = entries[index];
        const double span = base_span + 2.0 * g.sp * static_cast<double>(place);
        if (!build_stub(entry, context.make_section, context.grid)) {
            state.notes.push_back("r" + std::to_string(entry.route_index) + ": stub not built");
            continue;
        }
        const Vector2d a = to_user_points({entry.cell.port_a->center}).front();
        const Vector2d b = to_user_points({entry.cell.port_b->center}).front();
        const int32_t axis = entry.cell.axis;

        AmplitudeEvaluation evaluate;
        double x0 = 0.0, x1 = 0.0, step = 0.0;
        if (entry.deficit < 2.0 * g.r + 2.0) {
            const double bump_span = 2.0 * (2.0 * g.r + 2.0) + span;
            // bump_span is captured by value because it leaves scope with this branch, before
            // solve_secant calls the function. The height stops at 2 r - 0.2, so a larger x no
            // longer changes the shape.
            evaluate = [&, bump_span](double x) {
                const double height = std::min(2.0 * g.r - 0.2, std::fabs(x)) * side;
                return reshape_and_measure(context, entry.stub, entry.route,
                                           bump_polyline(a, b, axis, centre, bump_span, height), std::nullopt);
            };
            // A deficit of 10 starts the solver at 10 and 14, a deficit of 20 at the cap, 12 and
            // 16.
            x0 = std::min(12.0, std::max(3.0, entry.deficit / 2.0 + 5.0));
            x1 = x0 + 4.0;
            step = grid_um;
        } else {
            evaluate = [&, span](double x) {
                return reshape_and_measure(
                    context, entry.stub, entry.route,
                    trombone_polyline(a, b, axis, loops, centre, span, side * std::fabs(x), pitch, context.grid),
                    2.0 * g.r);
            };
            x0 = insert_depth(false, loops, bend, entry.deficit);
            // A secant needs two different starting points; the added 2 keeps them apart even when
            // x0 is 0.
            x1 = 1.2 * x0 + 2.0;
            step = grid_um / loops;
        }
        double achieved = 0.0;
        // Nothing rebuilds the route after this call, so the shape left by the evaluations is the
        // one that stays.
        const double x = solve_secant(evaluate, achieved, entry.target, x0, x1, g.tol, step);
        if (std::fabs(entry.target - achieved) <= g.tol) {
            ++matched;
            auto polyline = state.polylines.find(entry.route_index);
            if (polyline != state.polylines.end())
                record_detour(polyline->second, entry.cell, centre, span, side * std::fabs(x));
        } else {
            // The stub is undone before the member is deferred, so that a later u-shift starts
            // without it.
            revert_stub(entry);
            state.deferred.push_back(index);
        }
    }

    state.notes.push_back("cluster[" + std::to_string(g.n) + "] axis" + std::to_string(g.axis) + " " +
                          (side > 0.0 ? "+" : "-") + " @ " + format_fixed(centre, 0));
    return matched;
}

}  // namespace tessel
