// Geometry drawn from a port's path profiles: terminal rectangles across the port and extension
// paths along or against the input direction, with mirrored offsets and start caps; terminals by
// profile name.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/path.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_profile_geometry {
namespace {

using port_fixtures::ConfigGuard;
using port_fixtures::profile;
using port_fixtures::spec_with;

// A profile's offset is measured across the port, so it is turned with the direction: the expected
// centre is (-offset·sin, offset·cos). With offset 100, direction 90 gives (-100, 0), and 30 gives
// (-50, 87) after rounding. An inverted port negates the offset first, which moves the centre at
// direction 0 from y = 100 to y = -100.
TEST(PortProfileGeometry, TerminalRectangles) {
    const PathProfile p = profile(500, 100, 1);
    struct Case { double direction; bool inverted; Vector2i center; };
    // Directions 90 and -270 are the same angle and must give the same centre, but the rotation
    // check below expects the number exactly as it was passed, so -270 must not come back as 90.
    const Case cases[] = {
        {0, false, {{0, 100}}},
        {0, true, {{0, -100}}},
        {90, false, {{-100, 0}}},
        {-270, false, {{-100, 0}}},
        {180, false, {{0, -100}}},
        {30, false, {{std::llround(-100 * std::sin(30 / 180.0 * 3.141592653589793)),
                      std::llround(100 * std::cos(30 / 180.0 * 3.141592653589793))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        Port port({{0, 0}}, c.direction, 0, spec_with(1000, {p}), true, c.inverted);
        ErrorHandler errors;
        auto rectangle = port.terminal_rectangle(p, errors);
        EXPECT_EQ(errors.level, 0) << errors.message;
        EXPECT_EQ(rectangle->center(), c.center);
        // The size is stated before rotation: nothing along the input direction and the full
        // profile width across it. The rotation stored on the rectangle then turns it into place,
        // so the size is the same for all the directions tested.
        EXPECT_EQ(rectangle->size(), (Vector2i{{0, 500}}));
        EXPECT_EQ(rectangle->rotation(), c.direction);
        EXPECT_EQ(rectangle->properties, nullptr);
    }
    // The port's place is added; a negative width gives the same length.
    Port placed({{1000, 2000}}, 0, 0, spec_with(1000, {}), true, false);
    // This port's specification has no profiles at all, so the call below also shows that the
    // rectangle is built from the profile passed in and not looked up in the specification.
    ErrorHandler errors;
    auto rectangle = placed.terminal_rectangle(profile(-300, 0, 2), errors);
    EXPECT_EQ(rectangle->center(), (Vector2i{{1000, 2000}}));
    EXPECT_EQ(rectangle->size(), (Vector2i{{0, 300}}));
}

// Each profile yields one path of a single section, running from the port for the given length
// along the input direction. A negative length runs the other way, so length -1000 at direction 0
// ends where length 1000 at direction 180 does. At 45 degrees each coordinate is 1000 · 0.7071 =
// 707.1, rounded to 707.
TEST(PortProfileGeometry, ExtensionPathEnds) {
    struct Case { double direction; int64_t length; Vector2i end; };
    const Case cases[] = {
        {0, 1000, {{1000, 0}}},
        {180, 1000, {{-1000, 0}}},
        {0, -1000, {{-1000, 0}}},
        {90, 1000, {{0, 1000}}},
        {45, 1000, {{707, 707}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        // The two profiles differ in width and in datatype, so a swapped order or a dropped
        // datatype shows up in the layer checks. Both offsets are zero here, which keeps offset
        // signs out of this test.
        Port port({{0, 0}}, c.direction, 0, spec_with(1000, {profile(500, 0, 1), profile(200, 0, 2, 3)}), true, false);
        ErrorHandler errors;
        const auto paths = port.extension_paths(c.length, errors);
        EXPECT_EQ(errors.level, 0) << errors.message;
        // The size has to be asserted before the elements are indexed, since a shorter vector
        // would make the accesses below undefined.
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0].first, (Layer{1, 0}));
        EXPECT_EQ(paths[1].first, (Layer{2, 3}));
        for (const auto& [layer, path] : paths) {
            EXPECT_EQ(path->end_position, c.end);
            EXPECT_EQ(path->path_sections.size(), 1u);
            EXPECT_FALSE(path->scale_profile);
        }
        // The first path belongs to the profile of width 500, and the path must end at that width.
        EXPECT_EQ(paths[0].second->end_width, 500);
    }
    // No profiles, no paths.
    ErrorHandler errors;
    EXPECT_TRUE(Port({{0, 0}}, 0, 0, spec_with(1000, {}), true, false).extension_paths(1000, errors).empty());
}

// A path that leaves at an oblique angle gets a small extension at its start, while one along an
// axis gets none. The expected 0.2 equals the grid of 100 divided by the profile width of 500. The
// far end stays at exactly zero.
TEST(PortProfileGeometry, ExtensionPathStartCaps) {
    // The grid is global state seen by other tests, so the guard has to be in place before the
    // grid is changed.
    ConfigGuard guard;
    global_config.grid = 100;
    auto spec = spec_with(1000, {profile(500, 0, 1), profile(0, 0, 2)});
    ErrorHandler errors;
    const auto diagonal = Port({{0, 0}}, 45, 0, spec, true, false).extension_paths(1000, errors);
    EXPECT_DOUBLE_EQ(diagonal[0].second->cap_extensions[0], 0.2);
    EXPECT_EQ(diagonal[0].second->cap_extensions[1], 0.0);
    EXPECT_EQ(diagonal[1].second->cap_extensions[0], 0.0);  // no width, no cap
    const auto straight = Port({{0, 0}}, 90, 0, spec, true, false).extension_paths(1000, errors);
    EXPECT_EQ(straight[0].second->cap_extensions[0], 0.0);
}

// Two things flip the sign of an asymmetric profile's offset: an inverted port and a negative
// length. Together they cancel, so inverted with length -1000 gives +100 again, while either one
// alone gives -100.
TEST(PortProfileGeometry, ExtensionPathOffsets) {
    auto asymmetric = spec_with(1000, {profile(500, 100, 1)});
    // These two profiles mirror each other, so flipping both signs would only swap them. The
    // expectations below therefore fix not just the set of offsets but also their order, 100 then
    // -100, in all four cases.
    auto symmetric = spec_with(1000, {profile(500, 100, 1), profile(500, -100, 1)});
    struct Case { bool inverted; int64_t length; int64_t offset; };
    const Case cases[] = {
        {false, 1000, 100},
        {false, -1000, -100},
        {true, 1000, -100},
        {true, -1000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inverted << " " << c.length);
        ErrorHandler errors;
        const auto paths = Port({{0, 0}}, 0, 0, asymmetric, true, c.inverted).extension_paths(c.length, errors);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].second->end_offset, c.offset);
        // A symmetric specification always keeps the stored offsets.
        const auto kept = Port({{0, 0}}, 0, 0, symmetric, true, c.inverted).extension_paths(c.length, errors);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].second->end_offset, 100);
        EXPECT_EQ(kept[1].second->end_offset, -100);
    }
}

}  // namespace
}  // namespace tessel::test_port_profile_geometry

namespace tessel::test_port_profile_geometry {
namespace {

// Builds a specification whose profiles carry the names given by the caller, which the tests of
// lookup by name need. The map is taken by value and moved on, so a caller can pass a braced list
// directly.
std::shared_ptr<PortSpec> named_spec(ProfileMap profiles) {
    return std::make_shared<PortSpec>("Metal", 1000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                      Polarization::none, 1.0, std::move(profiles));
}

// The terminal map is keyed by profile name. Instead of repeating coordinates for each entry, the
// loop compares each terminal with what terminal_rectangle gives for the same profile, and one
// terminal is then checked against fixed numbers so that a shared error in both paths would still
// be noticed.
TEST(PortProfileGeometry, TerminalsFollowTheNamedProfiles) {
    const Port port({{1000, 0}}, 90, 0, named_spec({{"gnd", profile(500, 100, 3, 1)}, {"sig", profile(200, -400, 4)}}),
                    true, false);
    ErrorHandler errors;
    const auto terminals = port.terminals(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    ASSERT_EQ(terminals.size(), 2u);
    // Each terminal is the profile's rectangle on the profile's layer.
    for (const auto& [name, terminal] : terminals) {
        SCOPED_TRACE(name);
        // The lookup uses at(), so a terminal under a name that the specification lacks throws
        // here instead of going unnoticed.
        const PathProfile& p = port.spec->path_profiles.at(name);
        EXPECT_EQ(terminal->routing_layer, p.layer);
        auto expected = port.terminal_rectangle(p, errors);
        // The structure is held through a base type, so the cast is needed to reach centre and
        // size. The pointer does not own anything and is valid only while the terminal map lives.
        auto* rectangle = dynamic_cast<const Rectangle*>(terminal->structure.get());
        ASSERT_NE(rectangle, nullptr);
        EXPECT_EQ(rectangle->center(), expected->center());
        EXPECT_EQ(rectangle->size(), expected->size());
        EXPECT_EQ(terminal->properties, nullptr);
    }
    // Direction 90 turns the offset of "gnd" (100 across the port) to −100 along x.
    auto* gnd = dynamic_cast<const Rectangle*>(terminals.at("gnd")->structure.get());
    // The port sits at x = 1000, so the turned offset gives 1000 - 100 = 900.
    EXPECT_EQ(gnd->center(), (Vector2i{{900, 0}}));
    // Every call makes new objects.
    EXPECT_NE(port.terminal("gnd", errors), terminals.at("gnd"));
    // An unknown name is reported by a null result alone. The error level stays at 0, so a caller
    // has to test the pointer and cannot rely on the error handler.
    EXPECT_EQ(port.terminal("missing", errors), nullptr);
    EXPECT_EQ(errors.level, 0);
}

// An empty terminal map has two causes here, profiles without names and no profiles at all, and
// neither counts as an error that needs a non-empty result.
TEST(PortProfileGeometry, UnnamedProfilesGiveNoTerminalMap) {
    const Port unnamed({{0, 0}}, 0, 0, spec_with(1000, {profile(500, 100, 1), profile(300, 0, 2)}), true, false);
    const Port bare({{0, 0}}, 0, 0, spec_with(1000, {}), true, false);
    ErrorHandler errors;
    EXPECT_TRUE(unnamed.terminals(errors).empty());
    EXPECT_TRUE(bare.terminals(errors).empty());
    // A terminal can still be asked for under an unnamed key.
    auto terminal = unnamed.terminal(unnamed_profile_key(1), errors);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->routing_layer, (Layer{2, 0}));
}

}  // namespace
}  // namespace tessel::test_port_profile_geometry
