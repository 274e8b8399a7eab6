// The GDSII writer's direct forms (rectangles from their corners, coordinates divided through a
// reciprocal) against its plain forms (every structure through its polygon, every coordinate
// through `to_gds_coordinate`): random layouts must give the same bytes, the same success and the
// same message.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/points.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/gds_writer.hpp"

namespace tessel::layout::test_gds_direct_shapes {
namespace {

using test_support::GridGuard;
using test_support::TempDirectory;

struct Outcome {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
};

// The file with the time stamps of BGNLIB and BGNSTR zeroed: two writes may straddle a second.
std::vector<uint8_t> without_time_stamps(std::vector<uint8_t> bytes) {
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 4 || at + length > bytes.size()) break;
        if (bytes[at + 2] == gds::bgnlib || bytes[at + 2] == gds::bgnstr)
            std::fill(bytes.begin() + std::ptrdiff_t(at + 4), bytes.begin() + std::ptrdiff_t(at + length), 0);
        at += length;
    }
    return bytes;
}

Outcome write_with(const std::vector<std::shared_ptr<Component>>& components, bool direct, bool paths_to_polygons,
                   int64_t fracture_limit) {
    TempDirectory dir;
    const std::string path = dir.file(direct ? "direct.gds" : "plain.gds");
    std::vector<Component*> raw;
    for (const auto& c : components) raw.push_back(c.get());
    Outcome outcome;
    ErrorHandler error;
    Component::ExportList list;
    Component::ExportMap map;
    if (!prepare_export_components(raw, list, map, {}, error)) {
        ADD_FAILURE() << "preparation failed: " << error.message;
        return outcome;
    }
    outcome.ok = write_gds_library(path, list, map, paths_to_polygons, fracture_limit, "LIB", error, direct);
    outcome.message = error.message;
    if (outcome.ok) outcome.bytes = without_time_stamps(test_support::read_file(path));
    return outcome;
}

void expect_same_output(const std::vector<std::shared_ptr<Component>>& components, const std::string& trace,
                        bool paths_to_polygons = false, int64_t fracture_limit = 0) {
    SCOPED_TRACE(trace);
    const Outcome plain = write_with(components, false, paths_to_polygons, fracture_limit);
    const Outcome direct = write_with(components, true, paths_to_polygons, fracture_limit);
    EXPECT_EQ(direct.ok, plain.ok);
    EXPECT_EQ(direct.message, plain.message);
    EXPECT_TRUE(direct.bytes == plain.bytes) << "the files differ (" << direct.bytes.size() << " and "
                                             << plain.bytes.size() << " bytes)";
}

// Coordinates drawn from the places where the forms could part: on and off the grid, half-way
// points, odd sizes, near the 32-bit limits of the file (in grid steps) and near the int64 limits.
class Draw {
public:
    Draw(uint64_t seed, int64_t grid) : rng_(seed), grid_(grid) {}

    int64_t coordinate() {
        switch (pick(6)) {
            case 0: return small() * grid_;                          // on the grid
            case 1: return small() * grid_ + grid_ / 2;              // a half-way point
            case 2: return small() * grid_ + int64_t(pick(grid_));  // anywhere
            case 3: return (int64_t(INT32_MAX) + int64_t(pick(3)) - 1) * grid_ * sign();  // the file's limit
            case 4: return (int64_t(INT32_MIN) + int64_t(pick(3)) - 1) * grid_ + int64_t(pick(grid_));
            default: return (pick(2) ? INT64_MAX - int64_t(pick(1000)) : INT64_MIN + int64_t(pick(1000)));
        }
    }
    int64_t size() {
        switch (pick(5)) {
            case 0: return 0;
            case 1: return int64_t(pick(3 * grid_));  // may snap to nothing
            case 2: return INT64_MAX - int64_t(pick(4));
            default: return int64_t(pick(2000)) * grid_ + int64_t(pick(2)) * int64_t(pick(grid_));
        }
    }
    double rotation() {
        static constexpr double angles[] = {0.0,   90.0,  180.0, 270.0,   -90.0, 360.0, 450.0, -810.0,
                                            1e18,  30.0,  45.0,  -135.5,  89.999, 1e-17};
        return angles[pick(std::size(angles))];
    }
    Vector2i point() { return v(coordinate(), coordinate()); }
    // A point inside the file's range, so that whole layouts can succeed.
    Vector2i near_point() { return v(small() * grid_ + int64_t(pick(grid_)), small() * grid_ + int64_t(pick(grid_))); }
    uint64_t pick(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    int64_t small() { return int64_t(pick(20001)) - 10000; }
    int64_t sign() { return pick(2) ? 1 : -1; }

private:
    std::mt19937_64 rng_;
    int64_t grid_;
};

std::shared_ptr<Rectangle> rectangle(Draw& draw, bool within_range) {
    const Vector2i center = within_range || draw.pick(3) ? draw.near_point() : draw.point();
    const Vector2i size = within_range ? v(int64_t(draw.pick(5000)), int64_t(draw.pick(5000))) : v(draw.size(), draw.size());
    auto shape = std::make_shared<Rectangle>(center, size, draw.rotation());
    if (draw.pick(4) == 0) BaseType::add_gds_property(shape->properties, int64_t(draw.pick(70000)), "value");
    return shape;
}

std::shared_ptr<Component> random_component(Draw& draw, const std::string& name, bool within_range,
                                            const std::shared_ptr<Component>& child) {
    auto c = std::make_shared<Component>(name, nullptr);
    const Layer layers[] = {Layer{1, 0}, Layer{2, 7}, Layer{70000, 3}};
    const std::size_t count = 5 + draw.pick(40);
    for (std::size_t k = 0; k < count; ++k) {
        const Layer& layer = layers[draw.pick(3)];
        switch (draw.pick(6)) {
            case 0: {
                Ring ring;
                const std::size_t n = 3 + draw.pick(8);
                for (std::size_t i = 0; i < n; ++i) ring.push_back(within_range ? draw.near_point() : draw.point());
                c->structures[layer].push_back(std::make_shared<Polygon>(std::move(ring)));
                break;
            }
            case 1: {
                auto path = std::make_shared<Path>(draw.near_point(), int64_t(draw.pick(3000)) + 1, 0,
                                                   std::array<double, 2>{0.5 * double(draw.pick(3)), 0.0},
                                                   std::array<bool, 2>{false, false}, draw.pick(2) == 0);
                ErrorHandler ignored;
                path->segment({draw.near_point(), draw.near_point()}, false, false, -1, 0, 10000, nullptr, nullptr,
                              ignored);
                c->structures[layer].push_back(path);
                break;
            }
            case 2: {
                auto label = std::make_shared<Label>("t" + std::to_string(k), within_range ? draw.near_point() : draw.point(),
                                                     draw.rotation(), 1.0 + double(draw.pick(3)), LabelAnchor::SW,
                                                     draw.pick(2) == 0);
                c->labels[layer].push_back(label);
                break;
            }
            default: c->structures[layer].push_back(rectangle(draw, within_range));
        }
    }
    if (child) {
        for (int k = 0; k < 3; ++k) {
            auto r = std::make_shared<Reference>(child);
            r->origin = within_range ? draw.near_point() : draw.point();
            r->rotation = draw.rotation();
            r->x_reflection = draw.pick(2) == 0;
            if (draw.pick(2) == 0) {
                r->repetition.columns = uint32_t(1 + draw.pick(4));
                r->repetition.rows = uint32_t(1 + draw.pick(4));
                r->repetition.spacing = draw.near_point();
            }
            c->references.push_back(r);
        }
    }
    return c;
}

// Whole random layouts, mostly inside the file's range so that most writes succeed and their
// bytes are compared; every structure kind, labels, turned and reflected references and arrays.
TEST(GdsDirectShapes, RandomLayoutsWriteTheSameBytes) {
    for (const int64_t grid : {4, 5, 100, 1000, 999983}) {
        GridGuard guard(grid, global_config.tolerance);
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            Draw draw(seed * 7919 + uint64_t(grid), grid);
            auto leaf = random_component(draw, "leaf", true, nullptr);
            auto top = random_component(draw, "top", true, leaf);
            expect_same_output({top}, "grid " + std::to_string(grid) + " seed " + std::to_string(seed));
            expect_same_output({top}, "as polygons, fractured", true, 5);
        }
    }
}

// One rectangle at a time from anywhere in the int64 range: each write succeeds or fails alike
// (corners beyond the range, coordinates beyond 32 bits, sides snapped to nothing, turns that are
// not quarter turns, a non-finite rotation).
TEST(GdsDirectShapes, SingleRectanglesAgreeOnBytesAndErrors) {
    int failures = 0;
    for (const int64_t grid : {4, 5, 100, 1000}) {
        GridGuard guard(grid, global_config.tolerance);
        Draw draw(uint64_t(grid) * 31, grid);
        for (int k = 0; k < 100; ++k) {
            auto c = std::make_shared<Component>("cell", nullptr);
            auto shape = rectangle(draw, false);
            if (k % 37 == 0) shape = std::make_shared<Rectangle>(draw.near_point(), v(100, 100), NAN);
            c->structures[Layer{1, 0}].push_back(shape);
            const Outcome plain = write_with({c}, false, false, 0);
            failures += plain.ok ? 0 : 1;
            expect_same_output({c}, "grid " + std::to_string(grid) + " case " + std::to_string(k));
        }
    }
    // The draw reaches the failures it is meant to compare.
    EXPECT_GT(failures, 25);
}

// A thread's snapping grid (put in place by a job without the interpreter lock) may differ from
// the configured one that the coordinates are divided by; both forms use each where the other does.
TEST(GdsDirectShapes, ThreadSnappingGridDiffersFromTheFileGrid) {
    GridGuard guard(100, global_config.tolerance);
    for (const int64_t snap : {4, 30, 250}) {
        ScopedGridSettings scoped(GridSettings{snap, global_config.tolerance});
        Draw draw(uint64_t(snap), 100);
        auto c = std::make_shared<Component>("cell", nullptr);
        for (int k = 0; k < 50; ++k) c->structures[Layer{1, 0}].push_back(rectangle(draw, true));
        expect_same_output({c}, "snapping grid " + std::to_string(snap));
    }
}

// Known rectangles: a counter-clockwise ring that starts where the unturned corners start (the
// turned one's corner order reversed into counter-clockwise), closed by its first point.
TEST(GdsDirectShapes, QuarterTurnsGiveTheSameRing) {
    GridGuard guard(100, global_config.tolerance);
    auto c = std::make_shared<Component>("cell", nullptr);
    c->structures[Layer{1, 0}].push_back(std::make_shared<Rectangle>(v(1000, 2000), v(400, 200), 0.0));
    c->structures[Layer{1, 0}].push_back(std::make_shared<Rectangle>(v(1000, 2000), v(200, 400), -90.0));
    expect_same_output({c}, "known rectangles");
    const Outcome direct = write_with({c}, true, false, 0);
    ASSERT_TRUE(direct.ok) << direct.message;
    std::vector<std::vector<int32_t>> rings;
    for (const auto& record : test_support::split_gds_records(direct.bytes)) {
        if (record.type != gds::xy) continue;
        std::vector<int32_t> values;
        for (std::size_t k = 0; k < record.payload.size() / 4; ++k) values.push_back(record.int32_at(k));
        rings.push_back(values);
    }
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0], (std::vector<int32_t>{12, 21, 8, 21, 8, 19, 12, 19, 12, 21}));
    EXPECT_EQ(rings[1], (std::vector<int32_t>{8, 19, 12, 19, 12, 21, 8, 21, 8, 19}));
}

}  // namespace
}  // namespace tessel::layout::test_gds_direct_shapes
