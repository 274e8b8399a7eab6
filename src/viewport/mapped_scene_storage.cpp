// Readers of a scene's tables kept in its mapped cache file.
#include "viewport/viewport_scene.hpp"

namespace tessel {

// No cache file is decoded yet: a mapped table is refused as a whole, the way a damaged one is, so
// that nothing reads mapped bytes before their chunk has been checked. The decoders replace these
// bodies one for one; the index was checked by the public accessor before any of them runs.

ViewportGeometryRecord ViewportScene::mapped_geometry_record(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

ViewportPlacementRecord ViewportScene::mapped_placement_record(uint64_t) const {
    mark_sidecar_failed();
    ViewportPlacementRecord empty;
    empty.child_cell = leaf_cell();
    return empty;
}

Vector2i ViewportScene::mapped_coordinate(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

uint64_t ViewportScene::mapped_ring_end(uint64_t) const {
    mark_sidecar_failed();
    return 0;
}

Vector2d ViewportScene::mapped_mesh_vertex(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

ViewportTriangle ViewportScene::mapped_triangle(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

ViewportEdge ViewportScene::mapped_edge(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

bool ViewportScene::mapped_repetition_point(uint64_t, Vector2i&) const { return mark_sidecar_failed(); }

int64_t ViewportScene::mapped_spatial_bucket_head(uint64_t) const {
    mark_sidecar_failed();
    return -1;
}

ViewportSpatialEntry ViewportScene::mapped_spatial_entry(uint64_t) const {
    mark_sidecar_failed();
    return {};
}

}  // namespace tessel
