// Scene finishing: layer records, ascending cell layer lists, spatial grids, resident slots, depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_finishing {
namespace {

constexpr uint64_t layer_key(uint32_t layer, uint32_t datatype) { return uint64_t(datatype) << 32 | layer; }

// Appends one geometry to the last cell of `scene` and extends that cell's geometry range.
void add_geometry(ViewportScene& scene, uint64_t layer, Box2i bounds, uint64_t triangles = 0, uint64_t edges = 0) {
    auto& geometries = scene.bulk_tables().geometries;
    ViewportGeometryRecord record;
    record.cell = scene.cells.size() - 1;
    record.layer = layer;
    record.bounds = bounds;
    record.triangle_range = {0, triangles};
    record.edge_range = {0, edges};
    geometries.push_back(record);
    scene.cells.back().geometry_range.count += 1;
}

void add_cell(ViewportScene& scene, Box2i bounds) {
    ViewportCellRecord cell;
    cell.bounds = bounds;
    cell.bounds_valid = true;
    cell.geometry_range.first = scene.bulk_tables().geometries.size();
    scene.cells.push_back(cell);
}

Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

// Geometries listed by a chain that starts at `head`, in chain order.
std::vector<uint64_t> chain(const ViewportScene& scene, int64_t head) {
    std::vector<uint64_t> out;
    for (int64_t entry = head; entry >= 0 && out.size() <= scene.spatial_entry_count();) {
        const ViewportSpatialEntry link = scene.spatial_entry(uint64_t(entry));
        out.push_back(link.geometry);
        entry = link.next;
    }
    return out;
}

TEST(ViewportLayerRecords, DefaultsFromTheLayerNumbers) {
    struct Case {
        uint32_t layer, datatype;
        LayerPattern pattern;
    };
    const Case cases[] = {{1, 0, LayerPattern::double_backslash},
                          {7, 7, LayerPattern::backslash},
                          {0, 20, LayerPattern::horizontal},
                          {0xFFFFFFFFu, 0, LayerPattern(0xFFFFFFFFu % 14 + 2)},
                          {15, 1, LayerPattern::backslash}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layer << "/" << c.datatype);
        const ViewportLayerRecord record = make_viewport_layer_record(layer_key(c.layer, c.datatype), nullptr);
        EXPECT_EQ(record.layer, (Layer{c.layer, c.datatype}));
        EXPECT_EQ(record.pattern, c.pattern);
        EXPECT_TRUE(record.name.empty());
        EXPECT_TRUE(record.description.empty());
        EXPECT_EQ(record.color[3], 24);
    }
    // Layer 1 is red; layer + datatype = 1 gives lightness 0.55 and full saturation.
    EXPECT_EQ(make_viewport_layer_record(layer_key(1, 0), nullptr).color, (std::array<uint8_t, 4>{255, 25, 25, 24}));
}

TEST(ViewportLayerRecords, FirstMatchingSpecificationByName) {
    auto technology = std::make_shared<Technology>();
    technology->layers["zeta"] =
        std::make_shared<LayerSpec>(Layer{3, 1}, "late", Color{1, 2, 3, 4}, LayerPattern::dots);
    technology->layers["alpha"] =
        std::make_shared<LayerSpec>(Layer{3, 1}, "early", Color{9, 8, 7, 6}, LayerPattern::solid);
    technology->layers["aaa"] = nullptr;
    technology->layers["other"] = std::make_shared<LayerSpec>(Layer{1, 3}, "swapped", Color{}, LayerPattern::hollow);

    const ViewportLayerRecord record = make_viewport_layer_record(layer_key(3, 1), technology);
    EXPECT_EQ(record.name, "alpha");
    EXPECT_EQ(record.description, "early");
    EXPECT_EQ(record.color, (std::array<uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_EQ(record.pattern, LayerPattern::solid);

    // No specification for (3, 0): the defaults stay, technology or not.
    const ViewportLayerRecord unmatched = make_viewport_layer_record(layer_key(3, 0), technology);
    const ViewportLayerRecord plain = make_viewport_layer_record(layer_key(3, 0), nullptr);
    EXPECT_TRUE(unmatched.name.empty());
    EXPECT_EQ(unmatched.color, plain.color);
    EXPECT_EQ(unmatched.pattern, plain.pattern);
}

TEST(ViewportCellLayers, DistinctOwnLayersAscending) {
    ViewportScene scene;
    add_cell(scene, box(0, 0, 10, 10));
    for (uint64_t layer : {3, 1, 3, 0, 1}) add_geometry(scene, layer, box(0, 0, 1, 1));
    add_cell(scene, box(0, 0, 10, 10));  // no geometry of its own
    add_cell(scene, box(0, 0, 10, 10));
    add_geometry(scene, 2, box(0, 0, 1, 1));
    // A stale, longer table from before: its extra lists go and its kept lists are emptied.
    scene.cell_layers = {{7, 8, 9}, {5}, {4}, {6}};

    ASSERT_TRUE(scene.collect_cell_layers());
    const std::vector<std::vector<uint64_t>> expected{{0, 1, 3}, {}, {2}};
    EXPECT_EQ(scene.cell_layers, expected);
    ASSERT_TRUE(scene.collect_cell_layers());
    EXPECT_EQ(scene.cell_layers, expected);
}

TEST(ViewportSpatialGrid, ShapeFollowsCountAndBounds) {
    struct Case {
        uint64_t geometries;
        Box2i bounds;
        uint32_t columns, rows;
    };
    const Case cases[] = {
        {1, box(0, 0, 100, 100), 1, 1},
        {64, box(0, 0, 10000, 100), 10, 1},
        {65, box(0, 0, 100, 100), 2, 1},
        {576, box(0, 0, 100, 100), 3, 3},
        {10, box(0, 0, 100, 0), 10, 1},       // zero height counts as 1
        {10, box(5, 5, 5, 5), 1, 1},          // a point
        {10, box(0, 0, 0, 1000), 1, 1},       // tall and thin: one column
        {65, box(0, 0, 1, 1000000), 1, 2},
        // 131,072 buckets wanted: 363 × 362 is too many, so the larger side gives one.
        {64 * 131072, box(0, 0, 100, 100), 362, 362},
        {UINT64_MAX, box(0, 0, 100, 100), 362, 362},
        // Wider than the bucket cap allows columns: all columns, one row.
        {65, box(INT64_MIN, 0, INT64_MAX, 1), 131072, 1},
        {64 * 131072, box(INT64_MIN, 0, INT64_MAX, 0), 131072, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.geometries << " geometries, " << c.columns << " × " << c.rows);
        const ViewportGridShape shape = viewport_grid_shape(c.geometries, c.bounds);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_EQ(shape.rows, c.rows);
        EXPECT_LE(uint64_t(shape.columns) * shape.rows, viewport_grid_max_buckets);
    }
}

// A 3 × 3 grid over (0, 0)-(300, 300): 576 geometries, the first few placed with care, the rest
// tiny and in the middle bucket.
void fill_three_by_three(ViewportScene& scene) {
    add_cell(scene, box(0, 0, 300, 300));
    add_geometry(scene, 0, box(10, 10, 20, 20));       // 0: bucket (0, 0) only
    add_geometry(scene, 0, box(50, 50, 150, 150));     // 1: 2 × 2 buckets
    add_geometry(scene, 0, box(50, 50, 250, 150));     // 2: 3 × 2 buckets: overflow
    add_geometry(scene, 0, box(100, 200, 100, 300));   // 3: edges at 100 and 300: column 1, row 2
    add_geometry(scene, 0, box(-50, 290, 0, 400));     // 4: beyond the cell: clamped to (0, 2)
    while (scene.cells[0].geometry_range.count < 576) add_geometry(scene, 0, box(140, 140, 160, 160));
}

TEST(ViewportSpatialGrid, GeometriesEnterTheBucketsTheyMeet) {
    ViewportScene scene;
    fill_three_by_three(scene);
    ASSERT_TRUE(scene.build_spatial_index());
    const ViewportCellGrid grid = scene.cell_grid(0);
    ASSERT_EQ(grid.columns, 3u);
    ASSERT_EQ(grid.rows, 3u);
    EXPECT_EQ(grid.bucket_count, 9u);
    EXPECT_EQ(scene.spatial_bucket_head_count(), 9u);

    auto bucket = [&](uint64_t column, uint64_t row) {
        return chain(scene, scene.spatial_bucket_head(grid.first_bucket + row * grid.columns + column));
    };
    EXPECT_EQ(bucket(0, 0), (std::vector<uint64_t>{1, 0}));  // last added first
    EXPECT_EQ(bucket(1, 0), (std::vector<uint64_t>{1}));
    EXPECT_EQ(bucket(0, 1), (std::vector<uint64_t>{1}));
    EXPECT_EQ(bucket(2, 0), (std::vector<uint64_t>{}));
    EXPECT_EQ(bucket(1, 2), (std::vector<uint64_t>{3}));
    EXPECT_EQ(bucket(0, 2), (std::vector<uint64_t>{4}));
    const std::vector<uint64_t> middle = bucket(1, 1);
    ASSERT_EQ(middle.size(), 571u + 1);  // the small ones and geometry 1
    EXPECT_EQ(middle.front(), 575u);
    EXPECT_EQ(middle.back(), 1u);
    EXPECT_EQ(chain(scene, grid.overflow_head), (std::vector<uint64_t>{2}));
    // Entries: 1 + 4 + 1 (overflow) + 1 + 1 + 571.
    EXPECT_EQ(grid.entry_count, 579u);
    EXPECT_EQ(scene.spatial_entry_count(), 579u);
}

TEST(ViewportSpatialGrid, CellsGetConsecutiveTablesAndRerunsAgree) {
    ViewportScene scene;
    add_cell(scene, box(0, 0, 10, 10));
    add_geometry(scene, 0, box(0, 0, 10, 10));
    add_cell(scene, box(0, 0, 0, 0));  // no geometry
    scene.cells.back().bounds_valid = false;
    add_cell(scene, box(0, 0, 6400, 0));  // flat: every geometry in row 0
    for (int64_t k = 0; k < 65; ++k) add_geometry(scene, 0, box(k * 98, 0, k * 98, 0));
    add_cell(scene, box(0, 0, 0, 100));  // no width: every geometry in column 0
    add_geometry(scene, 0, box(0, 90, 0, 100));

    ASSERT_TRUE(scene.build_spatial_index());
    const std::vector<ViewportCellGrid> first = scene.bulk_tables().cell_grids;
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], (ViewportCellGrid{1, 1, 0, 1, 0, 1, -1}));
    EXPECT_EQ(first[1], (ViewportCellGrid{0, 0, 1, 0, 1, 0, -1}));
    // Two buckets wanted over a 6400 × 1 cell: ⌈√12800⌉ = 114 columns, one row. Points left to
    // right fill the buckets left to right, each point once.
    ASSERT_EQ(first[2].columns, 114u);
    EXPECT_EQ(first[2].rows, 1u);
    EXPECT_EQ(first[2].first_bucket, 1u);
    EXPECT_EQ(first[2].first_entry, 1u);
    EXPECT_EQ(first[2].entry_count, 65u);
    std::vector<uint64_t> left_to_right;
    for (uint64_t column = 0; column < 114; ++column) {
        std::vector<uint64_t> bucket = chain(scene, scene.spatial_bucket_head(1 + column));
        left_to_right.insert(left_to_right.end(), bucket.rbegin(), bucket.rend());
    }
    ASSERT_EQ(left_to_right.size(), 65u);
    for (uint64_t k = 0; k < 65; ++k) EXPECT_EQ(left_to_right[k], 1 + k);
    EXPECT_EQ(first[3], (ViewportCellGrid{1, 1, 115, 1, 66, 1, -1}));

    const std::vector<int64_t> heads = scene.bulk_tables().bucket_heads;
    const std::vector<ViewportSpatialEntry> entries = scene.bulk_tables().spatial_entries;
    ASSERT_TRUE(scene.build_spatial_index());
    EXPECT_EQ(scene.bulk_tables().cell_grids, first);
    EXPECT_EQ(scene.bulk_tables().bucket_heads, heads);
    EXPECT_EQ(scene.bulk_tables().spatial_entries, entries);
}

TEST(ViewportFinishing, GeometryRangesThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(ViewportScene&);
    };
    const Case cases[] = {
        {"gap", [](ViewportScene& s) { s.cells[1].geometry_range.first += 1; }},
        {"overlap", [](ViewportScene& s) { s.cells[1].geometry_range.first -= 1; }},
        {"past the table", [](ViewportScene& s) { s.cells[1].geometry_range.count = UINT64_MAX; }},
        {"short of the table", [](ViewportScene& s) { s.cells[1].geometry_range.count -= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportScene scene;
        scene.validation = std::make_shared<ViewportSceneValidation>();
        add_cell(scene, box(0, 0, 10, 10));
        add_geometry(scene, 0, box(0, 0, 1, 1), 1, 1);
        add_cell(scene, box(0, 0, 10, 10));
        add_geometry(scene, 1, box(0, 0, 1, 1), 1, 1);
        add_geometry(scene, 1, box(0, 0, 1, 1), 1, 1);
        c.damage(scene);
        EXPECT_FALSE(scene.collect_cell_layers());
        EXPECT_FALSE(scene.build_spatial_index());
        EXPECT_FALSE(scene.assign_resident_slots());
        EXPECT_FALSE(scene.sidecar_valid());
        for (const ViewportCellRecord& cell : scene.cells) EXPECT_EQ(cell.geometry_slot, -1);
    }
}

TEST(ViewportResidentSlots, LimitsPerCell) {
    struct Case {
        const char* what;
        std::vector<uint64_t> triangles;  // one geometry per entry
        uint64_t edges;                   // on the first geometry
        bool resident;
    };
    const Case cases[] = {
        {"no geometry", {}, 0, false},
        {"one geometry", {1}, 0, true},
        {"4096 geometries", std::vector<uint64_t>(4096, 0), 0, true},
        {"4097 geometries", std::vector<uint64_t>(4097, 0), 0, false},
        {"most triangles", {139810}, 0, true},
        {"one triangle too many", {139811}, 0, false},
        {"most edges", {0}, 209715, true},
        {"one edge too many", {0}, 209716, false},
        {"triangles and edges at 8 MiB", {139800}, 15, true},
        {"triangles and edges past 8 MiB", {139800}, 16, false},
        {"triangle sum overflows", {UINT64_MAX, 2}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportScene scene;
        add_cell(scene, box(0, 0, 1, 1));
        for (size_t k = 0; k < c.triangles.size(); ++k) {
            add_geometry(scene, 0, box(0, 0, 1, 1), c.triangles[k], k == 0 ? c.edges : 0);
        }
        scene.cells[0].geometry_slot = 99;
        ASSERT_TRUE(scene.assign_resident_slots());
        EXPECT_EQ(scene.cells[0].geometry_slot, c.resident ? 0 : -1);
    }
}

TEST(ViewportResidentSlots, BudgetInIndexOrder) {
    // Each big cell costs 60 × 139,810 + 16 + 68 = 8,388,684 bytes; two leave 8,388,440 of the
    // budget. The third big one does not fit; a cell of exactly the rest does (two layer runs:
    // 60 × 139,805 + 40 + 32 + 68), and then nothing else fits.
    ViewportScene scene;
    for (int k = 0; k < 3; ++k) {
        add_cell(scene, box(0, 0, 1, 1));
        add_geometry(scene, 0, box(0, 0, 1, 1), 139810);
    }
    add_cell(scene, box(0, 0, 1, 1));  // no geometry
    add_cell(scene, box(0, 0, 1, 1));
    add_geometry(scene, 0, box(0, 0, 1, 1), 139805, 1);
    add_geometry(scene, 1, box(0, 0, 1, 1), 0, 0);
    add_cell(scene, box(0, 0, 1, 1));
    add_geometry(scene, 0, box(0, 0, 1, 1), 1);

    ASSERT_TRUE(scene.assign_resident_slots());
    std::vector<int64_t> slots;
    for (const ViewportCellRecord& cell : scene.cells) slots.push_back(cell.geometry_slot);
    EXPECT_EQ(slots, (std::vector<int64_t>{0, 1, -1, -1, 2, -1}));

    // With a third layer run the exact fit costs 16 bytes more: it drops out and the small cell
    // after it takes its slot.
    auto& geometries = scene.bulk_tables().geometries;
    ViewportGeometryRecord third_run = geometries[4];
    third_run.layer = 0;
    geometries.insert(geometries.end() - 1, third_run);
    scene.cells[4].geometry_range.count += 1;
    scene.cells[5].geometry_range.first += 1;
    ASSERT_TRUE(scene.assign_resident_slots());
    slots.clear();
    for (const ViewportCellRecord& cell : scene.cells) slots.push_back(cell.geometry_slot);
    EXPECT_EQ(slots, (std::vector<int64_t>{0, 1, -1, -1, -1, 2}));
}

// Cells 0..n-1 where each placement is (parent, child).
struct Hierarchy {
    std::vector<ViewportCellRecord> cells;
    std::vector<ViewportPlacementRecord> placements;
};

Hierarchy hierarchy(uint64_t cell_count, std::vector<std::pair<uint64_t, uint64_t>> links) {
    std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Hierarchy h;
    h.cells.resize(cell_count);
    size_t next = 0;
    for (uint64_t cell = 0; cell < cell_count; ++cell) {
        h.cells[cell].placement_range.first = h.placements.size();
        for (; next < links.size() && links[next].first == cell; ++next) {
            ViewportPlacementRecord placement;
            placement.parent_cell = cell;
            placement.child_cell = links[next].second;
            h.placements.push_back(placement);
        }
        h.cells[cell].placement_range.count = h.placements.size() - h.cells[cell].placement_range.first;
    }
    return h;
}

uint64_t depth_of(const Hierarchy& h, uint64_t cell) {
    std::vector<uint64_t> depth(h.cells.size(), 0);
    std::vector<uint8_t> state(h.cells.size(), 0);
    return cell_hierarchy_depth(cell, h.cells, h.placements, depth, state);
}

TEST(ViewportHierarchyDepth, LongestPlacementChain) {
    // top 0 places A 1 twice and C 3; A places B 2; C places nothing.
    const Hierarchy h = hierarchy(4, {{0, 1}, {0, 3}, {0, 1}, {1, 2}});
    EXPECT_EQ(depth_of(h, 0), 2u);
    EXPECT_EQ(depth_of(h, 1), 1u);
    EXPECT_EQ(depth_of(h, 2), 0u);
    EXPECT_EQ(depth_of(h, 3), 0u);

    // The work vectors memoise across calls: a finished cell is not walked again.
    std::vector<uint64_t> depth(4, 0);
    std::vector<uint8_t> state(4, 0);
    EXPECT_EQ(cell_hierarchy_depth(1, h.cells, h.placements, depth, state), 1u);
    EXPECT_EQ(state, (std::vector<uint8_t>{0, 2, 2, 0}));
    depth[1] = 40;  // a memoised value is taken as it stands
    EXPECT_EQ(cell_hierarchy_depth(0, h.cells, h.placements, depth, state), 41u);
}

TEST(ViewportHierarchyDepth, DeepCyclicAndDamagedHierarchiesEnd) {
    std::vector<std::pair<uint64_t, uint64_t>> chain_links;
    const uint64_t levels = 200000;
    for (uint64_t cell = 0; cell + 1 < levels; ++cell) chain_links.push_back({cell, cell + 1});
    EXPECT_EQ(depth_of(hierarchy(levels, chain_links), 0), levels - 1);

    // A cycle gives some finite depth; a child outside the table is ignored.
    Hierarchy cyclic = hierarchy(3, {{0, 1}, {1, 2}, {2, 0}});
    (void)depth_of(cyclic, 0);
    Hierarchy damaged = hierarchy(2, {{0, 1}, {0, 7}});
    EXPECT_EQ(depth_of(damaged, 0), 1u);
    damaged.cells[0].placement_range = {1, UINT64_MAX};
    EXPECT_EQ(depth_of(damaged, 0), 0u);
    EXPECT_EQ(depth_of(damaged, 5), 0u);
}

}  // namespace
}  // namespace tessel::test_scene_finishing
