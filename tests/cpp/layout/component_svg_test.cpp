// SVG of components: the group's id and content order, documents with the definitions of the
// groups they place, depth limits, partial drawings named by TRQ ids, and when labels are drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/xml_check.hpp"
#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/layer_spec.hpp"
#include "layout/svg_document.hpp"
#include "layout/svg_symbol_map.hpp"
#include "layout/technology.hpp"
#include "layout/technology_svg.hpp"

namespace tessel::test_component_svg {
namespace {

using namespace hierarchy_fixtures;
using test_support::ConfigGuard;
using test_support::xml_problem;

// Layer 1, datatype 0, the layer that cell() draws its rectangle on. The class strings in the
// expected text, such as layer_1_0, are built from these two numbers, so changing them breaks the
// literals below.
constexpr Layer core_layer{1, 0};

// Overlapping matches count too, since each search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The drawing flags, defaulting to `Component._repr_svg_`'s top-level document.
struct Drawing {
    // These fields are given by designated initializers, which C++ requires in declaration order,
    // so reordering them breaks the calls below.
    bool partial = false;
    bool nested = false;
    bool top_level = true;
    bool draw_labels = true;
    // Negative means no limit. Zero draws the component's references as boxes, and each level of
    // nesting uses up one.
    int64_t depth = -1;
    bool light_page = false;
};

// Draws with the caller's symbol map, so a second call with the same map continues its ids;
// several tests rely on this to rebuild the expected text. It fails the test on any reported
// error, so the cases that expect an error call to_svg directly.
std::string draw(const Component& c, SvgSymbolMap& symbols, const Drawing& d = {}) {
    ErrorHandler errors;
    std::string svg = c.to_svg(symbols, d.partial, d.nested, d.top_level, d.draw_labels, d.depth, d.light_page, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return svg;
}

// Recomputes the area a document should cover, with new memos on each call so that no earlier
// result is reused. Pass the document's top_level flag as include_ports, because ports widen the
// area only there.
Box2d area_of(const Component& c, bool include_ports) {
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    ErrorHandler errors;
    return svg_area(c.bounds(include_ports, true, nullptr, bounds_memo, hull_memo, errors));
}

// Coordinates appear in the SVG divided by 100000, so the default 1000 by 2000 rectangle spans
// 0.01 by 0.02 there.
std::shared_ptr<Component> cell(const std::string& name, const Box2i& area = box(0, 0, 1000, 2000)) {
    auto c = component(name);
    add_rectangle(*c, core_layer, area);
    return c;
}

// Returns what lies inside the last y-flipping group of a document, without the closing tags, or
// an empty string if there is no such group. The end is cut by length and not searched for, so the
// document must finish with exactly "</g></svg>".
std::string body_of(const std::string& document) {
    const std::string start = "<g transform=\"scale(1 -1)\">";
    const std::size_t at = document.rfind(start);
    if (at == std::string::npos) return {};
    return document.substr(at + start.size(), document.size() - at - start.size() - std::string("</g></svg>").size());
}

TEST(ComponentSvg, LoneComponentIsOneGroupC0) {
    auto c = cell("Lone");
    SvgSymbolMap symbols;
    const std::string svg = draw(*c, symbols);
    EXPECT_EQ(xml_problem(svg, true), "");
    ErrorHandler errors;
    // The rectangle's own to_svg supplies the expected text, so this test pins how the component
    // wraps its content and not how a rectangle is written.
    const std::string rect = c->structures[core_layer][0]->to_svg("layer_1_0", true, errors);
    EXPECT_EQ(body_of(svg), "<g id=\"C0\" data-name=\"Lone\">" + rect + "</g>");
    // The body is taken from the drawing itself, so this comparison checks the frame around it:
    // the area with ports included, and empty styles and definitions.
    EXPECT_EQ(svg, svg_document(body_of(svg), area_of(*c, true), "", "", 2.0));
    ASSERT_EQ(symbols.size(), 1u);
    // A symbol is keyed by the component's address together with the remaining depth, here the
    // unlimited -1.
    EXPECT_EQ(symbols[0].key, (SvgSymbolKey{c.get(), -1}));
}

TEST(ComponentSvg, GroupHoldsReferencesStructuresPortsTerminalsLabelsInOrder) {
    using namespace component_fixtures;
    auto child = cell("Child");
    auto c = component("Top");
    // Layers go in from last to first, so output in insertion order would fail. The first
    // rectangle on each is 200, 600 and 100 wide in turn and the second is always 100 by 300,
    // which makes a swap between or within layers visible.
    for (const Layer& layer : {Layer{2, 0}, Layer{1, 5}, Layer{1, 0}}) {
        add_rectangle(*c, layer, box(0, 0, 100 * (layer.layer + layer.datatype), 100));
        add_rectangle(*c, layer, box(0, 0, 100, 300));
    }
    add_reference(*c, child, {.origin = v(5000, 0)});
    // An array of two columns, which is drawn as two separate uses of the child.
    add_reference(*c, child, {.columns = 2, .spacing = v(0, 3000)});
    // "out" is added before "in", while the expected text has "in" first: ports are drawn by name.
    c->ports["out"] = optical_port(1000, 0);
    c->ports["in"] = electrical_port(-1000, 0);
    c->ports3d["fiber"] = port3d(0, 500, 0);
    c->terminals["T1"] = terminal();
    add_label(*c, Layer{3, 0}, "b", v(0, 0));
    add_label(*c, Layer{1, 0}, "a", v(0, 100));

    // The flag reaches only the ports, 3D ports and terminals; references, structures and labels
    // are expected to be the same for both values.
    for (const bool top_level : {true, false}) {
        SvgSymbolMap symbols;
        const std::string group = draw(*c, symbols, {.nested = true, .top_level = top_level});
        EXPECT_EQ(xml_problem(group, false), "");

        // The expected text is put together by hand from the members' own to_svg calls. The
        // component's key has to enter this map before any reference is drawn, or the child would
        // take C0 and no longer match C1.
        SvgSymbolMap replay;
        ErrorHandler errors;
        EXPECT_EQ(replay.insert_generated(SvgSymbolKey{c.get(), -1}), "C0");
        std::string expected = "<g id=\"C0\" data-name=\"Top\">";
        for (const auto& reference : c->references) expected += reference->to_svg(replay, true, -1, errors);
        for (const Layer& layer : {Layer{1, 0}, Layer{1, 5}, Layer{2, 0}}) {
            const std::string css_class = "layer_" + std::to_string(layer.layer) + "_" + std::to_string(layer.datatype);
            for (const auto& structure : c->structures[layer]) expected += structure->to_svg(css_class, true, errors);
        }
        expected += c->ports["in"]->to_svg(true, "in", top_level) + c->ports["out"]->to_svg(true, "out", top_level);
        expected += c->ports3d["fiber"]->to_svg(true, "fiber", top_level);
        expected += c->terminals["T1"]->to_svg(true, "T1", top_level, errors);
        expected += c->labels[Layer{1, 0}][0]->to_svg(Layer{1, 0}, true) +
                    c->labels[Layer{3, 0}][0]->to_svg(Layer{3, 0}, true);
        expected += "</g>";
        EXPECT_FALSE(errors.has_error()) << errors.message;
        EXPECT_EQ(group, expected) << "top level " << top_level;
        // One use from the single reference and two from the array make three, all pointing at the
        // same id.
        EXPECT_EQ(count(group, "href=\"#C1\""), 3u);
    }
    // Layers in (layer, datatype) order whatever the order of insertion.
    SvgSymbolMap symbols;
    // A nested drawing carries no definitions, so the searches below can hit only this component's
    // own content.
    const std::string group = draw(*c, symbols, {.nested = true});
    const std::size_t first = group.find("layer_1_0");
    const std::size_t second = group.find("layer_1_5");
    const std::size_t third = group.find("layer_2_0");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // npos is the largest value, so the comparison above would also pass if layer_2_0 were absent.
    // This line rules that out.
    EXPECT_NE(third, std::string::npos);
}

// An empty name leaves the data-name attribute out altogether; otherwise the five XML special
// characters are escaped. The components hold nothing, so the closing tag follows the opening one
// directly.
TEST(ComponentSvg, GroupIdAndName) {
    struct Case {
        std::string name;
        std::string opening;
    };
    for (const Case& c : std::vector<Case>{{"", "<g id=\"C0\">"},
                                           {"a&b\"c<d>'", "<g id=\"C0\" data-name=\"a&amp;b&quot;c&lt;d&gt;&apos;\">"},
                                           {"plain", "<g id=\"C0\" data-name=\"plain\">"}}) {
        auto drawn = component(c.name);
        SvgSymbolMap symbols;
        EXPECT_EQ(draw(*drawn, symbols, {.nested = true}), c.opening + "</g>");
        // A new map, so that the document assigns its ids from the start. It also covers a
        // document for a component with no geometry, which must still be well formed.
        SvgSymbolMap fresh;
        const std::string document = draw(*drawn, fresh);
        EXPECT_EQ(xml_problem(document, true), "") << c.name;
    }
}

// Every negative depth is folded to -1 before it becomes part of the key, so -7 and -1 name the
// same symbol. Other depths are kept as they are, since the same component drawn to different
// depths has different content.
TEST(ComponentSvg, SymbolKeysTakeTheDepth) {
    auto c = cell("A");
    struct Case {
        Drawing drawing;
        int64_t key_depth;
    };
    for (const Case& k : std::vector<Case>{{{.nested = true, .depth = -7}, -1},
                                           {{.nested = true, .depth = 3}, 3},
                                           {{.nested = true, .depth = 0}, 0},
                                           {{.nested = false, .depth = 2}, 2}}) {
        SvgSymbolMap symbols;
        draw(*c, symbols, k.drawing);
        ASSERT_EQ(symbols.size(), 1u);
        EXPECT_EQ(symbols[0].key, (SvgSymbolKey{c.get(), k.key_depth}));
    }
    // An id already held for the key is used again.
    SvgSymbolMap symbols;
    // With the key already in the map, the drawing must take "given" and not generate C0.
    symbols.insert(SvgSymbolKey{c.get(), -1}, "given");
    EXPECT_TRUE(draw(*c, symbols, {.nested = true}).starts_with("<g id=\"given\""));
}

TEST(ComponentSvg, TwoReferencesShareOneDefinition) {
    auto child = cell("Child");
    auto top = cell("Top");
    add_reference(*top, child);
    add_reference(*top, child, {.origin = v(3000, 0)});
    SvgSymbolMap symbols;
    const std::string svg = draw(*top, symbols);
    EXPECT_EQ(xml_problem(svg, true), "");
    EXPECT_EQ(count(svg, "<g id=\"C1\" data-name=\"Child\">"), 1u);
    // Only the top group is searched here, so the two matches are the placements and not anything
    // inside the definitions.
    EXPECT_EQ(count(body_of(svg), "href=\"#C1\""), 2u);
    // Definitions follow in map order, drawn as referenced groups (no labels by default, not top
    // level).
    SvgSymbolMap replay;
    // The order of these two calls matters. Drawing the top first gives it C0 and its child C1;
    // the second call then finds the child's key and opens its group with C1. Swapped, the child
    // would become C0.
    const std::string body = draw(*top, replay, {.nested = true});
    const std::string defs = draw(*child, replay, {.nested = true, .top_level = false, .draw_labels = false});
    EXPECT_EQ(svg, svg_document(body, area_of(*top, true), "", defs, 2.0));
}

// Each reference passes on one level less. The top is keyed at depth 1 and the child at 0, where
// its own reference becomes a box, so the grandchild never gets a symbol.
TEST(ComponentSvg, DepthOneDrawsGrandchildrenAsBoxes) {
    auto grandchild = cell("Grandchild");
    auto child = cell("Child");
    add_reference(*child, grandchild, {.origin = v(4000, 0)});
    auto top = cell("Top");
    add_reference(*top, child);
    add_reference(*top, child, {.origin = v(0, 9000)});
    SvgSymbolMap symbols;
    const std::string svg = draw(*top, symbols, {.depth = 1});
    EXPECT_EQ(xml_problem(svg, true), "");
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].key, (SvgSymbolKey{top.get(), 1}));
    EXPECT_EQ(symbols[1].key, (SvgSymbolKey{child.get(), 0}));
    // The origin 4000 becomes 0.04 in the drawing. The child is placed twice but defined once, so
    // its box appears once.
    EXPECT_EQ(count(svg, "<rect class=\"reference\" x=\"0.040000\""), 1u);
    EXPECT_EQ(count(svg, "data-name=\"Grandchild\""), 0u);
    // At depth 0 the top group itself shows its references as boxes and defines nothing.
    SvgSymbolMap flat;
    const std::string boxes = draw(*top, flat, {.depth = 0});
    // Boxes need no definitions, so only the top component itself enters the map.
    EXPECT_EQ(flat.size(), 1u);
    EXPECT_EQ(count(boxes, "<rect class=\"reference\""), 2u);
    EXPECT_EQ(count(boxes, "<use "), 0u);
}

// The failure leaves nothing behind: the result is empty and no id is stored. The two calls cover
// both a document and a nested group.
TEST(ComponentSvg, PartialWithoutTrqIdFails) {
    auto top = cell("Top");
    SvgSymbolMap symbols;
    ErrorHandler errors;
    EXPECT_EQ(top->to_svg(symbols, true, false, true, true, -1, false, errors), "");
    EXPECT_EQ(errors.message, "Missing TRQ id for partial SVG in Top");
    EXPECT_TRUE(symbols.empty());

    // An error already held stays the one reported.
    ErrorHandler held;
    held.error("earlier");
    EXPECT_EQ(top->to_svg(symbols, true, true, true, true, -1, false, held), "");
    EXPECT_EQ(held.message, "earlier");
}

TEST(ComponentSvg, PartialNamesGroupsByTrqIds) {
    // The guard has to exist before the global setting is changed below.
    ConfigGuard guard;
    global_config.svg_labels = false;
    auto known = cell("Known");
    known->trq_id = "trq-known";
    auto unknown = cell("Unknown");
    auto top = cell("Top");
    top->trq_id = "trq-top";
    add_label(*top, core_layer, "shown", v(0, 0));
    add_reference(*top, unknown);
    add_reference(*top, known, {.origin = v(5000, 0)});

    // Partial drawings ignore the depth. The values 0 and 4 must give the same keys, at -1, and
    // the same body as no limit.
    for (const int64_t depth : {-1, 0, 4}) {
        SvgSymbolMap symbols;
        const std::string svg = draw(*top, symbols, {.partial = true, .depth = depth});
        EXPECT_EQ(xml_problem(svg, true), "");
        // The own and the known ids are stored first, then the unknown component's generated one.
        ASSERT_EQ(symbols.size(), 3u);
        EXPECT_EQ(symbols.find(SvgSymbolKey{top.get(), -1}), "trq-top");
        EXPECT_EQ(symbols.find(SvgSymbolKey{known.get(), -1}), "trq-known");
        // Two ids are already stored when this one is generated, so its number is 2 and not 0 or
        // 1.
        EXPECT_EQ(symbols.find(SvgSymbolKey{unknown.get(), -1}), "C2");
        const std::string body = body_of(svg);
        // The uses keep the order of the references, although the known component's id was stored
        // before the unknown one's. The origin 5000 shows up as 0.05.
        EXPECT_TRUE(body.starts_with("<g id=\"trq-top\" data-name=\"Top\"><use transform=\"translate(0.000000 "
                                     "0.000000)\" href=\"#C2\" /><use transform=\"translate(0.050000 0.000000)\" "
                                     "href=\"#trq-known\" />"))
            << body;
        // Referenced groups are defined elsewhere; labels are drawn whatever `svg_labels` says.
        EXPECT_EQ(count(svg, "<g id="), 1u);
        // No boxes either, even in the round with depth 0, where a full drawing would have them.
        EXPECT_EQ(count(svg, "<rect class=\"reference\""), 0u);
        EXPECT_TRUE(contains(body, ">shown</text>"));
    }
}

// The first id contains a quote that would end the attribute if written as stored. Escaping must
// hold both where an id names a group and where a use refers to it.
TEST(ComponentSvg, StoredIdentifiersCannotAddMarkup) {
    auto known = cell("Known");
    known->trq_id = "a\"><script>x</script>";
    auto top = cell("Top");
    top->trq_id = "t&\"";
    add_reference(*top, known);
    SvgSymbolMap symbols;
    const std::string svg = draw(*top, symbols, {.partial = true});
    EXPECT_EQ(xml_problem(svg, true), "");
    EXPECT_FALSE(contains(svg, "<script>"));
    EXPECT_TRUE(contains(svg, "<g id=\"t&amp;&quot;\""));
    EXPECT_TRUE(contains(svg, "href=\"#a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""));
}

TEST(ComponentSvg, WhenLabelsAreDrawn) {
    ConfigGuard guard;
    auto c = cell("A");
    // The rows with partial set need an id, since the drawing would otherwise fail.
    c->trq_id = "trq";
    add_label(*c, core_layer, "note", v(0, 0));
    // Labels are shown when draw_labels is set and either partial or svg_labels is set too. The
    // last two rows show that draw_labels = false wins over both.
    struct Case {
        bool draw_labels;
        bool partial;
        bool svg_labels;
        bool shown;
    };
    for (const Case& k : std::vector<Case>{{true, false, true, true},
                                           {true, false, false, false},
                                           {true, true, false, true},
                                           {true, true, true, true},
                                           {false, true, true, false},
                                           {false, false, true, false}}) {
        global_config.svg_labels = k.svg_labels;
        SvgSymbolMap symbols;
        const std::string group = draw(*c, symbols, {.partial = k.partial, .nested = true, .draw_labels = k.draw_labels});
        EXPECT_EQ(contains(group, ">note</text>"), k.shown)
            << k.draw_labels << ' ' << k.partial << ' ' << k.svg_labels;
    }
}

// The top's labels follow svg_labels alone, while those in referenced components need
// svg_reference_labels as well. The third row shows that the second option does nothing by itself.
TEST(ComponentSvg, ReferencedGroupsShowLabelsWithBothOptions) {
    ConfigGuard guard;
    auto child = cell("Child");
    add_label(*child, core_layer, "inner", v(0, 0));
    auto top = cell("Top");
    add_label(*top, core_layer, "outer", v(0, 0));
    add_reference(*top, child);
    struct Case {
        bool svg_labels;
        bool reference_labels;
        bool outer;
        bool inner;
    };
    for (const Case& k : std::vector<Case>{
             {true, false, true, false}, {true, true, true, true}, {false, true, false, false}, {false, false, false, false}}) {
        global_config.svg_labels = k.svg_labels;
        global_config.svg_reference_labels = k.reference_labels;
        SvgSymbolMap symbols;
        // This has to be a full document, because the inner label sits in the child's definition
        // and a nested group would leave that out.
        const std::string svg = draw(*top, symbols);
        EXPECT_EQ(contains(svg, ">outer</text>"), k.outer);
        EXPECT_EQ(contains(svg, ">inner</text>"), k.inner);
    }
}

TEST(ComponentSvg, DocumentStylesPatternsAndBounds) {
    using namespace component_fixtures;
    auto technology = std::make_shared<Technology>();
    technology->layers["CORE"] =
        std::make_shared<LayerSpec>(core_layer, "Core", Color{240, 240, 200, 24}, LayerPattern::slash);
    auto child = cell("Child");
    auto top = std::make_shared<Component>("Top", technology);
    add_rectangle(*top, core_layer, box(0, 0, 1000, 1000));
    add_reference(*top, child, {.origin = v(2000, 0)});
    // A port far out: it counts in the document's bounds only at the top level.
    top->ports["far"] = optical_port(100000, 0);
    // Checks the setup: if the port did not widen the box, the two top_level rounds below could
    // not tell the right area from the wrong one.
    EXPECT_NE(area_of(*top, true).max[0], area_of(*top, false).max[0]);

    for (const bool light_page : {false, true}) {
        for (const bool top_level : {true, false}) {
            SvgSymbolMap symbols;
            const std::string svg = draw(*top, symbols, {.top_level = top_level, .light_page = light_page});
            EXPECT_EQ(xml_problem(svg, true), "");
            const Box2d area = area_of(*top, top_level);
            SvgSymbolMap replay;
            // Drawn without light_page in both rounds, so the comparison also shows that the page
            // colour leaves the top group unchanged and affects only the styles and definitions.
            // It must run before the child is drawn from the same map, to keep C0 for the top.
            const std::string body = draw(*top, replay, {.nested = true, .top_level = top_level});
            // The layer patterns come ahead of the component definitions in the same block.
            const std::string defs =
                svg_layer_patterns(*technology, area, light_page, 2.0) +
                draw(*child, replay, {.nested = true, .top_level = false, .draw_labels = false, .light_page = light_page});
            EXPECT_EQ(svg, svg_document(body, area, svg_layer_styles(*technology, light_page), defs, 2.0))
                << light_page << ' ' << top_level;
        }
    }
}

// The component places itself, and at a finite depth every level has its own key, (a, depth), (a,
// depth - 1) and so on. No definition can be reused, so only the nesting limit ends the descent.
TEST(ComponentSvg, CycleWithHugeDepthStopsAtTheNestingLimit) {
    auto a = cell("A");
    add_reference(*a, a);
    SvgSymbolMap symbols;
    ErrorHandler errors;
    // Called directly because an error is expected. The text is still returned and, as checked
    // below, complete enough to be well-formed XML.
    const std::string svg = a->to_svg(symbols, false, false, true, true, int64_t(1) << 40, false, errors);
    // The document's bounds meet the cycle first; their error is the one kept.
    EXPECT_EQ(errors.message, "Reference cycle involving component 'A'.");
    // The own group and one definition per level down to the limit.
    EXPECT_EQ(count(svg, "<g id=\""), 1001u);
    EXPECT_EQ(xml_problem(svg, true), "");
    // The component holds a reference to itself, so its shared pointers form a cycle; emptying the
    // list breaks it and lets the component be freed.
    a->references.clear();
}

TEST(ComponentSvg, MissingEntriesAreSkipped) {
    auto top = cell("Top");
    SvgSymbolMap symbols;
    // The baseline without any missing entries; the drawing below must match it character for
    // character.
    const std::string plain = draw(*top, symbols, {.nested = true});
    top->references.push_back(nullptr);
    // A reference that exists but has no component, as opposed to the null pointer above.
    top->references.push_back(std::make_shared<Reference>());
    top->structures[core_layer].push_back(nullptr);
    top->labels[core_layer].push_back(nullptr);
    top->ports["p"] = nullptr;
    top->ports3d["q"] = nullptr;
    top->terminals["t"] = nullptr;
    // A new map, so that the top gets C0 again and the texts can be compared.
    SvgSymbolMap again;
    EXPECT_EQ(draw(*top, again, {.nested = true}), plain);
    // The whole document also computes bounds, so this covers the same missing entries on that
    // path.
    EXPECT_EQ(xml_problem(draw(*top, again), true), "");
}

}  // namespace
}  // namespace tessel::test_component_svg
