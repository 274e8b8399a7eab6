// World-space placements of cell occurrences, composed down the placement hierarchy, and the boxes
// they give a cell's bounds; for the viewer's hierarchy panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewport/packets/scene_geometry.hpp"

namespace tessel {

class ViewportScene;
struct ViewportCellRecord;
struct ViewportPlacementRecord;

// Maps a cell-local point in µm to the occurrence's place in µm.
using OccurrenceTransform = Affine2;

using OccurrenceTransforms = std::vector<OccurrenceTransform>;

// The longest transform list: a walk never holds more occurrences of one cell on one branch.
inline constexpr std::size_t occurrence_transform_limit = 2000;

// {min x, min y, max x, max y} in µm.
struct OccurrenceBox {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// Every parent transform composed with every instance of `placement` (reflect across x, scale,
// rotate, translate to the instance origin), parent-major, instances row by row; at most
// `occurrence_transform_limit` of them. True when parents × instances passes the limit (reported
// only; the list is cut either way). An instance origin that cannot be computed empties the list.
bool compose_placement_transforms(const ViewportScene& scene, const OccurrenceTransforms& parents,
                                  const ViewportPlacementRecord& placement, OccurrenceTransforms& out);

// The axis-aligned box of the cell's bounds mapped by each of the first `limit` transforms; none
// when the cell's bounds are not valid.
std::vector<OccurrenceBox> occurrence_boxes(const ViewportCellRecord& cell, const OccurrenceTransforms& transforms,
                                            std::size_t limit);

}  // namespace tessel
