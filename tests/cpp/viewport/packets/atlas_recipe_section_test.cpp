// Atlas recipe section: cell and placement records, which point lists fit, and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../sidecar_test_image.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "sketch_scene.hpp"
#include "viewport/packets/atlas_recipe_section.hpp"
#include "viewport/packets/cell_coverage.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_atlas_recipe_section {
namespace {

using test_support::CellSketch;
using test_support::PlacementSketch;
using test_support::square;
using test_support::um;

// Holds one written section with its error message and reads the bytes back as little-endian
// values by offset. A 40-byte header comes first, then 72-byte cells, 112-byte placements and
// 16-byte points, so each table starts where the counts at offsets 0 and 4 put it. With 5 cells
// and 2 placements, placement 0 is at 40 + 360 = 400 and point 0 at 400 + 224 = 624. The readers
// check no bounds, so bytes must hold at least the header before a placement or point offset is
// asked for.
struct Section {
    std::vector<uint8_t> bytes;
    std::string error;
    uint32_t u32(uint64_t offset) const { return load_le<uint32_t>(bytes.data() + offset); }
    uint64_t u64(uint64_t offset) const { return load_le<uint64_t>(bytes.data() + offset); }
    double f64(uint64_t offset) const { return load_le_f64(bytes.data() + offset); }
    float f32(uint64_t offset) const { return load_le_f32(bytes.data() + offset); }
    uint64_t cell(uint64_t c) const { return 40 + 72 * c; }
    uint64_t placement(uint64_t k) const { return 40 + 72 * uint64_t(u32(0)) + 112 * k; }
    uint64_t point(uint64_t q) const { return 40 + 72 * uint64_t(u32(0)) + 112 * uint64_t(u32(4)) + 16 * q; }
};

// Every test writes through this helper, so the size and the fixed header fields are checked for
// each section that has bytes. An empty result skips those checks because the counts could not be
// read from it; the failure tests rely on that.
Section write(const ViewportScene& scene) {
    Section out;
    ErrorHandler errors;
    out.bytes = write_atlas_recipe_section(scene, errors);
    out.error = errors.message;
    if (!out.bytes.empty()) {
        EXPECT_GE(out.bytes.size(), 40u);
        EXPECT_EQ(out.bytes.size(), 40 + 72 * uint64_t(out.u32(0)) + 112 * uint64_t(out.u32(4)) + 16 * uint64_t(out.u32(8)));
        // These fill header offsets 12 to 39. The first three are the record sizes that the offset
        // methods of Section use, so a changed record size has to change in both places.
        const uint32_t fixed[] = {72, 112, 16, 4096, 65536, 4096, 65536};
        for (int k = 0; k < 7; ++k) EXPECT_EQ(out.u32(12 + 4 * k), fixed[k]);
    }
    return out;
}

// A scene without cells still succeeds with 40 bytes, which keeps it distinct from a failed write,
// whose bytes are empty.
TEST(ViewportAtlasRecipeSection, AnEmptySceneIsTheHeaderAlone) {
    const Section section = write(ViewportScene{});
    EXPECT_EQ(section.bytes.size(), 40u);
    EXPECT_EQ(section.u32(0), 0u);
    EXPECT_EQ(section.u32(4), 0u);
    EXPECT_EQ(section.u32(8), 0u);
}

// top places mid; mid places child as a turned 2 × 3 grid and dot as a point list of two points;
// child and dot are squares, empty has nothing at all.
std::shared_ptr<ViewportScene> recipe_scene() {
    PlacementSketch grid = test_support::lattice(2, {{1.5 * um, 2.0 * um}}, 2, 3, {{1.0 * um, 0}}, {{0, 2.0 * um}});
    grid.rotation = 90.0;
    grid.x_reflection = true;
    grid.scaling = 2.0;
    // Offsets are in scene units of 1e-5 µm: 25000 reads back as 0.25 and -5 as -0.00005.
    const PlacementSketch points = test_support::point_list(3, {{0, 10.0 * um}}, {{{0, 0}}, {{25000, -5}}});
    auto scene = test_support::build_sketch({{"top", {}, {test_support::placed(1)}},
                                             {"mid", {}, {grid, points}},
                                             {"child", {square(0, 0, 0, um, um)}, {}},
                                             {"dot", {square(1, 0, 0, um / 2, um / 2)}, {}},
                                             {"empty", {}, {}}},
                                            2);
    // Only child gets a slot, so it alone should carry flag 4; the other cells must write
    // 0xFFFFFFFF as their slot.
    scene->cells[2].geometry_slot = 7;
    return scene;
}

TEST(ViewportAtlasRecipeSection, CellPlacementAndPointRecords) {
    auto scene = recipe_scene();
    ASSERT_TRUE(scene);
    const Section s = write(*scene);
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.u32(0), 5u);
    // The scene holds three placements but the section two: top's placement of mid gets no record.
    // Section placement 0 is therefore scene placement 1.
    EXPECT_EQ(s.u32(4), 2u);
    EXPECT_EQ(s.u32(8), 2u);

    // In the flags, 1 goes with valid bounds, 2 with geometry of the cell's own, 4 with a geometry
    // slot and 16 with a recipe. first is a running index, so cells after mid hold 2 even though
    // their count is 0.
    struct CellWant {
        uint32_t slot;
        uint32_t layer;
        uint8_t flags;
        uint32_t first, count;
    };
    const CellWant cells[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 0},       // top: bounds, no recipe
        {0xFFFFFFFF, 0xFFFFFFFF, 1 | 16, 0, 2},  // mid: both placements
        {7, 1, 1 | 2 | 4 | 16, 2, 0},            // child: resident
        {0xFFFFFFFF, 2, 1 | 2 | 16, 2, 0},       // dot
        {0xFFFFFFFF, 0xFFFFFFFF, 16, 2, 0},      // empty: no bounds
    };
    for (uint64_t c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        const uint64_t at = s.cell(c);
        const ViewportCellRecord& cell = scene->cells[c];
        const Box2d bounds = cell.bounds_valid ? box_to_microns(cell.bounds) : Box2d{};
        EXPECT_EQ(s.f64(at), bounds.min[0]);
        EXPECT_EQ(s.f64(at + 8), bounds.min[1]);
        EXPECT_EQ(s.f64(at + 16), bounds.max[0]);
        EXPECT_EQ(s.f64(at + 24), bounds.max[1]);
        EXPECT_EQ(s.u32(at + 32), cells[c].slot);
        EXPECT_EQ(s.u32(at + 36), cells[c].layer);
        // The datatype uses the same all-ones marker as the layer, so a cell without a dominant
        // layer has both set.
        EXPECT_EQ(s.u32(at + 40), cells[c].layer == 0xFFFFFFFF ? 0xFFFFFFFF : 0u);
        EXPECT_EQ(s.bytes[at + 44], cells[c].flags);
        // The three bytes after the flags stay zero and bring the next field to offset 48.
        EXPECT_EQ(s.bytes[at + 45] | s.bytes[at + 46] | s.bytes[at + 47], 0);
        EXPECT_EQ(s.u32(at + 48), cells[c].first);
        EXPECT_EQ(s.u32(at + 52), cells[c].count);
        EXPECT_EQ(s.u64(at + 56), cell.geometry_range.count);
        // Exact equality holds only if the writer stores what cell_dominant_layer returns. Since
        // both sides share that function, the checks after the loop pin two known values: 1 for a
        // full square and 0 for no geometry.
        EXPECT_EQ(s.f32(at + 64), cell_dominant_layer(*scene, cell).coverage);
        EXPECT_EQ(s.u32(at + 68), 0u);
    }
    EXPECT_EQ(s.f32(s.cell(2) + 64), 1.0f);
    EXPECT_EQ(s.f32(s.cell(4) + 64), 0.0f);

    // The grid: linear part column after column, origin from the base, steps in µm.
    const ViewportPlacementRecord grid = scene->placement_record(1);
    const Affine2 linear = placement_linear_transform(grid);
    uint64_t at = s.placement(0);
    // In order: child cell, repetition kind (0 grid, 1 point list), state, first point, included
    // points, all points, columns, rows. A grid leaves the three point fields at zero.
    const uint32_t grid_fields[] = {2, 0, 1, 0, 0, 0, 2, 3};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.u32(at + 4 * k), grid_fields[k]) << k;
    // Ten doubles from offset 32: four for the linear part, two each for the origin at 64, the
    // column step at 80 and the row step at 96, ending at 112.
    const double grid_values[] = {linear.a, linear.c, linear.b, linear.d, 1.5, 2.0, 1.0, 0.0, 0.0, 2.0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(s.f64(at + 32 + 8 * k), grid_values[k]) << k;
    EXPECT_NEAR(linear.b, 2.0, 1e-15);  // mirrored, then turned: (x, y) -> (2y, 2x)

    // The point list: origin from the rounded origin, both points included.
    at = s.placement(1);
    const uint32_t point_fields[] = {3, 1, 1, 0, 2, 2, 2, 1};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.u32(at + 4 * k), point_fields[k]) << k;
    EXPECT_EQ(s.f64(at + 64), 0.0);
    // The comparison is exact, so the form matters: multiplying by 1e-5 and dividing by 100000 can
    // differ in the last bit. Origins are expected in the first form, point offsets in the second.
    EXPECT_EQ(s.f64(at + 72), double(10 * um) * 1e-5);
    EXPECT_EQ(s.f64(s.point(0)), 0.0);
    EXPECT_EQ(s.f64(s.point(1)), 0.25);
    EXPECT_EQ(s.f64(s.point(1) + 8), -5.0 / 100000.0);
}

// top places mid; mid places leaf once per point list of the given sizes.
std::shared_ptr<ViewportScene> point_list_scene(const std::vector<uint64_t>& sizes) {
    CellSketch mid{"mid", {}, {}};
    for (const uint64_t size : sizes) {
        std::vector<Vector2i> points;
        // Points lie 10 units apart starting at 0, so the last one identifies both the length and
        // the position of its list.
        for (uint64_t k = 0; k < size; ++k) points.push_back({{int64_t(k) * 10, 0}});
        mid.placements.push_back(test_support::point_list(2, {}, points));
    }
    return test_support::build_sketch(
        {{"top", {}, {test_support::placed(1)}}, mid, {"leaf", {square(0, 0, 0, um, um)}, {}}}, 1);
}

// A list is included whole or not at all: it may have at most 4,096 points, and all included lists
// together at most 65,536. Lists are taken in order, and one that does not fit does not stop later
// ones.
TEST(ViewportAtlasRecipeSection, PointListsIncludedWhileTheyFit) {
    std::vector<uint64_t> seventeen(17, 4096);
    std::vector<uint64_t> smaller_sixteenth(15, 4096);
    // Fifteen full lists and 4,000 points make 65,440, leaving room for 96. The next 4,096 do not
    // fit, but the final 96 do and bring the total to exactly 65,536.
    for (const uint64_t size : {4000, 4096, 96}) smaller_sixteenth.push_back(size);
    struct Case {
        const char* what;
        std::vector<uint64_t> sizes;
        std::vector<bool> included;
    };
    std::vector<bool> first_sixteen(17, true);
    first_sixteen[16] = false;
    std::vector<bool> skip_one(18, true);
    skip_one[16] = false;
    const Case cases[] = {
        {"5,000 points", {5000, 3}, {false, true}},
        {"4,097 points, whatever the budget", {4097, 1}, {false, true}},
        {"4,096 points", {4096}, {true}},
        {"seventeen lists of 4,096", seventeen, first_sixteen},
        {"a smaller sixteenth leaves room", smaller_sixteenth, skip_one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = point_list_scene(c.sizes);
        ASSERT_TRUE(scene);
        const Section s = write(*scene);
        ASSERT_TRUE(s.error.empty()) << s.error;
        ASSERT_EQ(s.u32(4), c.sizes.size());
        // Counts the included points so far. An omitted list does not advance it, yet its record
        // still holds the current value as its first point.
        uint64_t first = 0;
        for (uint64_t k = 0; k < c.sizes.size(); ++k) {
            SCOPED_TRACE(k);
            const uint64_t at = s.placement(k);
            EXPECT_EQ(s.u32(at + 8), c.included[k] ? 1u : 2u);
            EXPECT_EQ(s.u32(at + 12), first);
            EXPECT_EQ(s.u32(at + 16), c.included[k] ? c.sizes[k] : 0u);
            // The full size is kept for an omitted list too, beside an included count of 0, so the
            // record still tells how many points the list has.
            EXPECT_EQ(s.u32(at + 20), c.sizes[k]);
            if (c.included[k]) {
                // Its last point: offset (10 (n - 1), 0) in scene units.
                EXPECT_EQ(s.f64(s.point(first + c.sizes[k] - 1)), double(10 * (c.sizes[k] - 1)) / 100000.0);
                first += c.sizes[k];
            }
        }
        EXPECT_EQ(s.u32(8), first);
    }
}

TEST(ViewportAtlasRecipeSection, LimitsAndFailedReads) {
    {
        auto scene = recipe_scene();
        // The largest slot a record can hold: one higher is the marker for no slot, and so it is
        // refused.
        scene->cells[2].geometry_slot = 0xFFFFFFFE;
        EXPECT_TRUE(write(*scene).error.empty());
        scene->cells[2].geometry_slot = 0xFFFFFFFF;
        const Section s = write(*scene);
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_EQ(s.error, "Viewport atlas cell range exceeds the packet limit.");
    }
    {
        auto scene = point_list_scene({2});
        // Placement 0 is top's, so index 1 is the point list. A count of 2^32 is the smallest that
        // no longer fits the 32-bit field.
        scene->bulk_tables().placements[1].point_range.count = uint64_t(1) << 32;
        const Section s = write(*scene);
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_EQ(s.error, "Viewport atlas placement exceeds the packet limit.");
    }
    {
        // A point whose origin leaves the int64 range: an in-memory scene gives an empty section
        // without a message.
        auto scene = point_list_scene({2});
        // The first point adds 0 and still fits; the second adds 10 and passes INT64_MAX by 5.
        scene->bulk_tables().placements[1].origin = {{INT64_MAX - 5, 0}};
        const Section s = write(*scene);
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_TRUE(s.error.empty());
    }
    {
        auto memory = point_list_scene({3});
        test_support::SidecarImage image = test_support::make_sidecar_image(*memory, {});
        const Section expected = write(*memory);
        auto mapped = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(mapped);
        EXPECT_EQ(write(*mapped).bytes, expected.bytes);
        // Flips one bit in the last of the three points. The scene still opens, and the damage
        // shows up only when the write reads that chunk.
        image.bytes[image.element_offset(14, 2, 16)] ^= 1;
        auto damaged = test_support::open_mapped_scene(*memory, image, image.bytes.data());
        ASSERT_TRUE(damaged);
        const Section s = write(*damaged);
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_EQ(s.error,
                  "Viewport scene sidecar validation failed: "
                  "chunk hash check (section 14 repetition points, chunk from record 0).");
    }
}

}  // namespace
}  // namespace tessel::test_atlas_recipe_section
