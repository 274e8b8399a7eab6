// SVG of references: use elements per lattice element, symbol ids shared per (component, depth),
// the transform tail, bounding boxes with name labels at depth 0, and stand-alone documents with
// their definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/xml_check.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/layer_spec.hpp"
#include "layout/polygon.hpp"
#include "layout/svg_document.hpp"
#include "layout/svg_symbol_map.hpp"
#include "layout/technology.hpp"
#include "layout/technology_svg.hpp"

namespace tessel::test_reference_svg {
namespace {

using namespace hierarchy_fixtures;
using test_support::ConfigGuard;
using test_support::xml_problem;

// The pattern id `pat-layer_2_0` expected in the technology test is spelled from these two
// numbers, so change both together.
constexpr Layer core_layer{2, 0};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The captured pieces stay text, so the tests compare the printed digits ("0.015000") and not just
// the values.
struct Use {
    std::string x, y, tail, href;
};

// Picks out the use elements in document order. An element that departs from the pattern is
// skipped without notice, so callers check the number found before they look at the entries. The
// tail keeps its leading space: `translate(1 2) rotate(90)` gives " rotate(90)".
std::vector<Use> uses(const std::string& svg) {
    // The `re` delimiter is needed because the pattern itself contains `)"`, which would end a
    // plain raw string early.
    static const std::regex use(R"re(<use transform="translate\(([^ ]+) ([^)]+)\)([^"]*)" href="#([^"]+)" />)re");
    std::vector<Use> out;
    // The iterator points into `svg`, so the groups are copied into strings before the caller's
    // text can go away.
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), use); it != std::sregex_iterator(); ++it)
        out.push_back(Use{(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
    return out;
}

// A component with one rectangle on the core layer.
std::shared_ptr<Component> cell(const std::string& name, const Box2i& area = box(0, 0, 1000, 2000)) {
    // Each call builds a new component. Symbol keys hold the component's address, so two cells of
    // the same name would still be two symbols.
    auto c = component(name);
    add_rectangle(*c, core_layer, area);
    return c;
}

// The slash pattern is what makes the document carry a `<pattern>` definition next to its layer
// style.
std::shared_ptr<Technology> hatched_technology() {
    auto t = std::make_shared<Technology>();
    t->layers["CORE"] = std::make_shared<LayerSpec>(core_layer, "Core", Color{109, 181, 221, 24}, LayerPattern::slash);
    return t;
}

// An index from 0 upwards selects one lattice element, and the tests pass -1 for the bounds of the
// whole lattice. Both memos are new on each call, so no result is carried over from an earlier
// one.
Box2i element_bounds(const Reference& r, int64_t index) {
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler errors;
    const Box2i b = r.bounds(true, nullptr, index, bounds_memo, hull_memo, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return b;
}

// The symbol map belongs to the caller and keeps growing over successive calls, while the error
// handler is new each time and must end without an error. Tests that expect an error therefore
// call `to_svg` directly.
std::string draw(const Reference& r, SvgSymbolMap& symbols, bool fragment, int64_t depth) {
    ErrorHandler errors;
    std::string svg = r.to_svg(symbols, fragment, depth, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return svg;
}

// Checks the positions twice: against the repetition's own offsets, which ties the two orders
// together, and against literals, which fix what that order is.
TEST(ReferenceSvg, ArrayGivesOneUsePerElementColumnsFastest) {
    auto parent = component("top");
    auto r = add_reference(*parent, cell("A"), {.origin = v(500, -300), .columns = 2, .rows = 3, .spacing = v(1000, 2000)});
    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, true, -1);
    EXPECT_EQ(xml_problem(svg, false), "");

    const std::vector<Use> found = uses(svg);
    const std::vector<Vector2i> offsets = r->repetition.offsets();
    ASSERT_EQ(found.size(), 6u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        // SVG coordinates are the integer ones divided by 100000. Element 1 lies at x = 500 + 1000
        // = 1500, printed as "0.015000".
        EXPECT_EQ(found[i].x, svg_number(double(r->origin[0] + offsets[i][0]) / 100000)) << i;
        EXPECT_EQ(found[i].y, svg_number(double(r->origin[1] + offsets[i][1]) / 100000)) << i;
        EXPECT_EQ(found[i].tail, "");
        EXPECT_EQ(found[i].href, "C0");
    }
    // Columns vary fastest: the second element is the next column, the third the next row.
    EXPECT_EQ(found[1].x, "0.015000");
    EXPECT_EQ(found[1].y, "-0.003000");
    // Element 2 is back in the first column, one row up: x = 500 and y = -300 + 2000 = 1700, hence
    // "0.005000" and "0.017000".
    EXPECT_EQ(found[2].x, "0.005000");
    EXPECT_EQ(found[2].y, "0.017000");
    // Nothing but the six elements, and one symbol.
    EXPECT_EQ(count(svg, "<"), 6u);
    // Stops the test here on a wrong size, since the next line reads the first entry.
    ASSERT_EQ(symbols.size(), 1u);
    // An unlimited depth is not counted down: the reference is drawn with -1 and its component is
    // keyed with -1 as well.
    EXPECT_EQ(symbols[0].key, (SvgSymbolKey{r->component.get(), -1}));
}

// Ids are handed out in order of first use, so the expected ids hold only for this order of cases.
// Moving or inserting a case renumbers the ones after it.
TEST(ReferenceSvg, SymbolIdsSharedPerComponentAndDepth) {
    auto parent = component("top");
    auto a = cell("A");
    auto b = cell("B");
    auto first = add_reference(*parent, a);
    auto second = add_reference(*parent, a, {.origin = v(5000, 0)});
    auto other = add_reference(*parent, b);
    // One map serves all cases. With a new map per case every id would be "C0" and sharing could
    // not be seen.
    SvgSymbolMap symbols;

    struct Case {
        const Reference* reference;
        int64_t depth;
        std::string id;
    };
    // A reference drawn with depth d uses the group of its component at max(d, 0) − 1, so every
    // negative depth shares the unlimited group.
    const std::vector<Case> cases{{first.get(), -1, "C0"}, {second.get(), -1, "C0"}, {second.get(), -9, "C0"},
                                  {first.get(), 2, "C1"},  {second.get(), 2, "C1"},  {other.get(), 2, "C2"},
                                  {first.get(), 1, "C3"},  {other.get(), -1, "C4"}};
    // Depth 2 asks for the component at depth 1, a new key, hence C1 for `a` and C2 for `b`. Depth
    // 1 asks for `a` at 0, again new, hence C3. Depths -1 and -9 both lead to the key with -1.
    for (const Case& c : cases) {
        const std::vector<Use> found = uses(draw(*c.reference, symbols, true, c.depth));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].href, c.id) << "depth " << c.depth;
    }
    // Eight drawings leave five keys: a at -1, a at 1, b at 1, a at 0 and b at -1. The position in
    // the map is the number in the id.
    ASSERT_EQ(symbols.size(), 5u);
    EXPECT_EQ(symbols[1].key, (SvgSymbolKey{a.get(), 1}));
    EXPECT_EQ(symbols[3].key, (SvgSymbolKey{a.get(), 0}));
    EXPECT_EQ(symbols.find(SvgSymbolKey{b.get(), 1}), "C2");
}

// SVG applies a transform list from right to left, so a point is scaled first, then mirrored, then
// rotated and finally translated. Another order of the same parts could place the component
// elsewhere.
TEST(ReferenceSvg, TransformTailInFixedOrder) {
    struct Case {
        double rotation;
        bool x_reflection;
        double scaling;
        // Begins with a space when not empty, because it directly follows the closing parenthesis
        // of `translate`.
        std::string tail;
    };
    // A part is left out when it changes nothing: rotation 0, no reflection, scaling 1. The test
    // is on the plain value, so 360 degrees is still written. A scaling of -1 is written too, with
    // six decimals, which sets it apart from the reflection's `scale(1 -1)`.
    const std::vector<Case> cases{
        {90, true, 2, " rotate(90.000000) scale(1 -1) scale(2.000000)"},
        {0, false, 1, ""},
        {-45.5, false, 1, " rotate(-45.500000)"},
        {0, true, 1, " scale(1 -1)"},
        {0, false, 0.5, " scale(0.500000)"},
        {360, false, -1, " rotate(360.000000) scale(-1.000000)"},
    };
    for (const Case& c : cases) {
        auto parent = component("top");
        auto r = add_reference(*parent, cell("A"), {.origin = v(-250000, 100), .rotation = c.rotation,
                                                    .scaling = c.scaling, .x_reflection = c.x_reflection});
        SvgSymbolMap symbols;
        // Compares the whole output, so a second element or stray text would fail as well. The
        // origin (-250000, 100) prints as -2.500000 and 0.001000.
        EXPECT_EQ(draw(*r, symbols, true, -1),
                  "<use transform=\"translate(-2.500000 0.001000)" + c.tail + "\" href=\"#C0\" />");
    }
}

// At depth 0 the component is not drawn at all, only its extent. The rotation is included to show
// that the box encloses the turned element and is not itself turned by a transform.
TEST(ReferenceSvg, DepthZeroDrawsElementBoxes) {
    ConfigGuard guard;
    // Name labels would add text elements between the boxes and break the comparison of the whole
    // string.
    global_config.svg_reference_names = false;
    auto parent = component("top");
    auto r = add_reference(*parent, cell("A", box(-300, 100, 1000, 2000)),
                           {.origin = v(100, 0), .rotation = 90, .columns = 3, .rows = 1, .spacing = v(5000, 0)});
    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, true, 0);
    // Boxes refer to no group, so nothing may be registered for later definition.
    EXPECT_TRUE(symbols.empty());
    EXPECT_EQ(xml_problem(svg, false), "");

    // One box per element, in element order, each the bounds of that element alone (those of the
    // single-element references of the lattice).
    std::string expected;
    const std::vector<Reference> singles = r->get_repetitions();
    for (std::size_t i = 0; i < singles.size(); ++i) {
        // Two routes to the same box: element `i` asked of the lattice, and the whole of the
        // single-element reference split off for `i`.
        const Box2i b = element_bounds(*r, int64_t(i));
        EXPECT_EQ(b, element_bounds(singles[i], -1));
        expected += "<rect class=\"reference\" x=\"" + svg_number(b.min[0] * 1e-5) + "\" y=\"" +
                    svg_number(b.min[1] * 1e-5) + "\" width=\"" + svg_number((b.max[0] - b.min[0]) * 1e-5) +
                    "\" height=\"" + svg_number((b.max[1] - b.min[1]) * 1e-5) + "\" />";
    }
    // The expected text rests on the bounds computed by the library, so an error there could
    // cancel out. The literal below pins the first box independently: the quarter turn gives x
    // from -1900 to 0 and y from -300 to 1000, so 1900 by 1300 units.
    EXPECT_EQ(svg, expected);
    // The first element turned a quarter about the origin: x from -2000 + 100, y from -300.
    EXPECT_TRUE(svg.starts_with(
        "<rect class=\"reference\" x=\"-0.019000\" y=\"-0.003000\" width=\"0.019000\" height=\"0.013000\" />"))
        << svg;
}

// The label is wrapped in a scaling group only if the absolute value of the option differs from 1,
// and the group uses that absolute value.
TEST(ReferenceSvg, DepthZeroNameLabels) {
    ConfigGuard guard;
    global_config.svg_reference_names = true;
    struct Case {
        double label_scaling;
        std::string before;
        std::string after;
    };
    // Both -1 and 1 leave the label bare, -3 gives scale 3, and 0 is not special: it still writes
    // a group, with scale 0.
    const std::vector<Case> cases{{-1.0, "", ""},
                                  {1.0, "", ""},
                                  {2.0, "<g transform=\"scale(2.000000)\">", "</g>"},
                                  {-3.0, "<g transform=\"scale(3.000000)\">", "</g>"},
                                  {0.0, "<g transform=\"scale(0.000000)\">", "</g>"}};
    auto parent = component("top");
    // A box centred on y = 0 (so the label's y reads "-0.000000") with a name to escape.
    auto r = add_reference(*parent, cell("a&b\"<c>", box(-1000, -500, 3000, 500)));
    for (const Case& c : cases) {
        global_config.svg_label_scaling = c.label_scaling;
        SvgSymbolMap symbols;
        const std::string svg = draw(*r, symbols, true, 0);
        // The box runs from -1000 to 3000 in x, so the label sits at (-1000 + 3000) / 2 = 1000,
        // printed "0.010000". The scaling group encloses the text alone, never the box.
        EXPECT_EQ(svg,
                  "<rect class=\"reference\" x=\"-0.010000\" y=\"-0.005000\" width=\"0.040000\" height=\"0.010000\" />" +
                      c.before +
                      "<text class=\"label\" text-anchor=\"middle\" dominant-baseline=\"central\" x=\"0.010000\" "
                      "y=\"-0.000000\">a&amp;b&quot;&lt;c&gt;</text>" +
                      c.after)
            << "scaling " << c.label_scaling;
        // The name holds an ampersand, a quote and angle brackets, so the output is well formed
        // only if they are escaped.
        EXPECT_EQ(xml_problem(svg, false), "");
    }
}

TEST(ReferenceSvg, LabelCentreTruncatesTowardZero) {
    ConfigGuard guard;
    global_config.svg_reference_names = true;
    global_config.grid = 1;  // odd coordinates stay as given
    auto a = component("A");
    // Bounds of (-3, -5) to (0, 0) have negative odd sums in both directions, the case in which
    // truncating and flooring differ.
    a->structures[core_layer].push_back(std::make_shared<Polygon>(Ring{v(-3, -5), v(0, -5), v(0, 0), v(-3, 0)}));
    auto parent = component("top");
    auto r = add_reference(*parent, a);
    SvgSymbolMap symbols;
    // The label's y is the negated centre: -2 becomes "0.000020", while x keeps its sign.
    const std::string svg = draw(*r, symbols, true, 0);
    // (-3 + 0) div 2 = -1 and (-5 + 0) div 2 = -2, not the floors -2 and -3.
    EXPECT_NE(svg.find("x=\"-0.000010\" y=\"0.000020\">A</text>"), std::string::npos) << svg;
}

// Both kinds of nothing are tried as fragment and as document at each sort of depth, twelve
// combinations in all, since each takes a different way through the drawing.
TEST(ReferenceSvg, NothingWithoutComponentOrElements) {
    ConfigGuard guard;
    global_config.svg_reference_names = true;
    const Reference empty;
    Reference no_elements(cell("A"));
    // The component has a shape to draw, but one zero count is enough to leave the lattice without
    // elements.
    no_elements.repetition = Repetition{0, 4, v(10, 10)};
    for (const Reference* r : std::vector<const Reference*>{&empty, &no_elements}) {
        for (const bool fragment : {true, false}) {
            for (const int64_t depth : {-1, 0, 3}) {
                SvgSymbolMap symbols;
                ErrorHandler errors;
                // Even a stand-alone document comes back as an empty string, not as a frame around
                // nothing.
                EXPECT_EQ(r->to_svg(symbols, fragment, depth, errors), "");
                EXPECT_TRUE(symbols.empty());
                // Compares the level itself, so a message milder than an error would fail too.
                EXPECT_EQ(errors.level, ErrorHandler::none);
            }
        }
    }
}

TEST(ReferenceSvg, DocumentAtDepthZeroHasBoxesAndNoDefinitions) {
    auto parent = component("top");
    auto inner = cell("B");
    auto a = cell("A");
    // Gives A something to nest, so the missing definitions below are due to the depth and not to
    // a lack of content.
    add_reference(*a, inner);
    auto r = add_reference(*parent, a, {.columns = 2, .spacing = v(3000, 0)});
    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, false, 0);
    EXPECT_EQ(xml_problem(svg, true), "");
    EXPECT_TRUE(symbols.empty());
    EXPECT_EQ(count(svg, "<rect class=\"reference\""), 2u);
    EXPECT_EQ(count(svg, "<g id="), 0u);
    EXPECT_EQ(count(svg, "<use"), 0u);
    // The document frame at scale 1 around the bounds of all elements, with no styles of its own.
    const std::string body = draw(*r, symbols, true, 0);
    // Index -1 takes in both columns, so the page covers the second box too. The name-label option
    // is left as it is, which does not matter here because both sides are drawn under the same
    // setting.
    EXPECT_EQ(svg, svg_document(body, svg_area(element_bounds(*r, -1)), "", "", 1.0));
}

TEST(ReferenceSvg, DocumentDefinesEverySymbolOnce) {
    ConfigGuard guard;
    // Must be off for "hello" to stay out of A's definition, which is checked further down.
    global_config.svg_reference_labels = false;
    auto parent = component("top");
    auto b = cell("B", box(0, 0, 500, 500));
    auto a = cell("A");
    add_label(*a, core_layer, "hello", v(100, 100));
    add_reference(*a, b);
    add_reference(*a, b, {.origin = v(2000, 0)});
    auto r = add_reference(*parent, a, {.origin = v(0, 1000)});

    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, false, -1);
    EXPECT_EQ(xml_problem(svg, true), "");
    // Drawing the body registers A. B becomes known only when A's own group is drawn, so the
    // definitions have to follow the map while it grows.
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].key, (SvgSymbolKey{a.get(), -1}));
    EXPECT_EQ(symbols[1].key, (SvgSymbolKey{b.get(), -1}));
    EXPECT_EQ(count(svg, "<g id=\"C0\" data-name=\"A\">"), 1u);
    EXPECT_EQ(count(svg, "<g id=\"C1\" data-name=\"B\">"), 1u);
    // Both placements of B inside A point to the one group, which is what sharing saves.
    EXPECT_EQ(count(svg, "href=\"#C1\""), 2u);

    // The definitions are the components' own nested groups (labels only with
    // `svg_reference_labels`), and the body is the reference's use element.
    SvgSymbolMap replay;
    ErrorHandler errors;
    const std::string body = r->to_svg(replay, true, -1, errors);
    std::string defs = a->to_svg(replay, false, true, false, false, -1, false, errors);
    defs += b->to_svg(replay, false, true, false, false, -1, false, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(defs.find("hello"), std::string::npos);
    EXPECT_EQ(svg, svg_document(body, svg_area(element_bounds(*r, -1)), "", defs, 1.0));
}

// Each nesting step uses up one level: the reference has depth 2, A is drawn at 1 and B at 0.
TEST(ReferenceSvg, DocumentDepthLimitsTheDefinitions) {
    auto parent = component("top");
    auto d = cell("D");
    auto b = cell("B");
    // The shift of 7000 makes D's box recognisable in the output, as x = 0.070000.
    add_reference(*b, d, {.origin = v(7000, 0)});
    auto a = cell("A");
    add_reference(*a, b);
    auto r = add_reference(*parent, a);

    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, false, 2);
    EXPECT_EQ(xml_problem(svg, true), "");
    // A is drawn with one level left, B with none: B's reference to D is a box.
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].key, (SvgSymbolKey{a.get(), 1}));
    EXPECT_EQ(symbols[1].key, (SvgSymbolKey{b.get(), 0}));
    const std::size_t b_group = svg.find("<g id=\"C1\" data-name=\"B\">");
    ASSERT_NE(b_group, std::string::npos);
    // The search begins at B's group, so a box written before it would not count.
    EXPECT_NE(svg.find("<rect class=\"reference\" x=\"0.070000\"", b_group), std::string::npos);
    EXPECT_EQ(count(svg, "data-name=\"D\""), 0u);
}

TEST(ReferenceSvg, DocumentStylesAndPatternsOfTheTechnology) {
    auto parent = component("top");
    // Built directly because the technology belongs to the referenced component, and that one
    // supplies the document's styles and patterns, not the parent's.
    auto a = std::make_shared<Component>("A", hatched_technology());
    add_rectangle(*a, core_layer, box(0, 0, 1000, 1000));
    auto r = add_reference(*parent, a);
    SvgSymbolMap symbols;
    const std::string svg = draw(*r, symbols, false, -1);
    EXPECT_EQ(xml_problem(svg, true), "");

    // The same area has to go into the patterns and into the document frame for the texts to
    // agree.
    const Box2d area = svg_area(element_bounds(*r, -1));
    SvgSymbolMap replay;
    ErrorHandler errors;
    const std::string body = r->to_svg(replay, true, -1, errors);
    // The patterns follow the definitions; the page is never light.
    const std::string defs = a->to_svg(replay, false, true, false, false, -1, false, errors) +
                             svg_layer_patterns(*a->technology, area, false, 1.0);
    // Without this check the comparison below could also hold if both sides lacked the pattern.
    EXPECT_NE(defs.find("<pattern id=\"pat-layer_2_0\""), std::string::npos);
    EXPECT_EQ(svg, svg_document(body, area, svg_layer_styles(*a->technology, false), defs, 1.0));
}

TEST(ReferenceSvg, DefinitionLabelsFollowBothOptions) {
    ConfigGuard guard;
    auto parent = component("top");
    auto a = cell("A");
    add_label(*a, core_layer, "note", v(0, 0));
    auto r = add_reference(*parent, a);
    struct Case {
        bool labels;
        bool reference_labels;
        bool shown;
    };
    // The label shows only when both options are on, so neither one overrides the other.
    for (const Case& c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false},
                                           {false, false, false}}) {
        global_config.svg_labels = c.labels;
        global_config.svg_reference_labels = c.reference_labels;
        SvgSymbolMap symbols;
        const std::string svg = draw(*r, symbols, false, -1);
        // Looks for the end of a text element, so the word in an attribute would not count as a
        // shown label.
        EXPECT_EQ(svg.find(">note</text>") != std::string::npos, c.shown)
            << c.labels << ' ' << c.reference_labels;
    }
}

TEST(ReferenceSvg, SelfReferenceWithUnlimitedDepthIsDefinedOnce) {
    auto a = cell("A");
    // A now holds the reference and the reference holds A, which is a cycle both in the drawing
    // and in the shared ownership.
    auto r = add_reference(*a, a);
    SvgSymbolMap symbols;
    ErrorHandler errors;
    const std::string svg = r->to_svg(symbols, false, -1, errors);
    EXPECT_EQ(xml_problem(svg, true), "");
    // With -1 the depth never changes, so the nested placement asks for the key already in the map
    // and the definitions end after one group.
    EXPECT_EQ(symbols.size(), 1u);
    EXPECT_EQ(count(svg, "<g id=\"C0\""), 1u);
    // The group places itself; only the bounds of the cycle are refused.
    EXPECT_EQ(errors.message, "Reference cycle involving component 'A'.");
    // Breaks the ownership cycle. Otherwise the reference counts would never reach zero and both
    // objects would leak.
    a->references.clear();
}

// A finite depth drops by one per level, so each level is a key of its own and no symbol is ever
// reused. Only the nesting limit keeps this from running through 2^50 definitions.
TEST(ReferenceSvg, SelfReferenceWithHugeDepthStopsAtTheNestingLimit) {
    auto a = cell("A");
    auto r = add_reference(*a, a);
    SvgSymbolMap symbols;
    ErrorHandler errors;
    const std::string svg = r->to_svg(symbols, false, int64_t(1) << 50, errors);
    EXPECT_EQ(errors.message, "References nested more than 1000 levels deep.");
    // The groups made up to the limit are kept, and the document around them is still well formed.
    EXPECT_EQ(count(svg, "<g id=\""), 1000u);
    EXPECT_EQ(xml_problem(svg, true), "");
    a->references.clear();
}

}  // namespace
}  // namespace tessel::test_reference_svg
