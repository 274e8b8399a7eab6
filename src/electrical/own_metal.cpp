// The own-metal index of the router and the keep-outs, track reservations and crossing
// reservations grown from it.
#include "electrical/own_metal.hpp"

#include <algorithm>

#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// Adds `by` to each side without saturating, so the box must lie at least `by` inside the int64
// range.
Box2i grown(const Box2i& box, int64_t by) {
    return Box2i{{{box.min[0] - by, box.min[1] - by}}, {{box.max[0] + by, box.max[1] + by}}};
}

// Corners run from the lower left through (max x, min y); the edge from the last corner back to
// the first is implied.
Ring box_outline(const Box2i& box) {
    return {{{box.min[0], box.min[1]}}, {{box.max[0], box.min[1]}}, {{box.max[0], box.max[1]}},
            {{box.min[0], box.max[1]}}};
}

// Whether the grown shape is exactly its box, so that the box alone can stand for it.
bool is_box_itself(const std::vector<Polygon>& shape, const Box2i& box) {
    // One polygon without holes may pass, and then only if each of its vertices is a corner of the
    // box. For a box from 0 to 10, a bevel vertex at (8, 0) fails because 8 is neither x limit.
    if (shape.size() != 1 || !shape[0].holes.empty()) return false;
    return std::all_of(shape[0].vertices.begin(), shape[0].vertices.end(), [&](const Vector2i& p) {
        return (p[0] == box.min[0] || p[0] == box.max[0]) && (p[1] == box.min[1] || p[1] == box.max[1]);
    });
}

}  // namespace

bool OwnMetalKeepout::meets(std::span<const Vector2i> outline, int64_t grid) const {
    if (polygons.empty()) return true;
    return outline_meets_polygons(outline, polygons, grid);
}

// A net that group_of_net doesn't cover counts as a group of its own, numbered by its index, so
// the result is usable for any net.
int64_t ElectricalRouter::group_of(uint64_t net) const {
    return net < group_of_net.size() ? group_of_net[net] : static_cast<int64_t>(net);
}

// Rebuilds three parallel lists per rule: entry i of the polygons, boxes and groups describes the
// same piece of metal, and planned_route_collisions reads them together. The metal is stored
// ungrown. Groups are resolved now, so group_of_net has to be filled before this call and a later
// regrouping needs a new one.
void ElectricalRouter::index_own_metal(std::span<const ElectricalNet> nets) {
    const size_t rule_count = mesh.rules.size();
    own_metal_polygons.assign(rule_count, {});
    own_metal_boxes.assign(rule_count, {});
    own_metal_groups.assign(rule_count, {});
    for (size_t n = 0; n < nets.size(); ++n)
        for (const auto& [rule, polygon] : nets[n].own_metal) {
            if (rule < 0 || static_cast<uint64_t>(rule) >= rule_count) continue;
            const size_t k = static_cast<size_t>(rule);
            own_metal_boxes[k].push_back(polygon.bounds());
            own_metal_polygons[k].push_back(polygon);
            own_metal_groups[k].push_back(group_of(n));
        }
}

// Works in two stages. First each own-metal polygon becomes a keep-out; then the keep-outs are
// projected onto the tracks. track_reservations[t] lists the groups whose metal the wire of track
// t would meet, and crossing_reservations[t][i] holds one number per crossing: -1 for none, a
// group, or -2 for several groups.
int64_t ElectricalRouter::reserve_own_metal(std::span<const ElectricalNet> nets) {
    const size_t rule_count = mesh.rules.size();
    track_reservations.assign(tracks.size(), {});
    keepouts.clear();
    const GridSettings settings{grid};
    for (size_t n = 0; n < nets.size(); ++n)
        for (const auto& [rule, polygon] : nets[n].own_metal) {
            if (rule < 0 || static_cast<uint64_t>(rule) >= rule_count) continue;
            const int64_t s = mesh.rules[static_cast<size_t>(rule)].spacing;
            OwnMetalKeepout keepout;
            keepout.group = static_cast<int32_t>(group_of(n));
            keepout.rule = rule;
            // Metal from 0 to 100 with a spacing of 20 gives a keep-out box from -20 to 120 on
            // that axis.
            const Box2i box = grown(polygon.bounds(), s);
            keepout.x0 = box.min[0];
            keepout.y0 = box.min[1];
            keepout.x1 = box.max[0];
            keepout.y1 = box.max[1];
            keepout.polygons = offset_polygons({polygon}, s, false, settings);
            // Dropping the polygons makes meets() answer from the box alone, which spares the
            // polygon test for plain rectangles.
            if (is_box_itself(keepout.polygons, box)) keepout.polygons.clear();
            keepouts.push_back(std::move(keepout));
        }
    // track_reservations already holds one empty list per track here; crossing_reservations is
    // left untouched.
    if (keepouts.empty()) return 0;

    crossing_reservations.assign(tracks.size(), {});
    for (size_t t = 0; t < tracks.size() && t < crossing_tracks.size(); ++t)
        crossing_reservations[t].assign(crossing_tracks[t].size(), -1);

    // Reach of a wire end or via around a crossing: nothing farther can touch a keep-out there.
    int64_t margin = 0;
    for (const ElectricalRule& rule : mesh.rules) margin = std::max(margin, diagonal_turn_reach(rule.width / 2, grid));
    // Via footprints are measured from the centre, as half widths are, so both can be compared
    // directly.
    for (const ElectricalVia& via : vias) margin = std::max({margin, via.footprint_x, via.footprint_y});

    auto half_width = [&](const ElectricalTrack& track) {
        return track.rule < rule_count ? mesh.rules[track.rule].width / 2 : int64_t{0};
    };
    auto box_of = [](const ElectricalTrack& track) {
        return Box2i{{{track.x_min, track.y_min}}, {{track.x_max, track.y_max}}};
    };
    // The keep-outs near each track, found from the keep-outs' side through the track index:
    // (track, keep-out) pairs, sorted so that each track's keep-outs come in keep-out order. A
    // track with none is neither reserved (its wire reaches no farther than the margin) nor has
    // a reserved crossing.
    std::vector<std::pair<size_t, size_t>> near_pairs;
    // Growing the keep-out or the track by the margin gives the same overlap condition. The
    // second, strict test drops tracks that merely touch the grown box.
    for (size_t k = 0; k < keepouts.size(); ++k)
        for (uint64_t t : tracks_meeting(grown(keepouts[k].box(), margin)))
            if (boxes_overlap_strictly(keepouts[k].box(), grown(box_of(tracks[t]), margin)))
                near_pairs.emplace_back(t, k);
    std::sort(near_pairs.begin(), near_pairs.end());
    std::vector<size_t> near;
    // The inner loop advances `first` past all pairs of one track, so the header has no increment.
    // Pairs (2,1), (4,0), (4,1) give track 2 the keep-out 1, then track 4 the keep-outs 0 and 1.
    for (size_t first = 0; first < near_pairs.size();) {
        const size_t t = near_pairs[first].first;
        near.clear();
        for (; first < near_pairs.size() && near_pairs[first].first == t; ++first)
            near.push_back(near_pairs[first].second);
        const ElectricalTrack& track = tracks[t];
        const Box2i track_box = box_of(track);
        const int64_t half = half_width(track);

        std::vector<int32_t>& reserved = track_reservations[t];
        for (size_t k : near) {
            const OwnMetalKeepout& keepout = keepouts[k];
            // The wire of a track lies on the track's own rule. Keep-outs of other rules stay in
            // `near` because the crossings below may need them.
            if (keepout.rule != static_cast<int64_t>(track.rule)) continue;
            // This box test has to come before meets(), which returns true at once for a keep-out
            // without polygons.
            if (!track.overlaps_box(half, keepout.box(), grid)) continue;
            const Ring wire = track.diagonal() ? segment_footprint(track.start(), track.end(), half)
                                               : box_outline(track_box);
            if (!keepout.meets(wire, grid)) continue;
            // A group with several polygons near the track is listed once.
            if (std::find(reserved.begin(), reserved.end(), keepout.group) == reserved.end())
                reserved.push_back(keepout.group);
        }

        // crossing_reservations[t] has entries only for tracks that crossing_tracks covers.
        if (near.empty() || t >= crossing_tracks.size()) continue;
        const auto& others = crossing_tracks[t];
        for (size_t i = 0; i < others.size(); ++i) {
            // A crossing without a via entry is treated like one marked -1. Crossings skipped
            // below keep their initial mark of -1.
            const int64_t via = i < crossing_vias[t].size() ? crossing_vias[t][i] : -1;
            if (others[i] >= tracks.size() || i >= crossing_points[t].size()) continue;
            const ElectricalTrack& other = tracks[others[i]];
            // A straight passage uses only the track's own wire, which the track reservation covers.
            if (via == -1 && other.orientation == track.orientation) continue;
            const Vector2i point = crossing_points[t][i];
            const bool slanted = track.diagonal() || other.diagonal();
            std::vector<std::pair<int64_t, int64_t>> squares;  // (rule, half side); via boxes below
            for (const ElectricalTrack* end : {&track, &other}) {
                const int64_t d = half_width(*end);
                // Changing tracks here leaves a wire end of both rules at the point, so each gets
                // its own square. With a width of 40 and no diagonal track, d is 20 and a crossing
                // at (100, 100) tests 80 to 120 on both axes.
                squares.emplace_back(static_cast<int64_t>(end->rule), slanted ? diagonal_turn_reach(d, grid) : d);
            }
            std::vector<std::pair<int64_t, Box2i>> tests;
            for (const auto& [rule, d] : squares)
                tests.emplace_back(rule, Box2i{{{point[0] - d, point[1] - d}}, {{point[0] + d, point[1] + d}}});
            if (via >= 0 && static_cast<uint64_t>(via) < vias.size()) {
                const ElectricalVia& kind = vias[static_cast<size_t>(via)];
                // Bit j of the mask stands for rule j. A bit past the last rule matches nothing,
                // since keep-outs exist only for valid rules.
                for (int64_t j = 0; j < 32; ++j)
                    if ((kind.metal_layers >> j) & 1u)
                        tests.emplace_back(j, Box2i{{{point[0] - kind.footprint_x, point[1] - kind.footprint_y}},
                                                    {{point[0] + kind.footprint_x, point[1] + kind.footprint_y}}});
            }
            // Starts at -1 and takes the first group met. Meeting group 3 twice leaves 3; meeting
            // 3 and then 5 gives -2, which later hits can't turn back into a single group.
            int32_t mark = -1;
            for (const auto& [rule, box] : tests) {
                const Ring outline = box_outline(box);
                for (size_t k : near) {
                    const OwnMetalKeepout& keepout = keepouts[k];
                    if (keepout.rule != rule || !boxes_overlap_strictly(keepout.box(), box)) continue;
                    if (!keepout.meets(outline, grid)) continue;
                    mark = (mark == -1 || mark == keepout.group) ? keepout.group : -2;
                }
            }
            crossing_reservations[t][i] = mark;
        }
    }
    return 0;
}

}  // namespace tessel
