// The counters of a viewport scene that the Python `metadata` method shows.
#include "viewport/scene/scene_metadata.hpp"

#include <vector>

#include "viewport/packets/direct_field.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Sizes of the records in the sidecar, which is what a mapped table occupies.
constexpr uint64_t file_geometry_record_bytes = 144;
constexpr uint64_t file_placement_record_bytes = 160;
constexpr uint64_t file_point_bytes = 16;
constexpr uint64_t file_index_bytes = 8;

template <typename Element>
uint64_t reserved_bytes(const std::vector<Element>& table) {
    return uint64_t(table.capacity()) * sizeof(Element);
}

}  // namespace

ViewportSceneMetadata viewport_scene_metadata(const ViewportScene& scene) {
    ViewportSceneMetadata metadata;
    metadata.coordinate_count = scene.coordinate_count();
    metadata.mesh_vertex_count = scene.mesh_vertex_count();
    metadata.triangle_count = scene.triangle_count();
    metadata.edge_count = scene.edge_count();
    metadata.geometry_count = scene.geometry_count();
    metadata.placement_count = scene.placement_count();

    // The mapped counts were checked against the file's size when it was opened, so these sums of
    // byte sizes cannot pass the size of a file.
    const ViewportMappedTables& mapped = scene.mapped_;
    if (mapped.geometries != nullptr) {
        metadata.mapped_geometry_bytes =
            file_geometry_record_bytes * mapped.geometry_count + file_point_bytes * mapped.stored_coordinate_count +
            file_index_bytes * mapped.stored_ring_end_count + file_point_bytes * mapped.stored_mesh_vertex_count +
            3 * file_index_bytes * mapped.stored_triangle_count + 2 * file_index_bytes * mapped.stored_edge_count +
            file_index_bytes * mapped.bucket_head_count + 2 * file_index_bytes * mapped.spatial_entry_count;
    }
    if (mapped.placements != nullptr) {
        metadata.mapped_placement_bytes = file_placement_record_bytes * mapped.placement_count +
                                          file_point_bytes * mapped.repetition_point_count;
    }

    const ViewportBulkTables& bulk = scene.bulk_;
    metadata.retained_geometry_bytes =
        reserved_bytes(bulk.coordinates) + reserved_bytes(bulk.ring_ends) + reserved_bytes(bulk.mesh_vertices) +
        reserved_bytes(bulk.geometries) + reserved_bytes(bulk.spatial_entries) + reserved_bytes(bulk.edges) +
        reserved_bytes(bulk.triangles) + reserved_bytes(bulk.bucket_heads);
    if (!scene.validation) metadata.retained_geometry_bytes += reserved_bytes(bulk.cell_grids);
    metadata.retained_placement_bytes = reserved_bytes(bulk.placements) + reserved_bytes(bulk.repetition_points);

    if (const ViewportDirectField* field = scene.direct_field.get()) {
        metadata.direct_field_width = field->width;
        metadata.direct_field_height = field->height;
        metadata.direct_field_plane_count = field->planes.size();
        if (field->mapped_samples != nullptr) {
            // At most 2^64 / 4 samples: a larger field could not have been mapped.
            metadata.mapped_direct_field_bytes =
                uint64_t(field->width) * field->height * metadata.direct_field_plane_count * sizeof(float);
        }
        metadata.retained_direct_field_bytes = reserved_bytes(field->samples);
    }
    return metadata;
}

}  // namespace tessel
