// Grid snapping of polygons: the rounding table, ring clean-up, re-snapping of copies under a new
// grid, translations, and coordinates at the ends of the int64 range.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "../support/points.hpp"
#include "core/grid.hpp"
#include "core/properties.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_polygon_grid_snapping {
namespace {

using namespace polygon_testing;

TEST(PolygonGridSnapping, CoordinateTable) {
    ConfigGuard guard;
    global_config.grid = 100;
    const std::pair<int64_t, int64_t> table[] = {
        {50, 100}, {49, 0}, {-50, 0}, {-51, -100}, {150, 200}, {-150, -100}, {-149, -100}, {-151, -200},
        {0, 0}, {100, 100}, {-100, -100},
        // The ends of the range keep to the outermost multiples inside it.
        {int64_max, int64_max / 100 * 100}, {int64_min, int64_min / 100 * 100},
    };
    for (const auto& [in, out] : table) {
        Polygon p = raw({v(in, in)});
        p.snap_to_grid();
        EXPECT_EQ(p.vertices[0], v(out, out)) << in;
    }
}

TEST(PolygonGridSnapping, RingsAreRoundedAndCleaned) {
    ConfigGuard guard;
    global_config.grid = 100;
    Polygon p({v(0, 0), v(149, 0), v(150, 251), v(-50, -51)});
    EXPECT_EQ(p.vertices, (Ring{v(0, 0), v(100, 0), v(200, 300), v(0, -100)}));
    Polygon q({v(0, 0), v(0, 0), v(100, 0), v(100, 100), v(0, 0)}, {{v(10, 10), v(260, 10), v(240, 240), v(20, 20)}});
    EXPECT_EQ(q.vertices, (Ring{v(0, 0), v(100, 0), v(100, 100)}));
    // Vertices that snap together merge, and a last vertex equal to the first goes.
    EXPECT_EQ(q.holes[0], (Ring{v(0, 0), v(300, 0), v(200, 200)}));
}

TEST(PolygonGridSnapping, CopiesResnapUnderTheCurrentGrid) {
    ConfigGuard guard;
    global_config.grid = 100;
    auto source = std::make_shared<Polygon>(Ring{v(0, 0), v(1400, 0), v(1400, 1600), v(0, 1600)});
    BaseType::add_gds_property(source->properties, 1, "x");
    EXPECT_EQ(source->area(), Area(1400 * 1600, false));  // fills the cache
    global_config.grid = 1000;
    auto copy = std::static_pointer_cast<Polygon>(source->copy());
    EXPECT_EQ(copy->vertices, (Ring{v(0, 0), v(1000, 0), v(1000, 2000), v(0, 2000)}));
    EXPECT_EQ(copy->area(), Area(2000000, false));  // caches start unset
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, source->properties);  // a deep copy
    EXPECT_EQ(source->vertices, (Ring{v(0, 0), v(1400, 0), v(1400, 1600), v(0, 1600)}));
    ErrorHandler errors;
    EXPECT_EQ(source->to_polygon(errors).vertices, copy->vertices);
}

TEST(PolygonGridSnapping, TranslationsStayExactAndRefuseOverflow) {
    ConfigGuard guard;
    global_config.grid = 100;
    Polygon p = box(0, 0, 1000, 1000);
    EXPECT_EQ(p.area(), Area(1000000, false));
    ErrorHandler errors;
    p.translate(v(149, -150), errors);
    EXPECT_EQ(errors.level, 0);
    EXPECT_EQ(p.vertices, box_ring(100, -100, 1100, 900));

    const int64_t top = int64_max / 100 * 100;
    Polygon edge = box(top - 1000, 0, top, 1000);
    const Polygon before = edge;
    edge.translate(v(1000, 0), errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(edge.vertices, before.vertices);
}

}  // namespace
}  // namespace tessel::test_polygon_grid_snapping
