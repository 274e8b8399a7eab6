// Labels: exact and trigonometric placement, reflections and mirroring, refusals that leave the
// label as it was, equality, copies through a copy memo, text forms and the SVG element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "../support/points.hpp"
#include "core/copy_memo.hpp"
#include "core/global_config.hpp"
#include "layout/label.hpp"
#include "core/properties.hpp"
#include "layout/svg_document.hpp"

namespace tessel::test_label {
namespace {

// Inside this namespace the name hides the C library function nan. A NaN compares unequal even to
// itself, which the refusal and equality cases below rely on.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// global_config is shared by the whole test process, so a changed label scaling would leak into
// whichever test runs next. The destructor writes the saved value back on every way out of the
// scope, including the early return of a failed ASSERT. Copying is deleted so that one saved value
// is restored by one guard only.
class LabelScalingGuard {
public:
    LabelScalingGuard() : saved_(global_config.svg_label_scaling) {}
    ~LabelScalingGuard() { global_config.svg_label_scaling = saved_; }
    LabelScalingGuard(const LabelScalingGuard&) = delete;
    LabelScalingGuard& operator=(const LabelScalingGuard&) = delete;

private:
    double saved_;
};

// The array index is the anchor code: the low two bits choose the column and the next two the row.
// Code 9 = 2 * 4 + 1 is the third row, second column, "S". Column 3 does not exist, so codes 3, 7
// and 11 have an empty name, and looking up an empty name fails.
TEST(Label, AnchorNames) {
    const char* names[] = {"NW", "N", "NE", "", "W", "O", "E", "", "SW", "S", "SE", ""};
    for (int32_t code = 0; code < 12; ++code) {
        EXPECT_EQ(label_anchor_name(LabelAnchor(code)), names[code]) << code;
        LabelAnchor anchor = LabelAnchor::S;
        EXPECT_EQ(label_anchor_from_name(names[code], anchor), names[code][0] != '\0') << code;
        if (names[code][0] != '\0') {
            EXPECT_EQ(anchor, LabelAnchor(code));
        }
    }
    EXPECT_EQ(label_anchor_name(LabelAnchor(-1)), "");
    // A failed lookup must leave the output argument alone, so it starts as S and is checked
    // afterwards. Names are case sensitive: "nw" is refused although "NW" exists.
    LabelAnchor anchor = LabelAnchor::S;
    EXPECT_FALSE(label_anchor_from_name("XX", anchor));
    EXPECT_FALSE(label_anchor_from_name("nw", anchor));
    EXPECT_EQ(anchor, LabelAnchor::S);
}

// The point is reflected across the x axis, scaled, turned, then translated, and only then
// compared as integers. For "magnified turn", (100, 0) doubles to (200, 0), turns by 30 degrees to
// about (173.2, 100) and moves by (1, 1) to (174, 101). For "reflection", (100, 50) becomes (100,
// -50) and turns by 20 degrees to about (111.07, -12.78), rounded to (111, -13). Rotations are not
// reduced to one turn: -270 stays -270.
TEST(Label, Transform) {
    struct Case {
        const char* name;
        Vector2i origin;
        double label_rotation;
        Vector2i translation;
        double rotation, scaling;
        bool reflection;
        Vector2i result;
        double result_rotation, result_scaling;
        bool result_reflection;
    } cases[] = {
        {"quarter turn", v(100, 0), 0, v(0, 0), 90, 1, false, v(0, 100), 90, 1, false},
        {"-3 quarter turns", v(100, 7), 0, v(5, 5), -270, 1, false, v(-2, 105), -270, 1, false},
        {"exact path below 1e-16", v(100, 0), 0, v(0, 0), 5e-17, 1, false, v(100, 0), 5e-17, 1, false},
        {"trigonometric path", v(100, 0), 0, v(0, 0), 90.00000000000001, 1, false, v(0, 100), 90.00000000000001, 1,
         false},
        {"scaling", v(100, 0), 0, v(0, 0), 0, 1.0000001, false, v(100, 0), 0, 1.0000001, false},
        {"magnified turn", v(100, 0), 10, v(1, 1), 30, 2, false, v(174, 101), 40, 2, false},
        // A reflection negates the label's rotation before the turn is added and toggles the flag.
        {"reflection", v(100, 50), 30, v(0, 0), 20, 1, true, v(111, -13), -10, 1, true},
        {"reflection and quarter turn", v(100, 50), 30, v(0, 0), 90, 1, true, v(50, 100), 60, 1, true},
    };
    for (const Case& c : cases) {
        Label label("A", c.origin, c.label_rotation);
        ErrorHandler errors;
        label.transform(c.translation, c.rotation, c.scaling, c.reflection, errors);
        EXPECT_EQ(errors.level, 0) << c.name;
        EXPECT_EQ(label.origin, c.result) << c.name;
        EXPECT_DOUBLE_EQ(label.rotation, c.result_rotation) << c.name;
        EXPECT_DOUBLE_EQ(label.scaling, c.result_scaling) << c.name;
        EXPECT_EQ(label.x_reflection, c.result_reflection) << c.name;
    }
    // Two reflections restore the flag.
    Label twice("A", v(3, 4), 30);
    ErrorHandler errors;
    // The rotation goes 30, -30, 30 and y goes 4, -4, 4, so the second call undoes the first
    // exactly.
    twice.transform(v(0, 0), 0, 1, true, errors);
    twice.transform(v(0, 0), 0, 1, true, errors);
    EXPECT_FALSE(twice.x_reflection);
    EXPECT_EQ(twice.origin, v(3, 4));
    EXPECT_EQ(twice.rotation, 30);
}

TEST(Label, TransformsAreExactFarFromTheOrigin) {
    ErrorHandler errors;
    // Quarter turns swap and negate without rounding.
    const int64_t far = (int64_t(1) << 61) + 1;
    Label turned("A", v(far, 3));
    turned.transform(v(0, 0), 90, 1, false, errors);
    EXPECT_EQ(turned.origin, v(-3, far));
    // The translation is added after the turn, exactly, even where a double could not hold the sum.
    Label moved("A", v(100, 0));
    // Turning (100, 0) by half a degree gives about (99.996, 0.873), rounded to (100, 1). Only
    // this small result passes through doubles; the large translation is added in integers.
    moved.transform(v(far, -far), 0.5, 1, false, errors);
    EXPECT_EQ(moved.origin, v(far + 100, -far + 1));
    EXPECT_EQ(errors.level, 0);
}

TEST(Label, RefusedTransformsChangeNothing) {
    // The last two cases overflow 64 bits: 2^62 * 4 is 2^64, and int64_max + 1 is one too many.
    struct Case {
        const char* name;
        Vector2i origin, translation;
        double rotation, scaling;
    } cases[] = {
        {"NaN rotation", v(1, 2), v(0, 0), nan, 1},
        {"infinite scaling", v(1, 2), v(0, 0), 0, std::numeric_limits<double>::infinity()},
        {"origin beyond the range", v(int64_t(1) << 62, 2), v(0, 0), 0, 4},
        {"translation beyond the range", v(int64_max, 0), v(1, 0), 0, 1},
    };
    for (const Case& c : cases) {
        Label label("A", c.origin, 30, 2, LabelAnchor::O, false);
        ErrorHandler errors;
        // The reflection is requested in every case, so a transform that applied some of its
        // effects before refusing would show up as a toggled flag or a rotation of -30.
        label.transform(c.translation, c.rotation, c.scaling, true, errors);
        EXPECT_TRUE(errors.has_error()) << c.name;
        EXPECT_EQ(label.origin, c.origin) << c.name;
        EXPECT_EQ(label.rotation, 30) << c.name;
        EXPECT_EQ(label.scaling, 2) << c.name;
        EXPECT_FALSE(label.x_reflection) << c.name;
    }
    // A mirror whose first step fails leaves the label whole as well.
    Label label("A", v(-int64_max, 0), 30);
    ErrorHandler errors;
    // The axis is the vertical line x = int64_max. The label's offset from it, -2 * int64_max,
    // already does not fit in 64 bits, and neither would its mirror image.
    label.mirror(v(int64_max, 1), v(int64_max, 0), errors);
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(label.origin, v(-int64_max, 0));
    EXPECT_FALSE(label.x_reflection);
}

// Mirroring turns a rotation r into twice the angle of the axis minus r: 180 - 30 = 150 for the
// vertical line and 90 - 30 = 60 for the diagonal. The direction of the axis does not matter, so
// the backwards x axis also gives -30, not 330. Two coincident points define no line; the label
// then stays as it is and no error is raised.
TEST(Label, Mirror) {
    struct Case {
        const char* name;
        Vector2i endpoint, axis_origin;
        Vector2i result;
        double result_rotation;
        bool reflected;
    } cases[] = {
        {"coincident points", v(5, 5), v(5, 5), v(100, 70), 30, false},
        {"x axis", v(1, 0), v(0, 0), v(100, -70), -30, true},
        {"x axis backwards", v(-3, 0), v(0, 0), v(100, -70), -30, true},
        {"horizontal line y = 10", v(7, 10), v(0, 10), v(100, -50), -30, true},
        {"vertical line x = 500", v(500, 700), v(500, 0), v(900, 70), 150, true},
        {"diagonal", v(1000, 1000), v(0, 0), v(70, 100), 60, true},
    };
    for (const Case& c : cases) {
        Label label("A", v(100, 70), 30);
        ErrorHandler errors;
        label.mirror(c.endpoint, c.axis_origin, errors);
        EXPECT_EQ(errors.level, 0) << c.name;
        EXPECT_EQ(label.origin, c.result) << c.name;
        // The angle may come out of trigonometry, hence the tolerance; the origin must match
        // exactly.
        EXPECT_NEAR(label.rotation, c.result_rotation, 1e-12) << c.name;
        EXPECT_EQ(label.x_reflection, c.reflected) << c.name;
    }
}

// Rotations are equal when they differ by whole turns, whereas scalings get no tolerance, so even
// 1 + 1e-15 differs from 1.
TEST(Label, Equality) {
    const Label base("A", v(1, 2), 0, 1, LabelAnchor::N, false);
    struct Case {
        const char* name;
        Label other;
        bool equal;
    } cases[] = {
        {"same", Label("A", v(1, 2), 0, 1, LabelAnchor::N, false), true},
        {"full turn", Label("A", v(1, 2), 360, 1, LabelAnchor::N, false), true},
        {"two turns back", Label("A", v(1, 2), -720, 1, LabelAnchor::N, false), true},
        {"half turn", Label("A", v(1, 2), 180, 1, LabelAnchor::N, false), false},
        {"scaling 1 + 1e-15", Label("A", v(1, 2), 0, 1 + 1e-15, LabelAnchor::N, false), false},
        {"other text", Label("B", v(1, 2), 0, 1, LabelAnchor::N, false), false},
        {"other origin", Label("A", v(1, 3), 0, 1, LabelAnchor::N, false), false},
        {"other anchor", Label("A", v(1, 2), 0, 1, LabelAnchor::S, false), false},
        {"reflected", Label("A", v(1, 2), 0, 1, LabelAnchor::N, true), false},
        {"NaN rotation", Label("A", v(1, 2), nan, 1, LabelAnchor::N, false), false},
    };
    for (Case& c : cases) {
        // Only the other label gets a property, so the "same" case passes only while equality
        // ignores properties. Both operand orders are checked to keep the comparison symmetric.
        BaseType::add_gds_property(c.other.properties, 1, "not compared");
        EXPECT_EQ(base == c.other, c.equal) << c.name;
        EXPECT_EQ(c.other == base, c.equal) << c.name;
    }
    // Comparing the fields would give false here because of the NaN, so identity has to decide
    // first.
    const Label odd("A", v(0, 0), nan);
    EXPECT_TRUE(odd == odd);  // the same object
}

TEST(Label, CopiesThroughTheMemo) {
    auto label = std::make_shared<Label>("A", v(1, 2), 45, 2, LabelAnchor::SE, true);
    BaseType::add_gds_property(label->properties, 4, "four");
    CopyMemo memo;
    const auto first = label->copy(memo);
    const auto second = label->copy(memo);
    EXPECT_EQ(first, second);  // one copy per source within one deep copy
    EXPECT_NE(first, label);
    EXPECT_TRUE(*first == *label);
    // A copy compares equal to its source but has an id of its own.
    EXPECT_NE(first->id(), label->id());
    ASSERT_TRUE(first->properties);
    // The property list is duplicated, not shared, so editing the copy's properties cannot alter
    // the source's.
    EXPECT_NE(first->properties, label->properties);
    EXPECT_EQ(*first->properties, *label->properties);
    // A new memo knows nothing of the earlier copies, so the same source is copied again.
    CopyMemo other;
    EXPECT_NE(label->copy(other), first);
}

// Stored coordinates are printed in units of 100000: 100000 becomes 1 and -150 becomes -0.0015.
TEST(Label, TextForms) {
    const Label plain("A", v(100000, 200000));
    EXPECT_EQ(plain.to_string(true), R"svg(Label(text="A", origin=(1, 2), anchor=NW, rotation=0, scaling=1, x_reflection=False))svg");
    EXPECT_EQ(plain.to_string(false), R"svg(Label "A" at (1, 2))svg");
    // Quotes in the text appear unescaped, a code without a name prints as an empty anchor, and
    // 1/3 is cut to six significant digits.
    const Label odd("say \"hi\"", v(-150, 0), 1.0 / 3, 2.5, LabelAnchor(7), true);
    EXPECT_EQ(odd.to_string(true),
              R"svg(Label(text="say "hi"", origin=(-0.0015, 0), anchor=, rotation=0.333333, scaling=2.5, x_reflection=True))svg");
}

TEST(Label, SvgElement) {
    LabelScalingGuard guard;
    // The setting 1 times the label's scaling 1 gives a factor of 1, for which no scale term is
    // written.
    global_config.svg_label_scaling = 1;
    const Label label("A&B", v(150000, -250000), 45, 1, LabelAnchor::O, false);
    EXPECT_EQ(label.to_svg(Layer{1, 0}, true),
              R"svg(<g transform="translate(1.500000 -2.500000) rotate(45.000000)"><text class="label label_1_0" )svg"
              R"svg(text-anchor="middle" dominant-baseline="central" x="0" y="0">A&amp;B</text></g>)svg");
    // The anchor sets the column and the row; codes that are no anchors set neither.
    struct Anchor {
        int32_t code;
        const char* column;
        const char* row;
    } anchors[] = {{0, "start", "text-before-edge"}, {2, "end", "text-before-edge"}, {4, "start", "central"},
                   {9, "middle", "text-after-edge"}, {10, "end", "text-after-edge"},  {7, "", ""},
                   {3, "", ""},                      {200, "", ""}};
    for (const Anchor& a : anchors) {
        // Code 200 has low bits 0 and code 3 lies in row 0, yet both attributes stay empty: a code
        // must be valid as a whole before either is set.
        const std::string element = Label("x", v(0, 0), 0, 1, LabelAnchor(a.code)).to_svg(Layer{}, true);
        EXPECT_NE(element.find(std::string("text-anchor=\"") + a.column + "\" dominant-baseline=\"" + a.row + "\""),
                  std::string::npos)
            << a.code << ": " << element;
    }
    // The scale term from config.svg_label_scaling.
    struct Scale {
        double setting, scaling;
        const char* term;
    } scales[] = {{-1, 3, ""},   {0, 3, ""},   {-2, 3, " scale(2.000000)"}, {-2, 0.1, " scale(2.000000)"},
                  {2, 0.5, ""},  {2, 2, " scale(4.000000)"}, {1, 1, ""}};
    for (const Scale& s : scales) {
        global_config.svg_label_scaling = s.setting;
        const std::string element = Label("x", v(0, 0), 0, s.scaling).to_svg(Layer{3, 4}, true);
        // Comparing everything up to the end of the transform attribute also proves that a zero
        // rotation writes no rotate term.
        EXPECT_EQ(element.substr(0, element.find("\"><text")),
                  std::string("<g transform=\"translate(0.000000 0.000000)") + s.term)
            << s.setting << " " << s.scaling;
        EXPECT_NE(element.find("label label_3_4"), std::string::npos);
    }
    // With -1 the size factor is 1, so the scale term that follows comes from the reflection
    // alone.
    global_config.svg_label_scaling = -1;
    const Label reflected("x", v(0, 0), 0, 1, LabelAnchor::NW, true);
    const std::string element = reflected.to_svg(Layer{}, true);
    EXPECT_EQ(element.rfind(R"svg(<g transform="translate(0.000000 0.000000) scale(1 -1)">)svg", 0), 0u) << element;
    // The document shows one user unit around the origin.
    const Box2d area{{{0.5, -3.5}}, {{2.5, -1.5}}};
    // The label sits at (1.5, -2.5), which gives the area 0.5 to 2.5 by -3.5 to -1.5. Both calls
    // must run under the same global scaling, or the embedded elements could differ.
    EXPECT_EQ(label.to_svg(Layer{1, 0}, false), svg_document(label.to_svg(Layer{1, 0}, true), area, "", "", 1.0));
}

}  // namespace
}  // namespace tessel::test_label
