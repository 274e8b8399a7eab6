// Which tracks of a router lie near a box: the spatial index over the track boxes, so that endpoint
// and blocking queries need not scan every track of a large field.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "electrical/electrical_router.hpp"

namespace tessel {

namespace {

Box2i track_box(const ElectricalTrack& track) {
    return Box2i{{{track.x_min, track.y_min}}, {{track.x_max, track.y_max}}};
}

}  // namespace

void ElectricalRouter::index_tracks() {
    std::vector<Box2i> boxes;
    boxes.reserve(tracks.size());
    for (const ElectricalTrack& track : tracks) boxes.push_back(track_box(track));
    track_index = boxes.empty() ? nullptr : std::make_unique<BoxIndex>(boxes);
    indexed_tracks = tracks.size();
}

std::vector<uint64_t> ElectricalRouter::tracks_meeting(const Box2i& box) const {
    std::vector<uint64_t> found;
    if (track_index && indexed_tracks == tracks.size()) {
        found = track_index->query(box);
        std::sort(found.begin(), found.end());
        return found;
    }
    for (uint64_t t = 0; t < tracks.size(); ++t) {
        const Box2i b = track_box(tracks[t]);
        if (b.min[0] <= box.max[0] && box.min[0] <= b.max[0] && b.min[1] <= box.max[1] && box.min[1] <= b.max[1])
            found.push_back(t);
    }
    return found;
}

}  // namespace tessel
