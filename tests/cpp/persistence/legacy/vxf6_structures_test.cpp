// Legacy planar structures: rectangles and circles as stored, polygons snapped to the grid in force
// (at the ends of the integer range too), null markers and unexpected types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_loading.hpp"

namespace tessel::test_vxf6_structures {
namespace {

using test::load_vxf6;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::GridGuard;

// The two ends are not symmetric: bottom is -top - 1, so it has no positive counterpart in
// int64_t.
constexpr int64_t top = std::numeric_limits<int64_t>::max();
constexpr int64_t bottom = std::numeric_limits<int64_t>::min();

// Puts the structure kind, 8, in front of a finished body, adds the record to a new file and loads
// it from the location that add returns. The body starts with its type byte, and the caller has
// already appended the base data where the record needs it.
std::shared_ptr<Structure> load_structure(uint16_t version, const Vxf6Bytes& body, ErrorHandler& errors) {
    Vxf6File file(version);
    Vxf6Bytes record;
    record.byte(8).append(body);
    const uint64_t at = file.add(record);
    return load_vxf6<Structure>(file, LegacyKind::structure, at, errors);
}

// Center and size are stored as signed pairs, with the center first. A stored width of -300 comes
// back as 300, while the center keeps its sign.
TEST(Vxf6Rectangle, SizeIsKeptAsItsAbsoluteValue) {
    struct Case {
        int64_t width;
        int64_t height;
        Vector2i expected;
    };
    const Case cases[] = {
        {-300, 200, {300, 200}},
        {300, -200, {300, 200}},
        {-top, 0, {top, 0}},  // the largest magnitude the signed encoding holds
    };
    for (uint16_t version : {1, 2, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(version);
            SCOPED_TRACE(c.width);
            Vxf6Bytes body;
            body.byte(0).byte(1).signed_int(-50).signed_int(75).signed_int(c.width).signed_int(c.height).real(30.0);
            ErrorHandler errors;
            auto rectangle = std::dynamic_pointer_cast<Rectangle>(load_structure(version, body.base(version), errors));
            ASSERT_TRUE(rectangle) << errors.message;
            // Turning a negative size positive is silent: the error level must stay at none.
            EXPECT_EQ(errors.level, ErrorHandler::none);
            EXPECT_EQ(rectangle->size(), c.expected);
            EXPECT_EQ(rectangle->center(), (Vector2i{-50, 75}));
            EXPECT_EQ(rectangle->rotation(), 30.0);
        }
    }
}

// The flags byte says which optional fields follow, and an absent field takes up no bytes at all.
// A reader that missed one flag would therefore take every later number from the wrong place.
TEST(Vxf6Circle, OptionalFieldsAndSortedSector) {
    struct Case {
        uint8_t flags;
        std::pair<double, double> stored_sector;
        double start;
        double end;
        double rotation;
        Vector2i inner;
        uint32_t min_evals;
    };
    // The sector is sorted, so (90, 30) loads as 30 to 90. The pair (-45, 120) is already in order
    // and keeps its negative start. Flags 0x0F, which is 1 + 2 + 4 + 8, store every optional
    // field; a field whose flag is clear is expected to be zero.
    const Case cases[] = {
        {0x00, {0, 0}, 0, 0, 0, {0, 0}, 0},
        {0x02, {90, 30}, 30, 90, 0, {0, 0}, 0},
        {0x02, {-45, 120}, -45, 120, 0, {0, 0}, 0},
        {0x0F, {90, 30}, 30, 90, 15, {100, 50}, 64},
    };
    for (uint16_t version : {1, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(version);
            // The cast makes the trace show a number; a uint8_t would be streamed as a character.
            SCOPED_TRACE(int(c.flags));
            Vxf6Bytes body;
            body.byte(1).byte(c.flags).signed_int(500).signed_int(300);
            // The inner radius sits between the outer radius and the center, unlike the other
            // optional fields, which come after the center.
            if (c.flags & 1) body.signed_int(100).signed_int(50);
            body.signed_int(-1000).signed_int(2000);
            if (c.flags & 2) body.pair(c.stored_sector.first, c.stored_sector.second);
            // The 15 here and the 64 below are fixed values, so a new case that sets flag 4 or 8
            // must expect exactly these.
            if (c.flags & 4) body.real(15);
            if (c.flags & 8) body.unsigned_int(64);
            ErrorHandler errors;
            auto circle = std::dynamic_pointer_cast<Circle>(load_structure(version, body.base(version), errors));
            ASSERT_TRUE(circle) << errors.message;
            EXPECT_EQ(circle->radius(), (Vector2i{500, 300}));
            EXPECT_EQ(circle->inner_radius(), c.inner);
            EXPECT_EQ(circle->center(), (Vector2i{-1000, 2000}));
            EXPECT_EQ(circle->sector_start(), c.start);
            EXPECT_EQ(circle->sector_end(), c.end);
            EXPECT_EQ(circle->rotation(), c.rotation);
            EXPECT_EQ(circle->min_evals(), c.min_evals);
        }
    }
}

// Each case breaks one rule and keeps the other fields valid, so the part of the message in
// parentheses shows which check refused the circle.
TEST(Vxf6Circle, FieldsNoCircleHoldsAreRefused) {
    struct Case {
        const char* name;
        int64_t radius;
        double sector_end;
        double rotation;
        std::string message;
    };
    const Case cases[] = {
        {"negative radius", -500, 90, 0,
         "Circle fields out of range (a circle's radius is negative): invalid or corrupted file."},
        {"sector end not a number", 500, std::nan(""), 0,
         "Circle fields out of range (a circle's sector or rotation is not finite): invalid or corrupted file."},
        {"infinite rotation", 500, 90, INFINITY,
         "Circle fields out of range (a circle's sector or rotation is not finite): invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t version = 6;
        Vxf6Bytes body;
        // Flags 2 and 4 announce the sector and the rotation. Flag 1 is clear, so the center, here
        // (0, 0), follows the radius pair directly.
        body.byte(1).byte(2 | 4).signed_int(c.radius).signed_int(c.radius).signed_int(0).signed_int(0);
        body.pair(0, c.sector_end).real(c.rotation).base(version);
        ErrorHandler errors;
        EXPECT_FALSE(load_structure(version, body, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// Kind 8 type 2: a polygon with its holes.
Vxf6Bytes polygon_body(uint16_t version, const std::vector<std::pair<int64_t, int64_t>>& vertices,
                       const std::vector<std::vector<std::pair<int64_t, int64_t>>>& holes = {}) {
    // After the type come a zero null marker, the outer ring, the number of holes and one ring for
    // each hole. The base data goes last, once all the rings are written.
    Vxf6Bytes body;
    body.byte(2).byte(0).points(vertices).unsigned_int(holes.size());
    for (const auto& hole : holes) body.points(hole);
    return body.base(version);
}

// The expected numbers hold only for a grid of 100, which the guard sets up before anything is
// loaded. On that grid 150 is halfway between 100 and 200 and goes up to 200, while -150 goes up
// to -100 and -50 to 0.
TEST(Vxf6Polygon, CoordinatesAreSnappedToTheGridInForce) {
    GridGuard grid(100, 1);
    struct Case {
        int64_t stored;
        int64_t snapped;
    };
    // Halves round toward positive infinity.
    const Case cases[] = {{150, 200}, {-150, -100}, {149, 100}, {-151, -200}, {50, 100}, {-50, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const uint16_t version = 4;
        ErrorHandler errors;
        // The stored value is used once as x and once as y, so both axes are checked. The other
        // coordinates are already multiples of 100 and keep the three vertices distinct after
        // snapping, so none is dropped as a repeat.
        auto polygon = std::dynamic_pointer_cast<Polygon>(
            load_structure(version, polygon_body(version, {{c.stored, 1000}, {1000, c.stored}, {3000, 3000}}), errors));
        ASSERT_TRUE(polygon) << errors.message;
        EXPECT_EQ(polygon->vertices, (Ring{{c.snapped, 1000}, {1000, c.snapped}, {3000, 3000}}));
    }
}

// The outer ring repeats (0, 0) at its start and again as its closing point, and both extras go.
// In the hole, (10, 10) and (40, 10) differ as stored but both snap to (0, 0). Removing repeats
// before snapping would leave that point in twice.
TEST(Vxf6Polygon, RepeatedVerticesGoAfterSnapping) {
    GridGuard grid(100, 1);
    for (uint16_t version : {1, 2, 6}) {
        SCOPED_TRACE(version);
        ErrorHandler errors;
        auto polygon = std::dynamic_pointer_cast<Polygon>(load_structure(
            version,
            polygon_body(version, {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {0, 0}},
                         {{{10, 10}, {40, 10}, {60, 10}, {60, 60}, {10, 10}}}),
            errors));
        ASSERT_TRUE(polygon) << errors.message;
        EXPECT_EQ(polygon->vertices, (Ring{{0, 0}, {100, 0}, {100, 100}}));
        // The hole's points snap onto (0, 0) and (100, 0) and (100, 100).
        ASSERT_EQ(polygon->holes.size(), 1u);
        EXPECT_EQ(polygon->holes[0], (Ring{{0, 0}, {100, 0}, {100, 100}}));
    }
}

// Rounding must neither overflow on the way nor choose a multiple outside int64_t. With grid 4 the
// multiple nearest to top is top + 1, which does not fit, so the result is top - 3. With grid 5
// the multiple nearest to bottom is bottom - 2, so the result is bottom + 3.
TEST(Vxf6Polygon, SnappingAtTheEndsOfTheRangeStaysInRange) {
    for (int64_t grid_value : {100, 4, 5}) {
        SCOPED_TRACE(grid_value);
        GridGuard grid(grid_value, 1);
        const uint16_t version = 6;
        // Deltas reach both ends of the range: (top, 0), (0, -1), then (0, bottom).
        Vxf6Bytes body;
        body.byte(2).byte(0).unsigned_int(3);
        // Bottom is reached in two steps, -1 and then -top, because a single delta cannot hold its
        // magnitude.
        body.signed_int(top).signed_int(0).signed_int(-top).signed_int(-1).signed_int(0).signed_int(-top);
        body.unsigned_int(0).base(version);
        ErrorHandler errors;
        auto polygon = std::dynamic_pointer_cast<Polygon>(load_structure(version, body, errors));
        ASSERT_TRUE(polygon) << errors.message;
        ASSERT_EQ(polygon->vertices.size(), 3u);
        // The nearest multiples inside the range.
        EXPECT_EQ(polygon->vertices[0][0], top - top % grid_value);
        // The remainder of a negative number is zero or negative in C++, so subtracting it moves
        // toward zero and stays in range. For grid 4 it is zero, and bottom itself is expected.
        EXPECT_EQ(polygon->vertices[2][1], bottom - bottom % grid_value);
        EXPECT_EQ(polygon->vertices[1], (Vector2i{0, 0}));
    }
}

// The body ends at the marker, with no points and no base data. An empty pointer alone is thus no
// sign of failure; callers have to look at the error level as well.
TEST(Vxf6Polygon, NullMarkerGivesNoObjectWithoutAnError) {
    Vxf6Bytes body;
    body.byte(2).byte(1);
    ErrorHandler errors;
    EXPECT_FALSE(load_structure(6, body, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Polygon, HoleCountBeyondTheDataStopsAtTheEnd) {
    const uint16_t version = 6;
    Vxf6Bytes body;
    // The record promises 2^50 holes and holds none. The reader has to stop when the data runs
    // out, and the count cannot be used to reserve memory beforehand.
    body.byte(2).byte(0).points({{0, 0}, {100, 0}, {0, 100}}).unsigned_int(uint64_t(1) << 50);
    ErrorHandler errors;
    load_structure(version, body, errors);
    EXPECT_EQ(errors.message, "File input error.");
}

// Types 0, 1 and 2 are the rectangle, circle and polygon records above. An unknown type gives an
// empty pointer together with a message, unlike a null marker, which is silent.
TEST(Vxf6Structure, UnexpectedTypeGivesNoObject) {
    for (uint8_t type : {4, 9, 255}) {
        SCOPED_TRACE(int(type));
        Vxf6Bytes body;
        body.byte(type).byte(0).base(6);
        ErrorHandler errors;
        EXPECT_FALSE(load_structure(6, body, errors));
        EXPECT_EQ(errors.message, "Unexpected structure type: invalid or currupted file.");
    }
}

}  // namespace
}  // namespace tessel::test_vxf6_structures
