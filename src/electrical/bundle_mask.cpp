// The bundle track mask: which tracks leave room for a whole bundle of parallel wires beside them.
#include <cmath>
#include <cstdint>
#include <limits>

#include "electrical/electrical_router.hpp"

namespace tessel {

namespace {

// Clamped into int64 so that an absurd bundle width is a blocked band, not an overflow.
int64_t clamp_to_int64(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

void ElectricalRouter::mask_tracks_for_bundle(int64_t k) {
    bundle_mask.clear();
    if (k <= 0) return;
    bundle_mask.assign(tracks.size(), false);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const ElectricalTrack& track = tracks[t];
        if (track.rule >= mesh.rules.size()) continue;
        const int64_t w = mesh.rules[track.rule].width;
        const int64_t s = mesh.rules[track.rule].spacing;
        const auto rule = static_cast<int64_t>(track.rule);
        if (!track.diagonal()) {
            // Symmetric on purpose: which side a member lies on depends on the direction of travel,
            // which changes along the path.
            const int64_t reach = clamp_to_int64(__int128(k) * (__int128(w) + s) + w / 2);
            const int across = track.orientation == 0 ? 1 : 0;
            Box2i band{{{track.x_min, track.y_min}}, {{track.x_max, track.y_max}}};
            band.min[across] = clamp_to_int64(__int128(track.offset) - reach);
            band.max[across] = clamp_to_int64(__int128(track.offset) + reach);
            bundle_mask[t] = rect_clear(band, rule);
        } else {
            // K diagonal track steps of the track build.
            const double step = std::ceil(static_cast<double>(w + s + 2 * grid) * 1.4142135623730951 * 0.5);
            const double extra = static_cast<double>(k) * 2.0 * step;
            bundle_mask[t] = extra < 9.0e18 && diagonal_track_clear(mesh, track, static_cast<int64_t>(extra), grid);
        }
    }
}

}  // namespace tessel
