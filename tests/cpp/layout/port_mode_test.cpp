// Port modes: copies and reversal (mirrored cross-sections, shared structures copied once), mode
// counts, text forms, validity, and full equality against the looser compatibility.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/polygon.hpp"
#include "layout/port_mode.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_mode {
namespace {

using port_fixtures::NamedMedium;
using port_fixtures::square;

// Size, limits, target index and mode counts are the same for every fiber built here: 2 by 1 and
// -3 to 3 in user units, 1.45, two modes and one added solver mode.
std::shared_ptr<FiberMode> fiber(std::vector<FiberMode::Entry> entries, Polarization polarization = Polarization::none) {
    return std::make_shared<FiberMode>(std::move(entries), Vector2i{{200000, 100000}}, Vector2i{{-300000, 300000}},
                                       1.45, 2, 1, polarization);
}

TEST(PortMode, GaussianBasics) {
    GaussianMode mode(520000, 0, 0, 0.001);
    EXPECT_EQ(mode.kind(), PortModeKind::Gaussian);
    EXPECT_EQ(mode.num_modes(), 1u);
    EXPECT_EQ(mode.added_solver_modes(), 0u);
    // Lengths are printed in user units, 520000 as 5.2, while angle and tolerance appear as
    // stored.
    EXPECT_EQ(mode.to_string(), "waist_radius=5.2, waist_position=0, polarization_angle=0, field_tolerance=0.001");

    // Position and angle are non-zero because a change of sign would not show on 0. Reversal
    // negates both and keeps radius and tolerance; the angle stays -30 and is not moved up to 330.
    GaussianMode shifted(100000, 500000, 30, 0.01);
    ErrorHandler errors;
    auto reversed = std::static_pointer_cast<GaussianMode>(shifted.reversed(errors));
    EXPECT_EQ(reversed->waist_position, -500000);
    EXPECT_EQ(reversed->polarization_angle, -30);
    EXPECT_EQ(reversed->waist_radius, 100000);
    EXPECT_EQ(reversed->field_tolerance, 0.01);
    auto back = std::static_pointer_cast<GaussianMode>(reversed->reversed(errors));
    EXPECT_EQ(back->waist_position, 500000);
    EXPECT_EQ(back->polarization_angle, 30);
    EXPECT_EQ(errors.level, 0);

    CopyMemo memo;
    auto copied = shifted.copy(memo);
    EXPECT_NE(copied.get(), &shifted);
    EXPECT_TRUE(port_modes_equal(*copied, shifted));
}

TEST(PortMode, GaussianValidity) {
    // A null message marks a valid row.
    struct Case { double radius, position, tolerance; const char* message; };
    // Both tolerance bounds are excluded, so 0 and 1 fail. Ordered comparisons with NaN are false,
    // so a check for radius <= 0 alone would let NaN through, and infinity too.
    const Case cases[] = {
        {1, 0, 0.5, nullptr},
        {0, 0, 0.5, "Gaussian mode waist radius must be a positive number."},
        {-1, 0, 0.5, "Gaussian mode waist radius must be a positive number."},
        {std::nan(""), 0, 0.5, "Gaussian mode waist radius must be a positive number."},
        {INFINITY, 0, 0.5, "Gaussian mode waist radius must be a positive number."},
        {1, INFINITY, 0.5, "Gaussian mode waist position must be a finite number."},
        {1, 0, 0, "Gaussian mode field tolerance must lie between 0 and 1."},
        {1, 0, 1, "Gaussian mode field tolerance must lie between 0 and 1."},
        {1, 0, -0.1, "Gaussian mode field tolerance must lie between 0 and 1."},
        {1, 0, std::nan(""), "Gaussian mode field tolerance must lie between 0 and 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.position << " " << c.tolerance);
        GaussianMode mode(c.radius, c.position, 0, c.tolerance);
        // A new handler for every row keeps an earlier message from satisfying the comparison.
        // valid() needs no handler and must agree with validate(), which also gives the reason.
        ErrorHandler errors;
        EXPECT_EQ(mode.valid(), c.message == nullptr);
        EXPECT_EQ(mode.validate(errors), c.message == nullptr);
        // The null pointer is replaced by an empty text, because a string must not be compared
        // with a null char pointer.
        EXPECT_EQ(errors.message, c.message ? c.message : "");
    }
}

TEST(PortMode, GaussianEqualityAndCompatibility) {
    const GaussianMode base(100000, 2000, 10, 0.001);
    struct Case { const char* label; GaussianMode other; bool equal; bool compatible; };
    // Angles are compared modulo 360: 370 and -350 are whole turns from 10, while 190 is half a
    // turn away and differs. Field tolerance counts for equality but not for compatibility. One
    // unit of radius or position is enough to break both.
    const Case cases[] = {
        {"same", GaussianMode(100000, 2000, 10, 0.001), true, true},
        {"angle + 360", GaussianMode(100000, 2000, 370, 0.001), true, true},
        {"angle - 360", GaussianMode(100000, 2000, -350, 0.001), true, true},
        {"angle + 180", GaussianMode(100000, 2000, 190, 0.001), false, false},
        {"field tolerance", GaussianMode(100000, 2000, 10, 0.01), false, true},
        {"waist radius", GaussianMode(100001, 2000, 10, 0.001), false, false},
        {"waist position", GaussianMode(100000, 2001, 10, 0.001), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(port_modes_equal(base, c.other), c.equal);
        EXPECT_EQ(port_modes_compatible(base, c.other), c.compatible);
    }
    // Modes of different kinds are neither equal nor compatible; the second check also puts the
    // fiber first.
    auto f = fiber({});
    EXPECT_FALSE(port_modes_equal(base, *f));
    EXPECT_FALSE(port_modes_compatible(*f, base));
}

TEST(PortMode, FiberEqualityAndCompatibility) {
    auto medium = std::make_shared<NamedMedium>("Si");
    auto structure = square(0, 0, 100);
    auto base = fiber({{structure, medium}});
    // change edits a copy of base in one respect; the flags say which of the two relations
    // survives it.
    struct Case { const char* label; std::function<void(FiberMode&)> change; bool equal; bool compatible; };
    const Case cases[] = {
        {"equal copies of structure and medium", [](FiberMode& f) {
             // New objects with the same content still match, so structures and media are compared
             // by value and not by pointer.
             f.cross_section = {{square(0, 0, 100), std::make_shared<NamedMedium>("Si")}};
         }, true, true},
        {"extrusion limits", [](FiberMode& f) { f.extrusion_limits = {{-1, 1}}; }, false, true},
        {"size", [](FiberMode& f) { f.size[1] += 1; }, false, false},
        {"num_modes", [](FiberMode& f) { f.mode_count = 3; }, false, false},
        {"added modes", [](FiberMode& f) { f.added_mode_count = 0; }, false, false},
        {"polarization", [](FiberMode& f) { f.polarization = Polarization::te; }, false, false},
        {"target index", [](FiberMode& f) { f.target_neff = 1.5; }, false, false},
        {"structure", [medium](FiberMode& f) { f.cross_section = {{square(100, 0, 100), medium}}; }, false, false},
        {"medium", [structure](FiberMode& f) {
             f.cross_section = {{structure, std::make_shared<NamedMedium>("SiO2")}};
         }, false, false},
        {"entry count", [](FiberMode& f) { f.cross_section.clear(); }, false, false},
    };
    // Only the extrusion limits separate the two relations in this table: changing them breaks
    // equality and keeps compatibility.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Copies the list of entries but shares the structures behind them. A change must
        // therefore replace entries and not edit a polygon in place, or base would change for the
        // later rows too.
        FiberMode other = *base;
        c.change(other);
        EXPECT_EQ(port_modes_equal(*base, other), c.equal);
        EXPECT_EQ(port_modes_compatible(*base, other), c.compatible);
    }
}

TEST(PortMode, FiberCopiesShareWhatTheyShould) {
    auto medium = std::make_shared<NamedMedium>("Si");
    auto shared = square(100000, -100, 200000);
    // Two entries point to one structure and the third has its own, so the checks can tell sharing
    // from mere equality.
    auto mode = fiber({{shared, medium}, {shared, medium}, {square(0, 0, 100), medium}});
    EXPECT_EQ(mode->num_modes(), 2u);
    EXPECT_EQ(mode->added_solver_modes(), 1u);

    // The value copy shares structures; a memo copy copies each structure once.
    auto value = std::static_pointer_cast<FiberMode>(mode->clone());
    EXPECT_EQ(value->cross_section[0].structure, shared);
    CopyMemo memo;
    auto deep = std::static_pointer_cast<FiberMode>(mode->copy(memo));
    EXPECT_NE(deep->cross_section[0].structure, shared);
    // The memo links a source structure to its copy, so a structure used twice remains one object.
    // The medium is not copied; its pointer stays the same.
    EXPECT_EQ(deep->cross_section[0].structure, deep->cross_section[1].structure);
    EXPECT_EQ(deep->cross_section[0].medium, medium);
    EXPECT_TRUE(port_modes_equal(*deep, *mode));
    // Another mode copied with the same memo gets the same copied structure.
    auto other = fiber({{shared, medium}});
    auto other_copy = std::static_pointer_cast<FiberMode>(other->copy(memo));
    EXPECT_EQ(other_copy->cross_section[0].structure, deep->cross_section[0].structure);
}

TEST(PortMode, FiberReversalMirrorsOnce) {
    auto medium = std::make_shared<NamedMedium>("Si");
    // A rectangle spanning x from 1 to 3 (user units).
    auto rect = std::make_shared<Polygon>(Ring{{{100000, 0}}, {{300000, 0}}, {{300000, 100000}}, {{100000, 100000}}});
    auto mode = fiber({{rect, medium}, {rect, medium}});
    ErrorHandler errors;
    auto reversed = std::static_pointer_cast<FiberMode>(mode->reversed(errors));
    EXPECT_EQ(errors.level, 0) << errors.message;
    // Fatal, because the next checks index the entries.
    ASSERT_EQ(reversed->cross_section.size(), 2u);
    EXPECT_EQ(reversed->cross_section[0].structure, reversed->cross_section[1].structure);
    EXPECT_NE(reversed->cross_section[0].structure, rect);
    EXPECT_EQ(reversed->cross_section[0].medium, medium);
    // Mirroring negates x and keeps y, so [100000, 300000] becomes [-300000, -100000]: the old
    // right edge supplies the new minimum.
    const Box2i box = reversed->cross_section[0].structure->bounds(errors);
    EXPECT_EQ(box, (Box2i{{{-300000, 0}}, {{-100000, 100000}}}));
    // The source is untouched, and reversing twice gives an equal mode back.
    EXPECT_EQ(rect->bounds(errors), (Box2i{{{100000, 0}}, {{300000, 100000}}}));
    EXPECT_TRUE(port_modes_equal(*reversed->reversed(errors), *mode));
}

TEST(PortMode, FiberText) {
    auto medium = std::make_shared<NamedMedium>("Si");
    auto structure = square(0, 0, 100);
    auto mode = fiber({{structure, medium}}, Polarization::tm);
    // The polygon supplies its own text, so this check does not depend on that format.
    EXPECT_EQ(mode->to_string(), "size=(2, 1), extrusion_limits=(-3, 3), cross_section=[(" +
                                     structure->to_string(true) +
                                     ", NamedMedium('Si'))], num_modes=2, added_solver_modes=1, target_neff=1.45, "
                                     "polarization=\"TM\"");
    // An empty cross-section prints as bare brackets and Polarization::none as empty quotes, so
    // neither field disappears from the text.
    auto empty = fiber({});
    EXPECT_EQ(empty->to_string(), "size=(2, 1), extrusion_limits=(-3, 3), cross_section=[], num_modes=2, "
                                  "added_solver_modes=1, target_neff=1.45, polarization=\"\"");
}

}  // namespace
}  // namespace tessel::test_port_mode
