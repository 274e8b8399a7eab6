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
        const int64_t g = router.grid;
        const std::vector<uint64_t> near = router.tracks_meeting(
            Box2i{{{saturating_subtract(b.min[0], g), saturating_subtract(b.min[1], g)}},
                  {{saturating_add(b.max[0], g), saturating_add(b.max[1], g)}}});
        candidates.insert(candidates.end(), near.begin(), near.end());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<uint64_t> found;
    for (uint64_t t : candidates) {
        const ElectricalTrack& track = router.tracks[t];
        Vector2i contact{};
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

void fail(ElectricalRoute& route, std::vector<uint64_t>& tracks_used, ErrorHandler& errors,
          const std::string& text) {
    route = ElectricalRoute{};
    tracks_used.clear();
    if (!errors.has_error()) errors.error(text);
}

// The point moved across onto an axis-parallel track's line.
Vector2i onto_line(const ElectricalTrack& track, Vector2i point) {
    if (track.orientation == 0) point[1] = track.offset;
    if (track.orientation == 1) point[0] = track.offset;
    return point;
}

void append_distinct(std::vector<Vector2i>& path, const Vector2i& point) {
    if (path.empty() || path.back() != point) path.push_back(point);
}

// One call of `find_route`: the net, the outputs, the search frontier, and the phases in the order
// the call takes them. A phase that fails leaves the route and the track list empty with the error
// in `errors` (an earlier error is kept).
class NetSearch {
public:
    // The search aims at the net's end, or at the boxes of its joinable end conductors.
    NetSearch(const ElectricalRouter& router, const ElectricalNet& net, ElectricalRoute& route,
              std::vector<uint64_t>& tracks_used, ErrorHandler& errors)
        : router_(router), net_(net), route_(route), tracks_used_(tracks_used), errors_(errors), search_(router) {
        search_.target = net.end;
        for (const Polygon& conductor : net.end_joinable) search_.target_boxes.push_back(conductor.bounds());
    }

    void fail(const std::string& text) { tessel::fail(route_, tracks_used_, errors_, text); }

    // The tracks serving the start, then the end; false after failing when either has none.
    bool find_endpoint_tracks();
    // Marks the end tracks and puts a start label on every open start track. Needs the endpoint
    // tracks.
    void seed();
    // Pops entries until a goal entry comes out or the heap runs dry; `last` is the goal's label,
    // -1 when there is none. False after failing when the run was stopped.
    bool run(int64_t& last);
    // Labels made by this search.
    int64_t labels_made() const { return static_cast<int64_t>(search_.labels.size()); }
    // The tracks, vias and points of the chain ending at label `last`, start first.
    void trace_back(int64_t last);
    // The chain drawn as centre lines per rule with the vias between them. Needs the traced chain.
    void draw();

private:
    // Pushes the goal entry of a label on an end track, priced with the rest of the way to the end.
    void offer_goal(int64_t index, const SearchLabel& label, const ElectricalTrack& track);
    // Offers a label on every open crossing track the label's track leads to.
    void expand(int64_t index, const SearchLabel& label, const ElectricalTrack& track);
    // The end of the drawing on the last track, into the last path from `current`.
    void draw_end(Vector2i current);

    const ElectricalRouter& router_;
    const ElectricalNet& net_;
    ElectricalRoute& route_;
    std::vector<uint64_t>& tracks_used_;
    ErrorHandler& errors_;
    RouteSearch search_;
    std::vector<uint64_t> starts_;
    std::vector<bool> is_end_;
    std::vector<int64_t> vias_taken_;
    std::vector<Vector2i> points_;
};

bool NetSearch::find_endpoint_tracks() {
    starts_ = endpoint_tracks(router_, net_.start, net_.start_rule, net_.start_joinable);
    if (starts_.empty()) {
        fail(unreachable_text(router_, net_.start, net_.start_rule, !net_.start_joinable.empty()));
        return false;
    }
    const std::vector<uint64_t> ends = endpoint_tracks(router_, net_.end, net_.end_rule, net_.end_joinable);
    if (ends.empty()) {
        fail(unreachable_text(router_, net_.end, net_.end_rule, !net_.end_joinable.empty()));
        return false;
    }
    is_end_.assign(router_.tracks.size(), false);
    for (uint64_t t : ends) is_end_[t] = true;
    return true;
}

void NetSearch::seed() {
    for (uint64_t t : starts_) {
        if (!router_.track_open(t)) continue;
        const ElectricalTrack& track = router_.tracks[t];
        // A start beside the line pays one unit for the jog onto it.
        const int64_t cost = !net_.start_joinable.empty() || track.line_constant(net_.start) == track.offset ? 0 : 1;
        search_.add_label(t, net_.start, cost, -1, -1);
    }
}

bool NetSearch::run(int64_t& last) {
    last = -1;
    SearchHeapEntry entry;
    for (uint64_t popped = 1; search_.pop(entry); ++popped) {
        if (popped % 256 == 0 && router_.stop_requested()) {
            fail(electrical_interrupted_message);
            return false;
        }
        if ((entry.key & goal_bit) != 0) {
            last = static_cast<int64_t>(entry.key & ~goal_bit);
            break;
        }
        const int64_t index = static_cast<int64_t>(entry.key);
        const SearchLabel label = search_.labels[static_cast<size_t>(index)];
        if (entry.cost != label.cost) continue;  // dominated since it was pushed
        const ElectricalTrack& track = router_.tracks[label.track];
        if (is_end_[label.track]) offer_goal(index, label, track);
        expand(index, label, track);
    }
    return true;
}

void NetSearch::offer_goal(int64_t index, const SearchLabel& label, const ElectricalTrack& track) {
    int64_t extra = -1;
    if (!net_.end_joinable.empty()) {
        Vector2i contact{};
        if (track.conductor_contact(net_.end_joinable, label.point, router_.grid, contact))
            extra = track_run_length(track, label.point, contact);
    } else if (track.diagonal()) {
        extra = track_run_length(track, label.point, net_.end);
    } else {
        extra = saturating_add(distance_lower_bound(Box2i{label.point, label.point}, net_.end, {}, router_.diagonal),
                               track.line_constant(net_.end) == track.offset ? 0 : 1);
    }
    if (extra >= 0) {
        const int64_t total = saturating_add(label.cost, extra);
        search_.push(SearchHeapEntry{total, total, static_cast<uint64_t>(index) | goal_bit});
    }
}

void NetSearch::expand(int64_t index, const SearchLabel& label, const ElectricalTrack& track) {
    const ElectricalRouter& router = router_;
    if (label.track >= router.crossing_tracks.size()) return;
    const auto& others = router.crossing_tracks[label.track];
    for (size_t k = 0; k < others.size(); ++k) {
        const uint64_t next = others[k];
        const Vector2i& p = router.crossing_points[label.track][k];
        const int64_t via = router.crossing_vias[label.track][k];
        if (!router.track_open(next)) continue;
        if (label.track < router.crossing_reservations.size() &&
            k < router.crossing_reservations[label.track].size()) {
            const int32_t reserved = router.crossing_reservations[label.track][k];
            if (reserved != -1 && reserved != router.current_group) continue;
        }
        const bool turn = router.tracks[next].orientation != track.orientation;
        if (router.bundle_mode && turn) {
            const int64_t along = router.route_axis == 0 ? p[0] : p[1];
            if (along < router.corridor_low || along > router.corridor_high) continue;
        }
        int64_t cost = saturating_add(label.cost, track_run_length(track, label.point, p));
        if (turn) cost = saturating_add(cost, 1);
        if (via != -1) cost = saturating_add(cost, net_.via_cost);
        cost = saturating_add(cost, router.track_cost(next));
        search_.add_label(next, p, cost, index, via);
    }
}

void NetSearch::trace_back(int64_t last) {
    for (int64_t at = last; at >= 0; at = search_.labels[static_cast<size_t>(at)].parent) {
        const SearchLabel& label = search_.labels[static_cast<size_t>(at)];
        tracks_used_.push_back(label.track);
        vias_taken_.push_back(label.via);
        points_.push_back(label.point);
    }
    std::reverse(tracks_used_.begin(), tracks_used_.end());
    std::reverse(vias_taken_.begin(), vias_taken_.end());
    std::reverse(points_.begin(), points_.end());
}

void NetSearch::draw() {
    const std::vector<ElectricalTrack>& tracks = router_.tracks;
    const ElectricalTrack& first = tracks[tracks_used_.front()];
    Vector2i current = net_.start;
    if (!net_.start_joinable.empty()) first.conductor_contact(net_.start_joinable, net_.start, router_.grid, current);
    route_.paths.push_back({current});
    route_.path_rules.push_back(net_.start_rule);
    if (!first.diagonal()) {
        current = onto_line(first, current);
        append_distinct(route_.paths.back(), current);
    }
    for (size_t k = 1; k < tracks_used_.size(); ++k) {
        const ElectricalTrack& before = tracks[tracks_used_[k - 1]];
        const ElectricalTrack& here = tracks[tracks_used_[k]];
        if (here.orientation == before.orientation && here.rule == before.rule) continue;
        current = points_[k];
        append_distinct(route_.paths.back(), current);
        if (vias_taken_[k] != -1) {
            route_.vias.push_back(ElectricalRouteVia{current[0], current[1], vias_taken_[k]});
            route_.paths.push_back({current});
            route_.path_rules.push_back(static_cast<int64_t>(here.rule));
        }
    }
    draw_end(current);
    for (std::vector<Vector2i>& path : route_.paths) {
        normalize_path_points(path);
        path.erase(std::unique(path.begin(), path.end()), path.end());
    }
}

void NetSearch::draw_end(Vector2i current) {
    const ElectricalTrack& final_track = router_.tracks[tracks_used_.back()];
    std::vector<Vector2i>& tail = route_.paths.back();
    if (!net_.end_joinable.empty()) {
        Vector2i contact{};
        if (final_track.conductor_contact(net_.end_joinable, current, router_.grid, contact)) tail.push_back(contact);
    } else if (!final_track.diagonal()) {
        if (current[0] != net_.end[0] && current[1] != net_.end[1]) {
            const int along = final_track.orientation == 0 ? 0 : 1;
            current[along] = net_.end[along];
            tail.push_back(current);
        }
        append_distinct(tail, net_.end);
    } else {
        append_distinct(tail, net_.end);
    }
}

}  // namespace

void ElectricalRouter::find_route(ElectricalRoute& route, const ElectricalNet& net,
                                  std::vector<uint64_t>& tracks_used, ErrorHandler& errors) const {
    route = ElectricalRoute{};
    tracks_used.clear();
    const uint64_t rule_count = mesh.rules.size();
    if (std::max(static_cast<uint64_t>(net.start_rule), static_cast<uint64_t>(net.end_rule)) >= rule_count) {
        fail(route, tracks_used, errors, "Routing layer index is out of range.");
        return;
    }

    if (stopped) {
        fail(route, tracks_used, errors, electrical_interrupted_message);
        return;
    }
    NetSearch search(*this, net, route, tracks_used, errors);
    ++searches_run;
    if (!search.find_endpoint_tracks()) return;
    search.seed();
    int64_t last = -1;
    if (!search.run(last)) return;
    labels_made = saturating_add(labels_made, search.labels_made());
    if (last < 0) {
        search.fail("No electrical route found between the given endpoints.");
        return;
    }
    search.trace_back(last);
    search.draw();
}

}  // namespace tessel
