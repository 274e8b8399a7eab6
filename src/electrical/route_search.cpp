// The single-route search of the electrical router: endpoint tracks, the best-first search over
// track crossings, and the drawing of the found chain as centre lines per rule with its vias.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "electrical/electrical_messages.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "electrical/route_search_frontier.hpp"

namespace tessel {

namespace {

// Lets one heap hold both labels to expand and finished routes. The lower 63 bits keep the label
// index, so label 5 finishes as 2^63 + 5 and masking the bit off gives 5 back.
constexpr uint64_t goal_bit = uint64_t{1} << 63;

// The tracks of `rule` that serve one end of the net: through the point, or touching a joinable
// conductor.
std::vector<uint64_t> endpoint_tracks(const ElectricalRouter& router, const Vector2i& point, int64_t rule,
                                      const std::vector<Polygon>& joinable) {
    if (joinable.empty()) return router.tracks_through(point, rule);
    std::vector<uint64_t> candidates;
    for (const Polygon& conductor : joinable) {
        // Grown by a grid step: the contact test snaps the conductor's pieces to the grid.
        const Box2i b = conductor.bounds();
        // Saturating arithmetic keeps a box near the int64 limits from wrapping into an inverted
        // one.
        const int64_t g = router.grid;
        const std::vector<uint64_t> near = router.tracks_meeting(
            Box2i{{{saturating_subtract(b.min[0], g), saturating_subtract(b.min[1], g)}},
                  {{saturating_add(b.max[0], g), saturating_add(b.max[1], g)}}});
        candidates.insert(candidates.end(), near.begin(), near.end());
    }
    // A track near two conductors is collected twice; sorting and dropping repeats means it is
    // tested and returned once, in ascending index order.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<uint64_t> found;
    for (uint64_t t : candidates) {
        const ElectricalTrack& track = router.tracks[t];
        Vector2i contact{};
        // The box query takes no rule, so tracks of other rules are dropped here. The two cheap
        // tests run before the contact geometry. The contact point itself is discarded, and
        // find_route computes it again when it needs it.
        if (track.rule == static_cast<uint64_t>(rule) && router.track_open(t) &&
            track.conductor_contact(joinable, point, router.grid, contact))
            found.push_back(t);
    }
    return found;
}

std::string unreachable_text(const ElectricalRouter& router, const Vector2i& point, int64_t rule,
                             bool joinable) {
    if (joinable) return "No track reaches the conductor this route was to join.";
    std::string text = "Routing endpoint " + user_units_point_text(point) + " cannot be reached: ";
    const std::string blocker = router.describe_blocker(point[0], point[1], rule);
    if (blocker.empty()) return text + "no track runs through it.";
    return text + "no track leaves it clear of " + blocker + ".";
}

// Empties both outputs, so a failed search leaves no partial route behind. An error already
// recorded is kept in place of the new text.
void fail(ElectricalRoute& route, std::vector<uint64_t>& tracks_used, ErrorHandler& errors,
          const std::string& text) {
    route = ElectricalRoute{};
    tracks_used.clear();
    if (!errors.has_error()) errors.error(text);
}

// The point moved across onto an axis-parallel track's line.
Vector2i onto_line(const ElectricalTrack& track, Vector2i point) {
    // On orientation 0 the offset is a y, on orientation 1 an x: (3, 7) moved onto a horizontal
    // track with offset 10 becomes (3, 10). Diagonal tracks leave the point unchanged.
    if (track.orientation == 0) point[1] = track.offset;
    if (track.orientation == 1) point[0] = track.offset;
    return point;
}

void append_distinct(std::vector<Vector2i>& path, const Vector2i& point) {
    if (path.empty() || path.back() != point) path.push_back(point);
}

}  // namespace

// Seeds a label on each usable start track, expands labels in heap order until a finished route
// comes out on top, then follows parent indices back to the start and draws that chain. On failure
// both outputs are empty and `errors` holds an error.
void ElectricalRouter::find_route(ElectricalRoute& route, const ElectricalNet& net,
                                  std::vector<uint64_t>& tracks_used, ErrorHandler& errors) const {
    route = ElectricalRoute{};
    tracks_used.clear();
    const uint64_t rule_count = mesh.rules.size();
    // The unsigned casts fold the negative case into the upper check: a rule of -1 becomes 2^64 -
    // 1 and is rejected as too large.
    if (std::max(static_cast<uint64_t>(net.start_rule), static_cast<uint64_t>(net.end_rule)) >= rule_count) {
        fail(route, tracks_used, errors, "Routing layer index is out of range.");
        return;
    }

    if (stopped) {
        fail(route, tracks_used, errors, electrical_interrupted_message);
        return;
    }
    RouteSearch search(*this);
    ++searches_run;
    // The target and its boxes must be in place before the first add_label, which reads them to
    // compute the priority of the entry it pushes.
    search.target = net.end;
    for (const Polygon& conductor : net.end_joinable) search.target_boxes.push_back(conductor.bounds());

    const std::vector<uint64_t> starts = endpoint_tracks(*this, net.start, net.start_rule, net.start_joinable);
    if (starts.empty()) {
        fail(route, tracks_used, errors,
             unreachable_text(*this, net.start, net.start_rule, !net.start_joinable.empty()));
        return;
    }
    const std::vector<uint64_t> ends = endpoint_tracks(*this, net.end, net.end_rule, net.end_joinable);
    if (ends.empty()) {
        fail(route, tracks_used, errors, unreachable_text(*this, net.end, net.end_rule, !net.end_joinable.empty()));
        return;
    }
    std::vector<bool> is_end(tracks.size(), false);
    for (uint64_t t : ends) is_end[t] = true;

    for (uint64_t t : starts) {
        if (!track_open(t)) continue;
        const ElectricalTrack& track = tracks[t];
        // A start beside the line pays one unit for the jog onto it.
        const int64_t cost =
            !net.start_joinable.empty() || track.line_constant(net.start) == track.offset ? 0 : 1;
        // Parent -1 ends the walk back through the chain. The label sits at net.start even if the
        // track runs beside it or is reached through a conductor; the real contact or jog is
        // worked out when the route is drawn.
        search.add_label(t, net.start, cost, -1, -1);
    }

    int64_t last = -1;
    SearchHeapEntry entry;
    for (uint64_t popped = 1; search.pop(entry); ++popped) {
        // Polls for a stop once per 256 pops, which keeps the check cheap while still ending a
        // long search early.
        if (popped % 256 == 0 && stop_requested()) {
            fail(route, tracks_used, errors, electrical_interrupted_message);
            return;
        }
        // The first finished route to come out is the cheapest, because the distance bound does
        // not overestimate and every entry still queued has at least this priority.
        if ((entry.key & goal_bit) != 0) {
            last = static_cast<int64_t>(entry.key & ~goal_bit);
            break;
        }
        const int64_t index = static_cast<int64_t>(entry.key);
        // Copied rather than referenced: add_label below appends to search.labels, and a
        // reallocation would leave a reference dangling.
        const SearchLabel label = search.labels[static_cast<size_t>(index)];
        if (entry.cost != label.cost) continue;  // dominated since it was pushed
        const ElectricalTrack& track = tracks[label.track];
        // Reaching an end track does not finish the search. The completed route is queued at its
        // full cost, since another label may still finish cheaper, and this label is expanded as
        // usual.
        if (is_end[label.track]) {
            // Stays -1 when the track gives no contact with the conductor, and then no finished
            // route is queued.
            int64_t extra = -1;
            if (!net.end_joinable.empty()) {
                Vector2i contact{};
                if (track.conductor_contact(net.end_joinable, label.point, grid, contact))
                    extra = track_run_length(track, label.point, contact);
            } else if (track.diagonal()) {
                extra = track_run_length(track, label.point, net.end);
            } else {
                // Mirrors the start: an end point beside the line adds one unit for the jog, so a
                // distance of 40 costs 41.
                extra = saturating_add(distance_lower_bound(Box2i{label.point, label.point}, net.end, {}, diagonal),
                                            track.line_constant(net.end) == track.offset ? 0 : 1);
            }
            if (extra >= 0) {
                // Nothing is left to estimate, so priority equals cost: a label at 100 with 20 to
                // go is queued as 120 and 120.
                const int64_t total = saturating_add(label.cost, extra);
                search.push(SearchHeapEntry{total, total, static_cast<uint64_t>(index) | goal_bit});
            }
        }
        if (label.track >= crossing_tracks.size()) continue;
        const auto& others = crossing_tracks[label.track];
        for (size_t k = 0; k < others.size(); ++k) {
            const uint64_t next = others[k];
            const Vector2i& p = crossing_points[label.track][k];
            const int64_t via = crossing_vias[label.track][k];
            if (!track_open(next)) continue;
            // A crossing without a reservation entry counts as free, as does one holding -1;
            // otherwise the crossing is open to the group that reserved it.
            if (label.track < crossing_reservations.size() && k < crossing_reservations[label.track].size()) {
                const int32_t reserved = crossing_reservations[label.track][k];
                if (reserved != -1 && reserved != current_group) continue;
            }
            const bool turn = tracks[next].orientation != track.orientation;
            // In bundle mode turns must fall within the corridor, limits included. With limits 100
            // and 200 on axis 0, a turn at x = 250 is skipped, while a crossing onto a track of
            // the same orientation there is still allowed.
            if (bundle_mode && turn) {
                const int64_t along = route_axis == 0 ? p[0] : p[1];
                if (along < corridor_low || along > corridor_high) continue;
            }
            // From a label at 100, a run of 50 with a turn and a via cost of 200 gives 351, before
            // the next track's own cost is added.
            int64_t cost = saturating_add(label.cost, track_run_length(track, label.point, p));
            if (turn) cost = saturating_add(cost, 1);
            if (via != -1) cost = saturating_add(cost, net.via_cost);
            cost = saturating_add(cost, track_cost(next));
            search.add_label(next, p, cost, index, via);
        }
    }
    // Counted before the failure test, so searches that find nothing are included; interrupted
    // ones have already returned.
    labels_made = saturating_add(labels_made, static_cast<int64_t>(search.labels.size()));
    if (last < 0) {
        fail(route, tracks_used, errors, "No electrical route found between the given endpoints.");
        return;
    }

    std::vector<int64_t> vias_taken;
    std::vector<Vector2i> points;
    // The walk runs from end to start, hence the reversals below. Afterwards entry k of all three
    // lists describes the same label: the track, the point where it was entered and the via placed
    // there.
    for (int64_t at = last; at >= 0; at = search.labels[static_cast<size_t>(at)].parent) {
        const SearchLabel& label = search.labels[static_cast<size_t>(at)];
        tracks_used.push_back(label.track);
        vias_taken.push_back(label.via);
        points.push_back(label.point);
    }
    std::reverse(tracks_used.begin(), tracks_used.end());
    std::reverse(vias_taken.begin(), vias_taken.end());
    std::reverse(points.begin(), points.end());

    const ElectricalTrack& first = tracks[tracks_used.front()];
    Vector2i current = net.start;
    // The result can be ignored: endpoint_tracks kept this track because the same call with the
    // same arguments found a contact.
    if (!net.start_joinable.empty()) first.conductor_contact(net.start_joinable, net.start, grid, current);
    route.paths.push_back({current});
    route.path_rules.push_back(net.start_rule);
    if (!first.diagonal()) {
        current = onto_line(first, current);
        append_distinct(route.paths.back(), current);
    }
    for (size_t k = 1; k < tracks_used.size(); ++k) {
        const ElectricalTrack& before = tracks[tracks_used[k - 1]];
        const ElectricalTrack& here = tracks[tracks_used[k]];
        // Passing between tracks of equal orientation and rule draws no corner, and `current`
        // stays at the last drawn point.
        if (here.orientation == before.orientation && here.rule == before.rule) continue;
        current = points[k];
        append_distinct(route.paths.back(), current);
        // A via closes the path on the old rule and opens one on the new rule at the same point,
        // so there is one more path than vias, and path_rules stays parallel to paths.
        if (vias_taken[k] != -1) {
            route.vias.push_back(ElectricalRouteVia{current[0], current[1], vias_taken[k]});
            route.paths.push_back({current});
            route.path_rules.push_back(static_cast<int64_t>(here.rule));
        }
    }
    const ElectricalTrack& final_track = tracks[tracks_used.back()];
    std::vector<Vector2i>& tail = route.paths.back();
    if (!net.end_joinable.empty()) {
        Vector2i contact{};
        if (final_track.conductor_contact(net.end_joinable, current, grid, contact)) tail.push_back(contact);
    } else if (!final_track.diagonal()) {
        // When the end differs in both coordinates, the wire first runs along the track and then
        // jogs across. On a horizontal track, from (10, 20) to (50, 21), it gains (50, 20) and
        // then (50, 21).
        if (current[0] != net.end[0] && current[1] != net.end[1]) {
            const int along = final_track.orientation == 0 ? 0 : 1;
            current[along] = net.end[along];
            tail.push_back(current);
        }
        append_distinct(tail, net.end);
    } else {
        append_distinct(tail, net.end);
    }
    // The contact above is appended without a comparison, so repeats are possible; removing
    // neighbours that are equal leaves no zero-length segment. A path whose points all coincide
    // shrinks to one point, which route_metal does not draw as a wire.
    for (std::vector<Vector2i>& path : route.paths) {
        normalize_path_points(path);
        path.erase(std::unique(path.begin(), path.end()), path.end());
    }
}

}  // namespace tessel
