// Scene metadata counters and the texts of record codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewport/packets/direct_field.hpp"
#include "viewport/scene/scene_metadata.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_metadata {
namespace {

// Builds small scenes by hand and checks the counters viewport_scene_metadata derives from them,
// then the texts given for numeric record codes. The scene tests fill either the in-memory vectors
// or the mapped pointers with their counts, take a metadata snapshot, and compare element counts
// and byte totals. Retained bytes follow vector capacity, while mapped bytes follow stored element
// counts times fixed element sizes. A snapshot does not track later changes, so a test that alters
// its scene asks for the metadata again.
template <typename Element>
uint64_t reserved(const std::vector<Element>& table) {
    // Capacity rather than size, because tables that are only reserved, such as ring_ends and
    // repetition_points, hold no elements yet still own memory.
    return table.capacity() * sizeof(Element);
}

TEST(ViewportSceneMetadata, InMemorySceneRetainsItsVectorsAndMapsNothing) {
    ViewportScene scene;
    ViewportBulkTables& tables = scene.bulk_tables();
    tables.geometries.resize(2);
    tables.coordinates.resize(8);
    tables.ring_ends.reserve(5);
    tables.mesh_vertices.resize(8);
    tables.triangles.resize(4);
    tables.edges.resize(8);
    tables.cell_grids.resize(3);
    tables.bucket_heads.assign(4, -1);
    tables.spatial_entries.resize(2);
    tables.placements.resize(3);
    tables.repetition_points.reserve(7);

    const ViewportSceneMetadata metadata = viewport_scene_metadata(scene);
    EXPECT_EQ(metadata.geometry_count, 2u);
    EXPECT_EQ(metadata.coordinate_count, 8u);
    EXPECT_EQ(metadata.mesh_vertex_count, 8u);
    EXPECT_EQ(metadata.triangle_count, 4u);
    EXPECT_EQ(metadata.edge_count, 8u);
    EXPECT_EQ(metadata.placement_count, 3u);
    EXPECT_EQ(metadata.mapped_geometry_bytes, 0u);
    EXPECT_EQ(metadata.mapped_placement_bytes, 0u);
    // The cell grids are left out of this sum so that it serves both checks: they are added for
    // the in-memory scene and omitted once validation is set.
    const uint64_t geometry_bytes = reserved(tables.geometries) + reserved(tables.coordinates) +
                                    reserved(tables.ring_ends) + reserved(tables.mesh_vertices) +
                                    reserved(tables.triangles) + reserved(tables.edges) +
                                    reserved(tables.bucket_heads) + reserved(tables.spatial_entries);
    EXPECT_EQ(metadata.retained_geometry_bytes, geometry_bytes + reserved(tables.cell_grids));
    EXPECT_EQ(metadata.retained_placement_bytes, reserved(tables.placements) + reserved(tables.repetition_points));
    EXPECT_EQ(metadata.direct_field_width, 0u);
    EXPECT_EQ(metadata.retained_direct_field_bytes, 0u);

    // A mapped scene's cell grids are not geometry it retains.
    scene.validation = std::make_shared<ViewportSceneValidation>();
    EXPECT_EQ(viewport_scene_metadata(scene).retained_geometry_bytes, geometry_bytes);
}

TEST(ViewportSceneMetadata, MappedBytesCountStoredElementsAtTheirFileSizes) {
    ViewportScene scene;
    // One byte is enough backing for every table because the pointers only need to be non-null
    // here. The counters must come from the counts alone, as reading elements through these
    // pointers would run past the array.
    static const uint8_t bytes[1] = {};
    ViewportMappedTables& mapped = scene.mapped_tables();
    mapped.geometries = mapped.coordinates = mapped.ring_ends = mapped.mesh_vertices = bytes;
    mapped.triangles = mapped.edges = mapped.bucket_heads = mapped.spatial_entries = bytes;
    mapped.placements = mapped.repetition_points = bytes;
    // The quad-coded geometry makes the totals exceed the stored counts: 4 more coordinates, 1
    // ring end, 4 mesh vertices, 2 triangles and 4 edges.
    mapped.geometry_count = 3;  // one of them quad-coded
    mapped.stored_coordinate_count = 10;
    mapped.total_coordinate_count = 14;
    mapped.stored_ring_end_count = 2;
    mapped.total_ring_end_count = 3;
    mapped.stored_mesh_vertex_count = 9;
    mapped.total_mesh_vertex_count = 13;
    mapped.stored_triangle_count = 6;
    mapped.total_triangle_count = 8;
    mapped.stored_edge_count = 10;
    mapped.total_edge_count = 14;
    mapped.bucket_head_count = 5;
    mapped.spatial_entry_count = 4;
    mapped.placement_count = 2;
    mapped.repetition_point_count = 11;

    const ViewportSceneMetadata metadata = viewport_scene_metadata(scene);
    // Stored counts are used here, giving 432 + 160 + 16 + 144 + 144 + 160 + 40 + 64 = 1160 bytes.
    // Using the total counts would charge for elements the file does not hold.
    EXPECT_EQ(metadata.mapped_geometry_bytes,
              144u * 3 + 16u * 10 + 8u * 2 + 16u * 9 + 24u * 6 + 16u * 10 + 8u * 5 + 16u * 4);
    EXPECT_EQ(metadata.mapped_placement_bytes, 160u * 2 + 16u * 11);
    // Counts are what callers index: quad-coded elements included.
    EXPECT_EQ(metadata.coordinate_count, 14u);
    EXPECT_EQ(metadata.mesh_vertex_count, 13u);
    EXPECT_EQ(metadata.triangle_count, 8u);
    EXPECT_EQ(metadata.edge_count, 14u);
    EXPECT_EQ(metadata.geometry_count, 3u);
    EXPECT_EQ(metadata.placement_count, 2u);
}

TEST(ViewportSceneMetadata, DirectFieldCounters) {
    ViewportScene scene;
    auto field = std::make_shared<ViewportDirectField>();
    field->width = 300;
    field->height = 200;
    field->planes = {0, 2, 5};
    // One sample per cell and plane: 300 * 200 * 3 = 180000 floats, or 720000 bytes when mapped.
    field->samples.resize(300 * 200 * 3);
    scene.direct_field = field;
    ViewportSceneMetadata metadata = viewport_scene_metadata(scene);
    EXPECT_EQ(metadata.direct_field_width, 300u);
    EXPECT_EQ(metadata.direct_field_height, 200u);
    EXPECT_EQ(metadata.direct_field_plane_count, 3u);
    EXPECT_EQ(metadata.mapped_direct_field_bytes, 0u);
    EXPECT_EQ(metadata.retained_direct_field_bytes, field->samples.capacity() * 4);

    static const uint8_t bytes[1] = {};
    // Swapping with an empty temporary gives up the allocation. A plain clear() would keep the
    // capacity, and the retained bytes would not drop to zero. The scene shares this field object,
    // so the change is visible through it.
    std::vector<float>().swap(field->samples);
    field->mapped_samples = bytes;
    metadata = viewport_scene_metadata(scene);
    EXPECT_EQ(metadata.mapped_direct_field_bytes, 300u * 200u * 3u * 4u);
    EXPECT_EQ(metadata.retained_direct_field_bytes, 0u);
}

TEST(ViewportRecordTexts, CodesAndTheirTexts) {
    // The index is the code, laid out with a stride of four: W, O, E sit at 4 to 6 and SW, S, SE
    // at 8 to 10.
    const std::vector<std::string> anchors = {"NW", "N", "NE", "", "W", "O", "E", "", "SW", "S", "SE", "", ""};
    for (uint32_t code = 0; code < anchors.size(); ++code) EXPECT_EQ(viewport_anchor_text(code), anchors[code]);
    EXPECT_EQ(viewport_anchor_text(UINT32_MAX), "");

    const std::vector<std::string> sources = {"unknown", "rectangle", "circle", "polygon", "path", "unknown"};
    // Codes are signed and start at -1, so the index is shifted by one: code 0 reads sources[1],
    // "rectangle". Both ends of the loop fall outside the known codes.
    for (int32_t code = -1; code <= 4; ++code) EXPECT_EQ(viewport_source_type_text(code), sources[code + 1]);
    EXPECT_EQ(viewport_source_type_text(INT32_MIN), "unknown");

    const std::vector<std::string> kinds = {"planar", "gaussian", "fiber", "unknown"};
    // The last entry, code 3, is the first one past the known kinds.
    for (uint32_t code = 0; code < kinds.size(); ++code) EXPECT_EQ(viewport_port_kind_text(code), kinds[code]);
    EXPECT_EQ(viewport_port_kind_text(UINT32_MAX), "unknown");
}

}  // namespace
}  // namespace tessel::test_scene_metadata
