// Terminals: cache-key bytes, text forms, SVG with and without a name label, transformed copies,
// memo copies that keep sharing, and equality.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "../support/config_guards.hpp"
#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_terminal {
namespace {

std::shared_ptr<Rectangle> box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::make_shared<Rectangle>(Box2i{{{x0, y0}}, {{x1, y1}}});
}

// Sets the SVG port-name flags; the whole configuration goes back when it goes.
class SvgNames : public test_support::ConfigGuard {
public:
    // The base class is constructed before this body runs, so the guard exists before either flag
    // is changed.
    SvgNames(bool own, bool reference) {
        global_config.svg_port_names = own;
        global_config.svg_reference_port_names = reference;
    }
};

// The expected key is a leading byte, the two layer numbers as four bytes each with the low byte
// first, a presence byte, and then the structure's own key. Layer (1, 0) thus gives 01 00 00 00 00
// 00 00 00. The strings carry explicit lengths because their zero bytes would otherwise end them
// early.
TEST(Terminal, CacheKeyHoldsLayerPresenceAndStructure) {
    struct Case {
        Layer layer;
        std::string layer_bytes;
    } cases[] = {
        {{1, 0}, std::string("\x01\0\0\0\0\0\0\0", 8)},
        {{0, 1}, std::string("\0\0\0\0\x01\0\0\0", 8)},
        {{0xFFFFFFFFu, 2}, std::string("\xFF\xFF\xFF\xFF\x02\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        auto shape = box(0, 0, 10, 20);
        Terminal terminal(c.layer, shape);
        std::string key;
        CacheKeyOrdinals ordinals;
        EXPECT_TRUE(terminal.append_cache_key(key, ordinals));
        std::string structure_key;
        shape->append_cache_key(structure_key, ordinals);
        EXPECT_EQ(key, std::string(1, '\x17') + c.layer_bytes + '\x01' + structure_key);
    }
    Terminal empty({1, 0});
    std::string key;
    CacheKeyOrdinals ordinals;
    EXPECT_TRUE(empty.append_cache_key(key, ordinals));
    // Without a structure the presence byte is 0 and nothing follows, which makes 1 + 8 + 1 = 10
    // bytes.
    EXPECT_EQ(key, std::string("\x17\x01\0\0\0\0\0\0\0\0", 10));
}

TEST(Terminal, TextForms) {
    auto shape = box(-1, -1, 0, 0);
    Terminal terminal({2, 1}, shape);
    EXPECT_EQ(terminal.to_string(true), "Terminal(routing_layer=(2, 1), structure=" + shape->to_string(true) + ")");
    // The centre (−0.5, −0.5) units truncates toward zero.
    EXPECT_EQ(terminal.to_string(false), "Terminal at (0, 0)");
    // Coordinates are divided by 100000 for display: the centre is (200000, 50000), printed as (2,
    // 0.5).
    EXPECT_EQ(Terminal({0, 0}, box(100000, 0, 300000, 100000)).to_string(false), "Terminal at (2, 0.5)");
    // Bounds that cannot be computed give the structure's error right after the colon.
    auto broken = std::make_shared<Rectangle>(Vector2i{{0, 0}}, Vector2i{{10, 10}},
                                              std::numeric_limits<double>::quiet_NaN());
    // The expected message is taken from the shape itself, so the test does not depend on its
    // wording. The assertion makes sure there is an error to compare, since an empty message would
    // weaken the check.
    ErrorHandler errors;
    broken->bounds(errors);
    ASSERT_TRUE(errors.has_error());
    EXPECT_EQ(Terminal({0, 0}, broken).to_string(false), "Terminal with invalid structure:" + errors.message);
}

TEST(Terminal, SvgNameLabelFollowsTheOptions) {
    Terminal terminal({3, 0}, box(0, 0, 100000, 100000));
    ErrorHandler errors;
    struct Case {
        bool own_names, reference_names, own;
        std::string name;
        bool label;
    } cases[] = {
        {true, true, true, "", false},   // no name, no label whatever the options
        {true, false, true, "a", true},
        {false, true, true, "a", false},  // own terminals follow svg_port_names
        {false, true, false, "a", true},  // others follow svg_reference_port_names
        {true, false, false, "a", false},
    };
    for (const Case& c : cases) {
        // The guard lives for one iteration, so each case starts from the original configuration.
        SvgNames names(c.own_names, c.reference_names);
        const std::string svg = terminal.to_svg(true, c.name, c.own, errors);
        EXPECT_EQ(svg.find("<text") != std::string::npos, c.label) << svg;
        EXPECT_NE(svg.find(c.own ? "class=\"terminal\"" : "class=\"terminal dashed\""), std::string::npos) << svg;
        EXPECT_EQ(svg.find("<svg"), std::string::npos);
    }
    // With false as the first argument the result is a whole document and not a fragment. Calling
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    const std::string document = terminal.to_svg(false, "", true, errors);
    EXPECT_EQ(document.rfind("<?xml", 0), 0u);
    EXPECT_NE(document.find("<svg"), std::string::npos);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(Terminal, TransformedCopiesTheStructure) {
    auto shape = box(0, 0, 200, 100);
    Terminal terminal({5, 6}, shape);
    terminal.properties = std::make_shared<Properties>();
    ErrorHandler errors;
    // The quarter turn about the origin takes the centre (100, 50) to (-50, 100), and the shift by
    // 1000 is added afterwards, giving (950, 100). In the opposite order the result would be (-50,
    // 1100).
    const Terminal moved = terminal.transformed({{1000, 0}}, 90, 1.0, false, errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(moved.routing_layer, (Layer{5, 6}));
    // Properties are not carried over by a transformation, unlike in a memo copy.
    EXPECT_EQ(moved.properties, nullptr);
    ASSERT_NE(moved.structure, shape);
    auto* rectangle = dynamic_cast<const Rectangle*>(moved.structure.get());
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->center(), (Vector2i{{950, 100}}));
    EXPECT_EQ(rectangle->rotation(), 90);
    EXPECT_EQ(shape->center(), (Vector2i{{100, 50}}));
}

// Two terminals on one shape are copied through the same memo, so the shape is copied once and
// both copies point to the new one. Separate memos would break that link.
TEST(Terminal, MemoCopiesKeepSharing) {
    auto shape = box(0, 0, 10, 10);
    auto first = std::make_shared<Terminal>(Layer{1, 0}, shape);
    auto second = std::make_shared<Terminal>(Layer{2, 0}, shape);
    first->properties = std::make_shared<Properties>();
    CopyMemo memo;
    auto a = Terminal::copy(first, memo);
    auto b = Terminal::copy(second, memo);
    EXPECT_EQ(Terminal::copy(first, memo), a);
    EXPECT_NE(a, first);
    EXPECT_NE(a->structure, shape);
    EXPECT_EQ(a->structure, b->structure);
    // Properties are copied as a new object, so editing those of the copy leaves the source alone.
    ASSERT_NE(a->properties, nullptr);
    EXPECT_NE(a->properties, first->properties);
    EXPECT_TRUE(*a == *first);
    // A plain copy shares the structure.
    const Terminal plain(*first);
    EXPECT_EQ(plain.structure, shape);
}

// Structures are compared by content, since every box here is a separate object. A missing
// structure equals another missing one but not a present one.
TEST(Terminal, Equality) {
    Terminal a({1, 0}, box(0, 0, 10, 10));
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == Terminal({1, 0}, box(0, 0, 10, 10)));
    EXPECT_FALSE(a == Terminal({1, 1}, box(0, 0, 10, 10)));
    EXPECT_FALSE(a == Terminal({1, 0}, box(0, 0, 10, 12)));
    EXPECT_FALSE(a == Terminal({1, 0}));
    EXPECT_TRUE(Terminal({1, 0}) == Terminal({1, 0}));
}

}  // namespace
}  // namespace tessel::test_terminal
