// Which tracks the current group may use, and which of them a wire can leave a net endpoint by.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/saturating.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"

namespace tessel {

// An empty mask restricts nothing, while a non-empty one also closes tracks beyond its end. One
// reservation by another group closes the track even if the current group holds one too: a track
// reserved for groups 3 and 5 is closed to both.
bool ElectricalRouter::track_open(uint64_t t) const {
    if (!bundle_mask.empty() && (t >= bundle_mask.size() || !bundle_mask[t])) return false;
    if (t < track_reservations.size())
        for (int32_t group : track_reservations[t])
            if (group != current_group) return false;
    return true;
}

std::vector<uint64_t> ElectricalRouter::tracks_through(const Vector2i& point, int64_t rule) const {
    std::vector<uint64_t> found;
    if (rule < 0 || static_cast<uint64_t>(rule) >= mesh.rules.size()) return found;
    const ElectricalRule& metal = mesh.rules[static_cast<size_t>(rule)];
    // The sum is taken in 128 bits and then saturated, so extreme widths or coordinates clamp the
    // window instead of wrapping round.
    const __int128 reach = __int128(metal.width) + metal.spacing;
    const int64_t half = metal.width / 2;
    // A track can serve the point only when its box comes within the pitch of it.
    const int64_t near = saturate_to_int64(reach);
    const Box2i window{{{saturate_to_int64(__int128(point[0]) - near), saturate_to_int64(__int128(point[1]) - near)}},
                       {{saturate_to_int64(__int128(point[0]) + near), saturate_to_int64(__int128(point[1]) + near)}}};
    for (uint64_t t : tracks_meeting(window)) {
        const ElectricalTrack& track = tracks[t];
        if (track.rule != static_cast<uint64_t>(rule) || !track_open(t)) continue;
        const bool on_line = track.line_constant(point) == track.offset;
        if (track.diagonal()) {
            // A diagonal track gets no stub, so the point must lie on the centre line itself,
            // between its ends.
            if (row_axis == -1 && on_line && track.x_min <= point[0] && point[0] <= track.x_max &&
                track.y_min <= point[1] && point[1] <= track.y_max)
                found.push_back(t);
            continue;
        }
        // With a row axis set, only tracks along the other axis that pass exactly through the
        // point remain: row axis 0 leaves orientation 1.
        if (row_axis != -1 && (static_cast<int64_t>(track.orientation) != 1 - row_axis || !on_line)) continue;
        const int along = track.orientation == 0 ? 0 : 1;
        const int across = 1 - along;
        const int64_t low = along == 0 ? track.x_min : track.y_min;
        const int64_t high = along == 0 ? track.x_max : track.y_max;
        if (point[along] < low || point[along] > high) continue;
        const int64_t c = point[across];
        const __int128 gap = __int128(c) - track.offset;
        if ((gap < 0 ? -gap : gap) > reach) continue;
        // The stub from the point onto the track's line, as wide as the wire.
        Box2i stub{};
        // For a point at (100, 40), half 10 and a horizontal track at y = 70, the stub spans x 90
        // to 110 and y 30 to 80. It runs `half` past both the point and the line, and shrinks to a
        // square when the point is on the line.
        stub.min[along] = point[along] - half;
        stub.max[along] = point[along] + half;
        stub.min[across] = std::min(c, track.offset) - half;
        stub.max[across] = std::max(c, track.offset) + half;
        if (!box_clear(stub, rule)) continue;
        const std::vector<Vector2i> outline{stub.min, {{stub.max[0], stub.min[1]}}, stub.max,
                                            {{stub.min[0], stub.max[1]}}};
        bool kept_out = false;
        for (const OwnMetalKeepout& keepout : keepouts) {
            // Keepouts of the current group do not block its own stubs. The box comparison is a
            // cheap filter before the outline test.
            if (keepout.rule != rule || keepout.group == current_group) continue;
            if (!boxes_overlap_strictly(keepout.box(), stub)) continue;
            if (keepout.meets(outline, grid)) {
                kept_out = true;
                break;
            }
        }
        if (!kept_out) found.push_back(t);
    }
    return found;
}

}  // namespace tessel
