// The polygon-set wrappers over the geometry kernels: value and shared-pointer operands give the
// kernels' rings as new polygons, the hull envelope comes back as a polygon without holes, and
// every result is on the grid the caller gives, whatever the configuration holds meanwhile, and
// already in the form that snapping to it leaves.
#include "layout/polygon_sets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "geometry/convex_hull.hpp"
#include "geometry/polygon_boolean.hpp"
#include "geometry/polygon_offset.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_sets {
namespace {

using namespace polygon_testing;

// Copies held by shared pointers, followed by a null entry that stands for nothing.
PolygonRefs shared_copies(const std::vector<Polygon>& polygons) {
    PolygonRefs refs;
    for (const Polygon& p : polygons) refs.push_back(std::make_shared<Polygon>(p));
    refs.push_back(nullptr);
    return refs;
}

// The wrapper's polygons carry exactly the kernel's rings, without properties, and measure like them.
void expect_kernel_rings(const std::vector<Polygon>& polygons, const std::vector<PolygonRings>& rings,
                         const std::string& label) {
    ASSERT_EQ(polygons.size(), rings.size()) << label;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        EXPECT_EQ(polygons[i].vertices, rings[i].vertices) << label << ", polygon " << i;
        EXPECT_EQ(polygons[i].holes, rings[i].holes) << label << ", polygon " << i;
        EXPECT_FALSE(polygons[i].properties) << label << ", polygon " << i;
        WideSum area;
        area.add(exact_polygon_area(rings[i].vertices));
        for (const Ring& hole : rings[i].holes) area.add(exact_polygon_area(hole));
        EXPECT_EQ(polygons[i].area(), area.to_area()) << label << ", polygon " << i;
    }
}

// Two overlapping rectangles and a clockwise square apart, the first with a property that the
// results must not inherit.
std::vector<Polygon> sample_input() {
    std::vector<Polygon> input = {raw(box_ring(0, 0, 3000, 1000)), raw(box_ring(2000, 0, 5000, 4000)),
                                  raw(reversed(box_ring(8000, 0, 9000, 1000)))};
    BaseType::add_gds_property(input[0].properties, 1, "kept out of the results");
    return input;
}

TEST(PolygonSets, OffsetsAndHealsFromValuesAndReferences) {
    ConfigGuard config;
    const std::vector<Polygon> input = sample_input();
    const PolygonRefs refs = shared_copies(input);
    for (const int64_t d : {-300, 0, 300}) {
        for (const bool round_joins : {false, true}) {
            const std::string label = "offset " + std::to_string(d) + (round_joins ? " round" : "");
            const auto kernel = offset_rings(rings_refs(input), d, round_joins, grid_settings());
            expect_kernel_rings(offset_polygons(input, d, round_joins, grid_settings()), kernel, label);
            expect_kernel_rings(offset_polygon_refs(refs, d, round_joins, grid_settings()), kernel, label + ", shared");
        }
    }
    for (const int64_t f : {-700, 700}) {
        const std::string label = "heal " + std::to_string(f);
        const auto kernel = heal_rings(rings_refs(input), f, grid_settings());
        expect_kernel_rings(heal_polygons(input, f, grid_settings()), kernel, label);
        expect_kernel_rings(heal_polygon_refs(refs, f, grid_settings()), kernel, label + ", shared");
    }
}

TEST(PolygonSets, BooleansFromValuesAndReferences) {
    ConfigGuard config;
    // A frame with a square hole, and an island inside that hole.
    const std::vector<Polygon> frame = {raw(box_ring(0, 0, 3000, 3000), {reversed(box_ring(1000, 1000, 2000, 2000))})};
    const std::vector<Polygon> island = {box(1200, 1200, 1800, 1800)};
    const PolygonRefs frame_refs = shared_copies(frame);
    const PolygonRefs island_refs = shared_copies(island);
    for (int32_t op = 0; op < 4; ++op) {
        const std::string label = "operation " + std::to_string(op);
        const auto kernel = boolean_rings(rings_refs(frame), rings_refs(island), op, grid_settings());
        expect_kernel_rings(boolean_polygons(frame, island, op, grid_settings()), kernel, label);
        expect_kernel_rings(boolean_polygon_refs(frame_refs, island_refs, op, grid_settings()), kernel,
                            label + ", shared");
        expect_kernel_rings(boolean_pair(frame[0], island[0], op, grid_settings()), kernel, label + ", pair");
    }
    const std::vector<Polygon> input = sample_input();
    for (int32_t op = 0; op < 4; ++op) {
        const std::string label = "sample, operation " + std::to_string(op);
        const auto kernel = boolean_rings(rings_refs(input), rings_refs(island), op, grid_settings());
        expect_kernel_rings(boolean_polygons(input, island, op, grid_settings()), kernel, label);
    }
}

TEST(PolygonSets, HoleNormalizationFromValues) {
    ConfigGuard config;
    // A hole outside its outer ring becomes an island.
    const std::vector<Polygon> input = {raw(box_ring(0, 0, 4000, 4000), {box_ring(6000, 0, 7000, 1000)}),
                                        raw(box_ring(0, 5000, 4049, 8951))};
    const auto kernel = normalize_ring_holes(rings_refs(input), grid_settings());
    ASSERT_EQ(kernel.size(), 3u);
    expect_kernel_rings(normalize_polygon_holes(input, grid_settings()), kernel, "normalisation");
}

// The hull envelope without margin is the hull of the outer rings as a polygon: a hole of the
// operands leaves no hole in it.
TEST(PolygonSets, HullEnvelopeIsAPolygonWithoutHoles) {
    ConfigGuard config;
    const PolygonRefs frame = {
        std::make_shared<Polygon>(raw(box_ring(0, 0, 4000, 4000), {reversed(box_ring(1000, 1000, 3000, 3000))}))};
    ErrorHandler errors;
    const std::shared_ptr<Structure> result = envelope(rings_refs(frame), 0, BoxSides{}, false, false, grid_settings(), errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->structure_kind(), StructureKind::Polygon);
    const auto& hull = static_cast<const Polygon&>(*result);
    EXPECT_TRUE(hull.holes.empty());
    EXPECT_EQ(hull.vertices, outer_rings_hull(rings_refs(frame), global_config.grid));
    EXPECT_EQ(hull.area(), Area(16000000, false));
}

// These run without the interpreter lock while another thread may change `config`: every polygon
// they make, kernel results and the boxes and hulls they cut with alike, is on the grid given.
TEST(PolygonSets, ResultsFollowTheGivenGridNotTheConfiguration) {
    // A configured grid that does not divide the given one: snapping to it would move the points.
    ConfigGuard config(300, 500);
    const GridSettings settings{700, 500};
    // Slanted edges, whose crossings and offsets land off both grids before snapping.
    const PolygonRefs first = {
        std::make_shared<Polygon>(raw({{{0, 0}}, {{10000, 3000}}, {{8000, 10000}}, {{-2000, 7000}}})),
        std::make_shared<Polygon>(raw(box_ring(20000, 0, 23000, 2900)))};
    const PolygonRefs second = {
        std::make_shared<Polygon>(raw({{{5000, 1000}}, {{15000, 4000}}, {{9000, 12000}}}))};
    auto on_grid = [](const Polygon& polygon, int64_t grid) {
        std::vector<const Ring*> rings{&polygon.vertices};
        for (const Ring& hole : polygon.holes) rings.push_back(&hole);
        for (const Ring* ring : rings)
            for (const Vector2i& p : *ring)
                if (p[0] % grid != 0 || p[1] % grid != 0) return false;
        return true;
    };
    const BoxSides trim{true, false, true, false};
    ErrorHandler errors;
    const std::vector<std::pair<std::string, std::vector<Polygon>>> cases = {
        {"boolean", boolean_polygon_refs(first, second, boolean_symmetric_difference, settings)},
        {"offset", offset_trimmed(rings_refs(first), 450, true, trim, settings)},
        {"heal", heal_polygon_refs(first, 1300, settings)},
        {"hull envelope", {static_cast<const Polygon&>(*envelope(rings_refs(first), 450, trim, true, false, settings, errors))}},
        {"box envelope", {static_cast<const Polygon&>(*envelope(rings_refs(first), 450, trim, true, true, settings, errors))}},
    };
    EXPECT_EQ(errors.level, ErrorHandler::none);
    for (const auto& [name, polygons] : cases) {
        ASSERT_FALSE(polygons.empty()) << name;
        for (const Polygon& polygon : polygons) {
            EXPECT_TRUE(on_grid(polygon, settings.grid)) << name;
            // Results are taken without snapping again: snapping them changes nothing.
            const Polygon snapped(PolygonRings{polygon.vertices, polygon.holes}, settings.grid);
            EXPECT_EQ(snapped.vertices, polygon.vertices) << name;
            EXPECT_EQ(snapped.holes, polygon.holes) << name;
        }
    }
}

}  // namespace
}  // namespace tessel::test_polygon_sets
