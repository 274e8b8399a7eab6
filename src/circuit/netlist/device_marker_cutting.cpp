// Cutting conductors with device markers, sparing the conductor under terminal shapes.
#include "circuit/netlist/device_marker_cutting.hpp"

#include <utility>

#include "circuit/netlist/piece_bounds.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "geometry/box_index.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

void cut_device_markers(std::vector<ConductorPolygon>& conductors, const std::vector<ConductorPolygon>& markers,
                        const std::vector<TerminalProbe>& probes, ErrorHandler& errors) {
    const BoxIndex index(piece_bounds(markers));

    std::vector<ConductorPolygon> pieces;
    pieces.reserve(conductors.size());
    for (ConductorPolygon& conductor : conductors) {
        // A marker cuts the conductors of every layer.
        std::vector<Polygon> cut;
        // The query goes by boxes, so a marker listed here may still miss the conductor itself;
        // the difference below then removes nothing for it.
        for (const uint64_t m : index.query(conductor.bounds)) cut.push_back(markers[m].polygon);
        if (cut.empty()) {
            pieces.push_back(std::move(conductor));
            continue;
        }
        std::vector<Polygon> keep;
        for (const TerminalProbe& probe : probes)
            if (probe.layer == conductor.layer && !probe.zero_area && boxes_meet(probe.bounds, conductor.bounds))
                keep.push_back(probe.shape);
        // Terminal shapes are taken out of the markers before the markers are taken out of the
        // conductor. If they cover the markers entirely, `cut` becomes empty and the conductor
        // keeps its whole area.
        if (!keep.empty()) cut = boolean_polygons(cut, keep, boolean_difference, grid_settings());

        // One conductor can fall into several pieces: x 0..30 crossed by a marker over 10..20
        // leaves 0..10 and 20..30. Box and rectangle flag are computed anew because later contact
        // tests rely on them.
        for (Polygon& remaining : boolean_polygons({conductor.polygon}, cut, boolean_difference, grid_settings())) {
            if (remaining.area(errors).sign() <= 0) continue;
            const Box2i bounds = remaining.bounds(errors);
            const bool rectangle = polygon_is_rectangle(remaining, bounds);
            pieces.push_back({conductor.layer, std::move(remaining), bounds, rectangle});
        }
    }
    // Must happen before a `ConductorIslands` is built on this vector, which it expects to stay
    // unchanged.
    conductors = std::move(pieces);
}

}  // namespace tessel
