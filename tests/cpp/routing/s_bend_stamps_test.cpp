// S-bend stamps made on demand: the provider's checks, the cache and failure set per offset, the
// cost from the path length or the span, and the placed S-bend references.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/component.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "routing/component_stamp.hpp"
#include "routing/optical_router.hpp"
#include "routing_fixtures.hpp"

namespace tessel::test_s_bend_stamps {
namespace {

using test_support::PortPlan;
using test_support::section;

// A two-port S bend (or whatever the plan says) with a band polygon on layer (1, 0) from x = 0 to
// x = span, and, when `path_length` is set, a straight path of that length in front of it.
std::shared_ptr<Component> s_bend(const std::vector<PortPlan>& ports, int64_t span, int64_t path_length = 0) {
    // The band stays level at y = 0 whatever the ports do, so a rise that shows up in a stamp's
    // cost does not come from this polygon.
    auto component = section(ports, {Ring{{{0, -50}}, {{span, -50}}, {{span, 50}}, {{0, 50}}}});
    if (path_length > 0) {
        auto path = std::make_shared<Path>(Vector2i{{0, 0}}, 100, 0);
        ErrorHandler errors;
        path->segment_to(Vector2i{{path_length, 0}}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
        // A failed expectation does not stop the helper; the path is added all the same, and the
        // message tells why a later cost is off.
        EXPECT_FALSE(errors.has_error()) << errors.message;
        component->structures[Layer{0, 0}].push_back(path);
    }
    return component;
}

// Counts the provider's calls and answers with `make` for the offset it is asked for.
struct Provider {
    explicit Provider(std::function<std::shared_ptr<Component>(int64_t)> answer) : make(std::move(answer)) {}

    std::function<std::shared_ptr<Component>(int64_t)> make;
    std::vector<int64_t> asked;

    // The returned callable holds a pointer to this object, so the Provider must outlive the
    // router and must not be moved or copied away in between. The tests declare it before the
    // router for that reason.
    SBendProvider callable() {
        return [this](int64_t offset) {
            // The offset is logged before the answer is made, so requests answered with null count
            // as well.
            asked.push_back(offset);
            return make(offset);
        };
    }
};

// The well-formed answer: entry at the origin facing +x, exit 1000 to the right and exactly the
// offset higher, facing back. Both ports point into the component.
std::shared_ptr<Component> proper(int64_t offset) {
    return s_bend(std::vector<PortPlan>{{"in", {{0, 0}}, 0}, {"out", {{1000, offset}}, 180}}, 1000);
}

// Takes the provider by reference because the router keeps a callable that refers back to it. The
// router is filled in field by field, with only what S-bend stamps are given here.
OpticalRouter router(Provider& provider, double step_cost = 1.0) {
    OpticalRouter r;
    r.grid_size = 100;
    r.geometry_settings = grid_settings();
    r.step_cost = step_cost;
    r.s_bend_provider = provider.callable();
    return r;
}

TEST(SBendStamps, BothSignsShareOneEntryMadeOnce) {
    Provider provider{proper};
    OpticalRouter r = router(provider);
    const ComponentStamp<2>* up = r.s_bend_stamp(300);
    ASSERT_NE(up, nullptr);
    // The cache is keyed by the offset's magnitude, so -300 returns the very same stamp, and the
    // provider is asked once, with the positive value.
    EXPECT_EQ(r.s_bend_stamp(-300), up);
    EXPECT_EQ(provider.asked, (std::vector<int64_t>{300}));
    EXPECT_EQ(r.s_bend_stamps.size(), 1u);
    EXPECT_TRUE(r.s_bend_stamps.contains(300));
    // Slots 4 and 5 of the port names belong to the S bend, entry first and exit second.
    EXPECT_EQ(r.port_names[4], "in");
    EXPECT_EQ(r.port_names[5], "out");
    // The entry port sits at the origin, its cell is the stamp's first port cell.
    EXPECT_EQ(up->reference.origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(up->port_cells[0], (Cell{{0, 0}}));
    // The exit at (1000, 300) on a grid of 100 is cell (10, 3).
    EXPECT_EQ(up->port_cells[1], (Cell{{10, 3}}));
    // Polygons only: the span plus the offset, in steps.
    EXPECT_DOUBLE_EQ(up->cost, (1000.0 + 300.0) / 100.0);

    // Handed-out stamps stay put while the cache grows.
    for (int64_t d = 100; d <= 3000; d += 100) ASSERT_NE(r.s_bend_stamp(d), nullptr) << d;
    // Search moves keep pointers to patterns inside a stamp, so the entries need stable addresses;
    // storage that relocates them on growth would leave those pointers dangling.
    EXPECT_EQ(r.s_bend_stamp(300), up);
    EXPECT_EQ(&r.s_bend_stamps.at(300), up);
}

TEST(SBendStamps, StampThatCannotBeBuiltIsRemembered) {
    // The exit lies beyond the cells a routing state can hold.
    const int64_t offset = int64_t(1) << 40;
    Provider provider{proper};
    OpticalRouter r = router(provider);
    // On a grid of 100 the exit would be at row 2^40 / 100, about 1.1e10, which does not even fit
    // int32.
    EXPECT_EQ(r.s_bend_stamp(offset), nullptr);
    EXPECT_EQ(r.s_bend_stamp(-offset), nullptr);
    EXPECT_EQ(provider.asked, (std::vector<int64_t>{offset}));
    // The failure is stored under the magnitude as well, which is why the request for the negative
    // offset did not ask the provider again.
    EXPECT_TRUE(r.failed_s_bend_offsets.contains(uint64_t(offset)));
    // The component passed the port checks and only the stamp failed, so the names are already
    // recorded.
    EXPECT_EQ(r.port_names[4], "in");
}

TEST(SBendStamps, EntryPortMovedToTheOriginAndNamesByPosition) {
    // Names out of x order: the left port is the entry whatever its name.
    Provider provider{[](int64_t offset) {
        // The exit is listed first and also sorts first by name, so only its x position can mark
        // it as the exit.
        return s_bend({{"a_out", {{1700, 400 + offset}}, 180}, {"b_in", {{700, 400}}, 0}}, 1700);
    }};
    OpticalRouter r = router(provider);
    const ComponentStamp<2>* stamp = r.s_bend_stamp(-200);
    ASSERT_NE(stamp, nullptr);
    // The reference is shifted by minus the entry's position, (700, 400), which brings the entry
    // port to (0, 0).
    EXPECT_EQ(stamp->reference.origin, (Vector2i{{-700, -400}}));
    EXPECT_EQ(r.port_names[4], "b_in");
    EXPECT_EQ(r.port_names[5], "a_out");
    // The provider is asked for the magnitude 200, so the exit is made at (1700, 600) and lands at
    // (1000, 200) after the shift, which is cell (10, 2).
    EXPECT_EQ(stamp->port_cells[1], (Cell{{10, 2}}));
}

TEST(SBendStamps, CostFromThePathLength) {
    for (double step_cost : {1.0, 2.5}) {
        Provider with_path{[](int64_t offset) {
            return s_bend({{"in", {{0, 0}}, 0}, {"out", {{1000, offset}}, 180}}, 1000, 1500);
        }};
        OpticalRouter r = router(with_path, step_cost);
        const ComponentStamp<2>* stamp = r.s_bend_stamp(200);
        ASSERT_NE(stamp, nullptr);
        // The path length replaces the estimate from span and offset: 1500 units are 15 steps,
        // giving 15 or 37.5, where the estimate would give 12 or 30.
        EXPECT_DOUBLE_EQ(stamp->cost, 1500.0 * step_cost / 100.0);

        Provider polygons{proper};
        OpticalRouter q = router(polygons, step_cost);
        ASSERT_NE(q.s_bend_stamp(200), nullptr);
        // This second request is served from the cache, so it reads the cost stored by the first
        // one.
        EXPECT_DOUBLE_EQ(q.s_bend_stamp(200)->cost, (1000.0 + 200.0) * step_cost / 100.0);
    }
}

TEST(SBendStamps, UnusableComponentsAreRememberedAndNeverRetried) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Component>(int64_t)> make;
        // Tells how far the checks got: names are recorded once the component is known to have
        // exactly two ports, before positions and directions are judged.
        bool names_written;
    };
    // Each entry spoils a proper S bend in its own way. The match is exact: a rise one unit too
    // high is refused, and so is a direction off by 1e-9 degrees, which is not snapped to the
    // axis.
    const Case cases[] = {
        {"null", [](int64_t) { return std::shared_ptr<Component>(); }, false},
        {"three ports",
         [](int64_t d) {
             // The first two ports alone would make a proper S bend, so the extra one is the sole
             // reason for the refusal.
             return s_bend({{"in", {{0, 0}}, 0}, {"out", {{1000, d}}, 180}, {"x", {{500, 0}}, 90}}, 1000);
         },
         false},
        {"rise d + 1", [](int64_t d) { return s_bend({{"in", {{0, 0}}, 0}, {"out", {{1000, d + 1}}, 180}}, 1000); },
         true},
        {"output on the left",
         [](int64_t d) { return s_bend({{"in", {{1000, d}}, 0}, {"out", {{0, 0}}, 180}}, 1000); }, true},
        {"entry not along +x",
         [](int64_t d) { return s_bend({{"in", {{0, 0}}, 90}, {"out", {{1000, d}}, 180}}, 1000); }, true},
        {"directions off the grid",
         [](int64_t d) { return s_bend({{"in", {{0, 0}}, 1e-9}, {"out", {{1000, d}}, 180}}, 1000); }, true},
        {"ports one above the other",
         [](int64_t d) { return s_bend({{"in", {{0, 0}}, 0}, {"out", {{0, d}}, 180}}, 1000); }, true},
        {"entry at the lowest coordinate",
         [](int64_t d) {
             // Bringing this entry to the origin would need minus INT64_MIN, which int64 cannot
             // hold. The rise is still d, so the component has to be refused before the shift is
             // computed.
             const int64_t lowest = std::numeric_limits<int64_t>::min();
             return s_bend({{"in", {{lowest, lowest}}, 0}, {"out", {{1000, lowest + d}}, 180}}, 1000);
         },
         true},
    };
    for (const Case& k : cases) {
        Provider provider{k.make};
        OpticalRouter r = router(provider);
        EXPECT_EQ(r.s_bend_stamp(300), nullptr) << k.what;
        EXPECT_EQ(r.s_bend_stamp(-300), nullptr) << k.what;
        EXPECT_EQ(provider.asked, (std::vector<int64_t>{300})) << k.what;
        EXPECT_TRUE(r.failed_s_bend_offsets.contains(300)) << k.what;
        EXPECT_TRUE(r.s_bend_stamps.empty()) << k.what;
        EXPECT_EQ(!r.port_names[4].empty(), k.names_written) << k.what;
        // The cost 7 is a marker: a failed copy returns no value and must leave the caller's stamp
        // untouched.
        ComponentStamp<2> out;
        out.cost = 7;
        EXPECT_FALSE(r.copy_s_bend_stamp(300, out)) << k.what;
        EXPECT_EQ(out.cost, 7) << k.what;
    }
}

TEST(SBendStamps, ZeroOffsetAndNoProvider) {
    Provider provider{proper};
    OpticalRouter r = router(provider);
    // Zero needs no S bend, and INT64_MIN has no positive counterpart in int64. Both are turned
    // away before the provider is asked and are not entered as failures.
    EXPECT_EQ(r.s_bend_stamp(0), nullptr);
    EXPECT_EQ(r.s_bend_stamp(std::numeric_limits<int64_t>::min()), nullptr);
    EXPECT_EQ(r.s_bend_component(std::numeric_limits<int64_t>::min()), nullptr);
    EXPECT_TRUE(provider.asked.empty());
    EXPECT_TRUE(r.failed_s_bend_offsets.empty());

    // A missing provider says nothing about the offset, so no failure is recorded; otherwise the
    // offset would stay refused once a provider is set.
    r.s_bend_provider = nullptr;
    EXPECT_EQ(r.s_bend_stamp(300), nullptr);
    EXPECT_EQ(r.s_bend_component(300), nullptr);
    EXPECT_EQ(r.make_s_bend_reference(0, 300, Vector2i{{0, 0}}, Vector2i{{1000, 300}}), nullptr);
    EXPECT_TRUE(r.failed_s_bend_offsets.empty());
}

TEST(SBendStamps, ComponentBypassesTheCache) {
    Provider provider{proper};
    OpticalRouter r = router(provider);
    auto component = r.s_bend_component(-400);
    ASSERT_NE(component, nullptr);
    // The component always rises: a request for -400 is turned into 400, and mirroring is left to
    // whoever places it.
    EXPECT_EQ(component->ports.at("out")->center, (Vector2i{{1000, 400}}));
    // The repeated request reaches the provider again, since this call neither reads nor fills the
    // cache or the failure set.
    r.s_bend_component(400);
    EXPECT_EQ(provider.asked, (std::vector<int64_t>{400, 400}));
    EXPECT_TRUE(r.s_bend_stamps.empty());
    EXPECT_TRUE(r.failed_s_bend_offsets.empty());
}

TEST(SBendStamps, CopyAndPlacedReferences) {
    Provider provider{proper};
    OpticalRouter r = router(provider);
    ComponentStamp<2> copy;
    const std::optional<double> cost = r.copy_s_bend_stamp(-500, copy);
    ASSERT_TRUE(cost.has_value());
    // The stamp comes from the entry for 500: (1000 + 500) / 100 = 15.
    EXPECT_DOUBLE_EQ(*cost, 15.0);
    EXPECT_EQ(copy.reference.component, r.s_bend_stamps.at(500).reference.component);
    EXPECT_EQ(copy.cells, r.s_bend_stamps.at(500).cells);

    // Travelling up from (2000, 0), shifted 500 to the right (towards +x): mirrored.
    auto placed = r.make_s_bend_reference(90, -500, Vector2i{{2000, 0}}, Vector2i{{2500, 1000}});
    ASSERT_NE(placed, nullptr);
    // Unmirrored, the exit would land to the left of travel. Reflection turns (1000, 500) into
    // (1000, -500), rotation by 90 into (500, 1000), and the start at (2000, 0) moves it to (2500,
    // 1000).
    EXPECT_TRUE(placed->x_reflection);
    EXPECT_EQ(placed->component, copy.reference.component);
    const auto ports = placed->get_ports();
    EXPECT_EQ(ports.at("in").front().center, (Vector2i{{2000, 0}}));
    EXPECT_EQ(ports.at("out").front().center, (Vector2i{{2500, 1000}}));
    // The placed reference reuses the cached component, so copying and placing together cost one
    // provider call.
    EXPECT_EQ(provider.asked.size(), 1u);
}

}  // namespace
}  // namespace tessel::test_s_bend_stamps
