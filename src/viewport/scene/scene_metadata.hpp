// The counters of a viewport scene that the Python `metadata` method shows.
#pragma once

#include <cstdint>

namespace tessel {

class ViewportScene;

// One field per Python key; 0 where the thing is absent. Element counts are the accessors' totals
// (quad-coded elements included). "mapped" bytes are what the scene reads in place from its sidecar
// and direct-field files, "retained" bytes what it holds in memory (reserved capacity, so the materialised tables of
// a mapped scene show up once the Python record methods have filled them).
struct ViewportSceneMetadata {
    uint64_t coordinate_count = 0;
    uint64_t mesh_vertex_count = 0;
    uint64_t triangle_count = 0;
    uint64_t edge_count = 0;
    uint64_t geometry_count = 0;
    uint64_t placement_count = 0;
    uint64_t mapped_geometry_bytes = 0;
    uint64_t retained_geometry_bytes = 0;
    uint64_t mapped_placement_bytes = 0;
    uint64_t retained_placement_bytes = 0;
    uint64_t direct_field_width = 0;
    uint64_t direct_field_height = 0;
    uint64_t direct_field_plane_count = 0;
    uint64_t mapped_direct_field_bytes = 0;
    uint64_t retained_direct_field_bytes = 0;
};

ViewportSceneMetadata viewport_scene_metadata(const ViewportScene& scene);

}  // namespace tessel
