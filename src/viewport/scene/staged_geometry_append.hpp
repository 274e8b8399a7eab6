// Staged geometry records expanded into the in-memory tables of a scene streamed without a sidecar.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/layer.hpp"

namespace tessel {

class ViewportScene;
struct StagedGeometry;

// Appends one staged record (geometry_staging.hpp) as cell `cell`'s next geometry: its ring, ring
// end, mesh, triangles and edges with local indices made absolute, and its record with the layer
// index that `layer_indices` gives its (layer, datatype). A quad-coded rectangle carries no arrays:
// its four corners, mesh and sides are expanded from its bounds and code, so that the in-memory
// scene holds every element; its record keeps `quad_coded` and the code. False when the layer is
// not in the map, a quad code fails its check, a mesh vertex is not finite, or a triangle or edge
// names a vertex outside the record's mesh. Nothing is rolled back: elements appended before the
// failure stay, and the caller abandons the scene.
bool append_staged_geometry(ViewportScene& scene, const std::unordered_map<Layer, uint64_t, LayerHash>& layer_indices,
                            uint64_t cell, const StagedGeometry& record);

}  // namespace tessel
