// The OASIS writer's direct RECTANGLE records (from a rectangle's corners) against its plain form
// (every structure through its polygon): the same cell bytes, the same success, the same message,
// and the same modal layer state carried into the records that follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/points.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout_io/oas_writer.hpp"

namespace tessel::layout::test_oas_direct_shapes {
namespace {

using test_support::GridGuard;

struct Outcome {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
};

Outcome write_with(const std::shared_ptr<Component>& component, bool direct) {
    OasWriter::ExportList list = {component};
    OasWriter::TargetMap map;
    Outcome outcome;
    ErrorHandler error;
    OasWriter writer(list, map, false, 0, nullptr, error);
    writer.direct_shapes = direct;
    writer.cell_numbers[component.get()] = 0;
    MemoryOutputStream file;
    outcome.ok = writer.write_file(file);
    outcome.message = error.message;
    outcome.bytes = file.bytes;
    return outcome;
}

// Rectangles drawn where the forms could part: off the grid, half-way points, sides that snap or
// divide to nothing, every kind of turn, corners near the int64 limits; between them polygons
// and rectangles on other layers, so that the modal layer and datatype are exercised.
std::shared_ptr<Structure> random_structure(std::mt19937_64& rng, int64_t grid, bool extreme) {
    auto pick = [&](uint64_t n) { return int64_t(rng() % n); };
    auto coordinate = [&]() {
        if (extreme && pick(4) == 0) return pick(2) ? INT64_MAX - pick(1000) : INT64_MIN + pick(1000);
        return (pick(20001) - 10000) * grid + (pick(3) == 0 ? grid / 2 : pick(grid));
    };
    static constexpr double angles[] = {0.0, 90.0, 180.0, -270.0, 450.0, 1e18, 30.0, -135.5, 1e-17};
    if (pick(5) == 0) {
        Ring ring;
        for (int k = 0; k < 5; ++k) ring.push_back(v(coordinate(), coordinate()));
        return std::make_shared<Polygon>(std::move(ring));
    }
    const int64_t side = pick(4) == 0 ? pick(3 * grid) : pick(3000) * grid + pick(grid);
    const int64_t other = pick(3) == 0 ? side : pick(3000) * grid + pick(grid);
    return std::make_shared<Rectangle>(v(coordinate(), coordinate()), v(side, other), angles[pick(std::size(angles))]);
}

TEST(OasDirectShapes, RandomCellsWriteTheSameBytesAndErrors) {
    int failures = 0;
    for (const int64_t grid : {4, 5, 100, 1000, 999983}) {
        GridGuard guard(grid, global_config.tolerance);
        std::mt19937_64 rng(uint64_t(grid) * 131);
        for (int round = 0; round < 60; ++round) {
            const bool extreme = round % 3 == 0;
            auto c = std::make_shared<Component>("cell", nullptr);
            const Layer layers[] = {Layer{1, 0}, Layer{1, 5}, Layer{7, 5}};
            for (int k = 0; k < 30; ++k) c->structures[layers[rng() % 3]].push_back(random_structure(rng, grid, extreme));
            SCOPED_TRACE(testing::Message() << "grid " << grid << " round " << round);
            const Outcome plain = write_with(c, false);
            const Outcome direct = write_with(c, true);
            failures += plain.ok ? 0 : 1;
            EXPECT_EQ(direct.ok, plain.ok);
            EXPECT_EQ(direct.message, plain.message);
            if (plain.ok) {
                EXPECT_TRUE(direct.bytes == plain.bytes) << "the files differ";
            }
        }
    }
    // Both outcomes are reached and compared.
    EXPECT_GT(failures, 5);
    EXPECT_LT(failures, 250);
}

// A thread's snapping grid may differ from the configured grid that positions are divided by.
TEST(OasDirectShapes, ThreadSnappingGridDiffersFromTheFileGrid) {
    GridGuard guard(100, global_config.tolerance);
    for (const int64_t snap : {4, 30, 250}) {
        ScopedGridSettings scoped(GridSettings{snap, global_config.tolerance});
        std::mt19937_64 rng{uint64_t(snap)};
        auto c = std::make_shared<Component>("cell", nullptr);
        for (int k = 0; k < 60; ++k) c->structures[Layer{1, 0}].push_back(random_structure(rng, 100, false));
        const Outcome plain = write_with(c, false);
        const Outcome direct = write_with(c, true);
        EXPECT_EQ(direct.ok, plain.ok) << snap;
        EXPECT_EQ(direct.message, plain.message) << snap;
        EXPECT_TRUE(direct.bytes == plain.bytes) << "snapping grid " << snap;
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_direct_shapes
