// The counts of an in-memory direct field against counting every geometry over every cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/scene/scene_metadata.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_direct_field_coverage {
namespace {

Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

void start_flat_scene(ViewportScene& scene, uint64_t layer_count) {
    scene.layers.resize(layer_count);
    scene.cells.resize(1);
    scene.top_cell = 0;
}

void add_geometry(ViewportScene& scene, uint64_t layer, Box2i bounds, uint64_t triangles = 0) {
    ViewportGeometryRecord record;
    record.layer = layer;
    record.bounds = bounds;
    record.triangle_range = {0, triangles};
    scene.bulk_tables().geometries.push_back(record);
    scene.cells.back().geometry_range.count += 1;
}

// Cell k of n equal cells over [lo, hi] is the open interval (lo + k·span/n, lo + (k+1)·span/n).
// An interval of positive length counts in every cell it overlaps; a point in the cell it lies
// inside, so none when it sits on a border between two cells. Compared without dividing.
std::vector<uint32_t> cells_met(int64_t a, int64_t b, int64_t lo, int64_t hi, uint32_t n) {
    const __int128 span = __int128(hi) - lo;
    const __int128 start = (__int128(a) - lo) * n;
    const __int128 end = (__int128(b) - lo) * n;
    std::vector<uint32_t> met;
    for (uint32_t k = 0; k < n; ++k) {
        const __int128 cell_low = span * k;
        const __int128 cell_high = span * (k + 1);
        if (a < b ? start < cell_high && end > cell_low : start > cell_low && start < cell_high) met.push_back(k);
    }
    return met;
}

// Sample (plane, row, column) by visiting every cell each geometry meets.
std::vector<float> brute_force_counts(const ViewportScene& scene, const ViewportDirectField& field) {
    const uint64_t plane_size = uint64_t(field.width) * field.height;
    std::vector<float> counts(plane_size * field.planes.size(), 0.0f);
    for (uint64_t index = 0; index < scene.geometry_count(); ++index) {
        const ViewportGeometryRecord record = scene.geometry_record(index);
        for (size_t plane = 0; plane < field.planes.size(); ++plane) {
            if (field.planes[plane] != record.layer) continue;
            const auto columns = cells_met(record.bounds.min[0], record.bounds.max[0], field.bounds.min[0],
                                           field.bounds.max[0], field.width);
            const auto rows = cells_met(record.bounds.min[1], record.bounds.max[1], field.bounds.min[1],
                                        field.bounds.max[1], field.height);
            for (const uint32_t row : rows) {
                for (const uint32_t column : columns) counts[plane * plane_size + row * field.width + column] += 1;
            }
        }
    }
    return counts;
}

TEST(ViewportDirectFieldCoverage, CountsMatchEveryGeometryCountedCellByCell) {
    std::mt19937_64 random(9161);
    ViewportScene scene;
    start_flat_scene(scene, 6);
    // A wide cell with edges that do not divide evenly into cells; the first geometry spans it all.
    const Box2i bounds = box(-400037, 12345, 600011, 262345);
    add_geometry(scene, 4, bounds, 340000);
    const uint64_t layers[] = {1, 3, 4};
    for (int k = 0; k < 400; ++k) {
        const int64_t width = bounds.max[0] - bounds.min[0];
        const int64_t height = bounds.max[1] - bounds.min[1];
        // Mostly small boxes, some long ones, all with positive extent inside the bounds.
        const int64_t extent_x = k % 10 == 0 ? width / 2 : int64_t(random() % 4000) + 1;
        const int64_t extent_y = k % 10 == 1 ? height / 2 : int64_t(random() % 4000) + 1;
        const int64_t x0 = bounds.min[0] + int64_t(random() % uint64_t(width - extent_x + 1));
        const int64_t y0 = bounds.min[1] + int64_t(random() % uint64_t(height - extent_y + 1));
        add_geometry(scene, layers[random() % 3], box(x0, y0, x0 + extent_x, y0 + extent_y));
    }
    build_direct_field(scene);
    ASSERT_NE(scene.direct_field, nullptr);
    const ViewportDirectField& field = *scene.direct_field;
    EXPECT_EQ(field.cell, 0u);
    EXPECT_EQ(field.bounds, bounds);
    EXPECT_EQ(field.planes, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(field.width, 1024u);
    EXPECT_EQ(field.height, 256u);
    EXPECT_EQ(field.mapped_samples, nullptr);
    const std::vector<float> expected = brute_force_counts(scene, field);
    ASSERT_EQ(field.samples.size(), expected.size());
    uint64_t differences = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (field.samples[i] != expected[i] && ++differences <= 5) {
            ADD_FAILURE() << "sample " << i << ": " << field.samples[i] << " != " << expected[i];
        }
    }
    EXPECT_EQ(differences, 0u);
}

// Geometries on and beside the borders of the cells, degenerate ones included.
TEST(ViewportDirectFieldCoverage, BordersAndDegenerateGeometries) {
    struct Case {
        const char* what;
        Box2i geometry;
        uint32_t first_column, end_column, first_row, end_row;
    };
    // The field covers [0, 2048]² with 1024 cells per axis: cell k is (2k, 2k + 2).
    const Case cases[] = {
        {"the whole bounds", box(0, 0, 2048, 2048), 0, 1024, 0, 1024},
        {"one cell exactly", box(10, 14, 12, 16), 5, 6, 7, 8},
        {"a point inside one cell", box(11, 15, 11, 15), 5, 6, 7, 8},
        {"a vertical line inside a column", box(11, 0, 11, 2048), 5, 6, 0, 1024},
        {"a vertical line on a border", box(10, 0, 10, 2048), 0, 0, 0, 0},
        {"a horizontal line on a border", box(0, 18, 2048, 18), 0, 0, 0, 0},
        {"a point on the low edge", box(0, 0, 0, 0), 0, 0, 0, 0},
        {"a line on the low edge", box(0, 0, 0, 2048), 0, 0, 0, 0},
        {"a point on the high edge counts in the last cell", box(2048, 2048, 2048, 2048), 1023, 1024, 1023, 1024},
        {"across borders", box(3, 6, 9, 7), 1, 5, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportScene scene;
        start_flat_scene(scene, 1);
        // The first geometry makes the cell heavy and covers every cell once.
        add_geometry(scene, 0, box(0, 0, 2048, 2048), 340000);
        add_geometry(scene, 0, c.geometry);
        build_direct_field(scene);
        ASSERT_NE(scene.direct_field, nullptr);
        const ViewportDirectField& field = *scene.direct_field;
        ASSERT_EQ(field.width, 1024u);
        ASSERT_EQ(field.height, 1024u);
        uint64_t wrong = 0;
        for (uint32_t row = 0; row < 1024; ++row) {
            for (uint32_t column = 0; column < 1024; ++column) {
                const bool inside = column >= c.first_column && column < c.end_column && row >= c.first_row &&
                                    row < c.end_row;
                wrong += field.samples[row * 1024 + column] != (inside ? 2.0f : 1.0f);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The worked square: 4,000,000 indices on one plane give 2000 × 2000 samples, held without slack.
TEST(ViewportDirectFieldCoverage, SquareFieldOfFourMillionSamples) {
    ViewportScene scene;
    start_flat_scene(scene, 2);
    add_geometry(scene, 1, box(-7000, 3000, 13000, 23000), 1333333);
    build_direct_field(scene);
    ASSERT_NE(scene.direct_field, nullptr);
    const ViewportDirectField& field = *scene.direct_field;
    EXPECT_EQ(field.planes, (std::vector<uint32_t>{1}));
    ASSERT_EQ(field.samples.size(), 2000u * 2000u);
    EXPECT_EQ(std::count(field.samples.begin(), field.samples.end(), 1.0f), 2000 * 2000);
    const ViewportSceneMetadata metadata = viewport_scene_metadata(scene);
    EXPECT_EQ(metadata.direct_field_width, 2000u);
    EXPECT_EQ(metadata.direct_field_height, 2000u);
    EXPECT_EQ(metadata.direct_field_plane_count, 1u);
    EXPECT_EQ(metadata.mapped_direct_field_bytes, 0u);
    EXPECT_EQ(metadata.retained_direct_field_bytes, 4u * 2000u * 2000u);
}

// A build starts from nothing: the old field, its file name and its cache state go first.
TEST(ViewportDirectFieldCoverage, BuildReplacesWhateverFieldTheSceneHeld) {
    for (const bool qualifies : {true, false}) {
        SCOPED_TRACE(qualifies);
        ViewportScene scene;
        start_flat_scene(scene, 1);
        add_geometry(scene, 0, box(0, 0, 100, 100), qualifies ? 340000 : 10);
        auto old_field = std::make_shared<ViewportDirectField>();
        old_field->width = 3;
        scene.direct_field = old_field;
        scene.direct_field_path = "cache/scene.vevl";
        scene.direct_field_cache_hit = true;
        build_direct_field(scene);
        EXPECT_EQ(scene.direct_field != nullptr, qualifies);
        EXPECT_NE(scene.direct_field, old_field);
        EXPECT_TRUE(scene.direct_field_path.empty());
        EXPECT_FALSE(scene.direct_field_cache_hit);
        if (qualifies) {
            EXPECT_EQ(scene.direct_field->width, 1024u);
        }
    }
}

// A scene opened from its sidecar takes its planes from the stored layer list and counts its
// geometry records through the accessors; once the scene is marked damaged it gets no field.
TEST(ViewportDirectFieldCoverage, LoadedSceneCountsOnlyItsStoredPlanes) {
    ViewportScene scene;
    start_flat_scene(scene, 4);
    add_geometry(scene, 0, box(0, 0, 2048, 1024));
    add_geometry(scene, 2, box(0, 0, 2, 2));
    // Layer 3 is not in the stored list: such a record adds nothing.
    add_geometry(scene, 3, box(0, 0, 2048, 1024));
    scene.validation = std::make_shared<ViewportSceneValidation>();
    scene.cell_triangle_totals = {340000};
    scene.cell_edge_totals = {0};
    scene.cell_own_bounds = {box(0, 0, 2048, 1024)};
    scene.cell_own_bounds_known = {1};
    scene.cell_layers = {{0, 2}};
    scene.cell_levels = {0};
    build_direct_field(scene);
    ASSERT_NE(scene.direct_field, nullptr);
    const ViewportDirectField& field = *scene.direct_field;
    ASSERT_EQ(field.planes, (std::vector<uint32_t>{0, 2}));
    ASSERT_EQ(field.width, 1024u);
    ASSERT_EQ(field.height, 512u);
    const uint64_t plane_size = 1024 * 512;
    EXPECT_EQ(std::count(field.samples.begin(), field.samples.begin() + plane_size, 1.0f), plane_size);
    EXPECT_EQ(field.samples[plane_size], 1.0f);
    EXPECT_EQ(std::count(field.samples.begin() + plane_size, field.samples.end(), 0.0f), plane_size - 1);

    scene.validation->failed = 1;
    build_direct_field(scene);
    EXPECT_EQ(scene.direct_field, nullptr);
}

// A flat top cell of rectangles with every element stored, and a one-bucket grid, as a writer
// would hand it to a sidecar.
std::shared_ptr<ViewportScene> rectangle_scene(const std::vector<std::pair<uint64_t, Box2i>>& rectangles) {
    auto scene = std::make_shared<ViewportScene>();
    start_flat_scene(*scene, 2);
    scene->cells[0].name = "top";
    scene->cell_levels = {0};
    ViewportBulkTables& t = scene->bulk_tables();
    for (const auto& [layer, bounds] : rectangles) {
        ViewportGeometryRecord record;
        record.layer = layer;
        record.bounds = bounds;
        record.coordinate_range = {t.coordinates.size(), 4};
        record.ring_range = {t.ring_ends.size(), 1};
        const uint64_t m = t.mesh_vertices.size();
        record.mesh_vertex_range = {m, 4};
        record.triangle_range = {t.triangles.size(), 2};
        record.edge_range = {t.edges.size(), 4};
        const int64_t x[] = {bounds.min[0], bounds.max[0], bounds.max[0], bounds.min[0]};
        const int64_t y[] = {bounds.min[1], bounds.min[1], bounds.max[1], bounds.max[1]};
        for (int k = 0; k < 4; ++k) {
            t.coordinates.push_back({{x[k], y[k]}});
            t.mesh_vertices.push_back({{double(x[k]), double(y[k])}});
            t.edges.push_back({m + k, m + (k + 1) % 4});
        }
        t.ring_ends.push_back(t.coordinates.size());
        t.triangles.push_back({m, m + 1, m + 2});
        t.triangles.push_back({m, m + 2, m + 3});
        t.geometries.push_back(record);
        t.spatial_entries.push_back({t.geometries.size() - 1, int64_t(t.spatial_entries.size()) - 1});
        scene->cells[0].geometry_range.count += 1;
    }
    t.bucket_heads = {int64_t(t.spatial_entries.size()) - 1};
    ViewportCellGrid grid;
    grid.columns = 1;
    grid.rows = 1;
    grid.bucket_count = 1;
    grid.entry_count = t.spatial_entries.size();
    t.cell_grids = {grid};
    scene->collect_cell_layers();
    return scene;
}

// Read through the sidecar's checked chunks, a mapped cell counts what the cell it was written
// from holds; a geometry chunk that fails its check leaves the scene without a field.
TEST(ViewportDirectFieldCoverage, MappedSceneCountsItsCheckedRecordsAndRefusesDamage) {
    const std::vector<std::pair<uint64_t, Box2i>> rectangles = {
        {0, box(0, 0, 4096, 2048)}, {1, box(100, 200, 900, 1000)}, {0, box(2000, 10, 2001, 2048)},
        {1, box(4000, 2000, 4096, 2048)}, {0, box(1, 1, 3, 3)}};
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        auto memory = rectangle_scene(rectangles);
        test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {1});
        const uint64_t fourth = image.element_offset(sidecar_section_geometries, 3, sidecar_geometry_record_size);
        if (damaged) image.bytes[fourth] ^= 1;
        auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        // What the open step takes from the file's per-cell summaries: heavy enough for a field.
        mapped->cell_triangle_totals = {340000};
        mapped->cell_edge_totals = {0};
        mapped->cell_own_bounds = {box(0, 0, 4096, 2048)};
        mapped->cell_own_bounds_known = {1};
        build_direct_field(*mapped);
        EXPECT_EQ(mapped->sidecar_valid(), !damaged);
        if (damaged) {
            EXPECT_EQ(mapped->direct_field, nullptr);
            continue;
        }
        ASSERT_NE(mapped->direct_field, nullptr);
        const ViewportDirectField& field = *mapped->direct_field;
        EXPECT_EQ(field.planes, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(field.width, 1024u);
        EXPECT_EQ(field.height, 512u);
        EXPECT_EQ(field.samples, brute_force_counts(*memory, field));
    }
}

}  // namespace
}  // namespace tessel::test_direct_field_coverage
