// The connection overlay of a component's SVG group: virtual connections as dots and curves, virtual
// nets as dots joined by a dashed tree over the physical nets, and its place in the component SVG.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../layout/component_member_fixtures.hpp"
#include "../../support/config_guards.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/connection_overlay.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/reference.hpp"
#include "layout/svg_symbol_map.hpp"

namespace tessel::test_connection_overlay {
namespace {

using namespace circuit_fixtures;
using test_support::ConfigGuard;

constexpr Layer metal{1, 0};

// The search resumes one character after each hit, not after the whole match, so overlapping
// occurrences count separately.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Coordinates come in as text because the tests compare the markup character by character:
// "2.000000" matches, "2" would not.
std::string dot(const std::string& x, const std::string& y) {
    return "<g transform=\"translate(" + x + " " + y + ")\"><use href=\"#connection-symbol\" /></g>";
}

// This overload leaves the handler to the caller, for tests that inspect what was or was not
// reported. The one below also fails the test on any reported level, so a plain overlay(c) doubles
// as a check that drawing stayed silent.
std::string overlay(const Component& c, ErrorHandler& errors) {
    std::ostringstream out;
    draw_connection_overlay(out, c, errors);
    return out.str();
}

std::string overlay(const Component& c) {
    ErrorHandler errors;
    std::string text = overlay(c, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return text;
}

// The numbers of an SVG path's d attribute, read in order.
std::vector<double> path_numbers(const std::string& d) {
    std::vector<double> numbers;
    std::string token;
    // The appended space ends the last number; without it the final token would never be pushed.
    for (char ch : d + " ") {
        if (ch == ' ' || ch == ',') {
            // Command letters must stand apart from the numbers, as in "M 0.000000,0.000000 C". A
            // letter other than M, C or L, or one glued to its number, reaches std::stod and
            // throws.
            if (!token.empty() && token != "M" && token != "C" && token != "L") numbers.push_back(std::stod(token));
            token.clear();
        } else {
            token += ch;
        }
    }
    return numbers;
}

std::string attribute_d(const std::string& text, const std::string& path_class) {
    // The closing quote after the class is part of the search text, so asking for
    // "virtual-connection" does not match a path of class "virtual-connection dashed". The first
    // matching path wins, and no match gives an empty string.
    const std::string start = "<path class=\"" + path_class + "\" d=\"";
    const std::size_t at = text.find(start);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('"', at + start.size());
    return text.substr(at + start.size(), end - at - start.size());
}

// A cell with one optical port "P" at its origin, input direction 0.
std::shared_ptr<Component> port_cell() {
    auto cell = component("Cell");
    cell->ports["P"] = component_fixtures::optical_port(0, 0);
    return cell;
}

// Both ends name port "P", so each referenced component needs a port of that name, planar or
// three-dimensional. The end at a is fixed to repetition 0.
VirtualConnection connect(const std::shared_ptr<Reference>& a, const std::shared_ptr<Reference>& b,
                          uint64_t repetition_b = 0) {
    return VirtualConnection{ReferencePort{a, "P", 0}, ReferencePort{b, "P", repetition_b}};
}

TEST(ConnectionOverlay, PortsAtOnePointDrawOneDotAndNoCurve) {
    auto top = component("Top");
    auto cell = port_cell();
    auto a = add_reference(*top, cell, Placing{{{200000, 300000}}});
    auto b = add_reference(*top, cell, Placing{{{200000, 300000}}, 180.0});
    top->virtual_connections.push_back(connect(a, b));
    // 100000 grid steps make one SVG unit, so 200000 prints as 2.000000. Comparing the whole
    // output also rules out a second dot and a path of zero length.
    EXPECT_EQ(overlay(*top), dot("2.000000", "3.000000"));
}

TEST(ConnectionOverlay, UnplaceableEndsDrawNothing) {
    auto cell = port_cell();
    struct Case {
        const char* what;
        std::string port;
        uint64_t repetition;
        bool with_reference;
    };
    const Case cases[] = {
        {"repetition past the lattice", "P", 2, true},
        {"port the component lacks", "Q", 0, true},
        {"no reference", "P", 0, false},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        auto a = add_reference(*top, cell);
        // The array has two elements, so repetitions 0 and 1 exist and 2 is the first one past the
        // end.
        auto b = add_reference(*top, cell, Placing{{{1000000, 0}}, 0.0, 1.0, false, 2, 1, {{0, 500000}}});
        const ReferencePort far_end{c.with_reference ? b : nullptr, c.port, c.repetition};
        top->virtual_connections.push_back(VirtualConnection{ReferencePort{a, "P", 0}, far_end});
        // The end at a is valid in each case, yet its dot is missing too: one bad end drops the
        // whole connection, and without an error.
        EXPECT_EQ(overlay(*top), "") << c.what;
    }
}

TEST(ConnectionOverlay, FacingPortsTenUnitsApartCurveAwayFromEachOther) {
    auto top = component("Top");
    auto cell = port_cell();
    auto a = add_reference(*top, cell);
    auto b = add_reference(*top, cell, Placing{{{1000000, 0}}, 180.0});
    top->virtual_connections.push_back(connect(a, b));
    const std::string text = overlay(*top);

    const std::string prefix = dot("0.000000", "0.000000") + dot("10.000000", "0.000000") +
                               "<path class=\"virtual-connection\" d=\"M 0.000000,0.000000 C ";
    // The end points are round numbers and can be compared as text. This has to be an ASSERT: it
    // also guarantees that the text is long enough for the substr below, which would throw on
    // fewer than four characters.
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(text.size() - 4), "\" />");
    const std::vector<double> numbers = path_numbers(attribute_d(text, "virtual-connection"));
    // The loop below indexes eight values, so a wrong count has to stop the test here.
    ASSERT_EQ(numbers.size(), 8u);
    // The control points lie a sixth of the distance between the ports away from them: 10 / 6 =
    // 1.666667, giving x = -1.666667 and x = 11.666667. Rounding to six decimals shifts them by
    // about 3e-7, hence the tolerance of 1e-6.
    const double d = 10.0 / 6.0;
    // Start, then the control point behind port a (direction 0), the one behind port b (direction
    // 180), and the end.
    const double expected[] = {0.0, 0.0, -d, 0.0, 10.0 + d, 0.0, 10.0, 0.0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(numbers[i], expected[i], 1e-6) << i;
}

TEST(ConnectionOverlay, ThreeDimensionalPortsUseTheirInputVector) {
    auto cell = component("Fiber");
    cell->ports3d["P"] = component_fixtures::port3d(0, 0, 0);  // input vector (0, 0, -1)
    auto top = component("Top");
    auto a = add_reference(*top, cell);
    auto b = add_reference(*top, cell, Placing{{{600000, 0}}});
    top->virtual_connections.push_back(connect(a, b));
    const std::vector<double> numbers = path_numbers(attribute_d(overlay(*top), "virtual-connection"));
    // No in-plane direction: both control points sit on their ports.
    const double expected[] = {0.0, 0.0, 0.0, 0.0, 6.0, 0.0, 6.0, 0.0};
    ASSERT_EQ(numbers.size(), 8u);
    // With the control points on the ports the curve is a straight line from 0 to 6. These values
    // print without rounding, so the tolerance can be tighter than for the slanted sixths.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(numbers[i], expected[i], 1e-9) << i;
}

// A component on a conductive metal layer with terminals "T0".."T2" on squares of 2 units centred
// at x = 0, 10 and 30, joined by a wire under all three when `joined`.
std::shared_ptr<Component> terminal_row(bool joined, bool conductive = true) {
    auto c = component("Row", technology({{metal, conductive}}));
    const int64_t centres[] = {0, 1000000, 3000000};
    for (int i = 0; i < 3; ++i) {
        const Box2i area = box(centres[i] - 100000, -100000, centres[i] + 100000, 100000);
        add_terminal(*c, "T" + std::to_string(i), metal, area);
        // Each terminal gets its own metal square, 2 units wide and at least 10 units from the
        // next centre, so the three stay separate islands.
        if (!joined) add_rectangle(*c, metal, area);
    }
    // One wire from x = -1 to x = 31 covers all three terminal squares and makes them one island.
    if (joined) add_rectangle(*c, metal, box(-100000, -100000, 3100000, 100000));
    return c;
}

// A null reference means the terminal belongs to the component being drawn, not to a referenced
// one.
VirtualNetMember boundary(const std::string& terminal) { return VirtualNetMember{nullptr, terminal, 0, ""}; }

const std::string three_dots =
    dot("0.000000", "0.000000") + dot("10.000000", "0.000000") + dot("30.000000", "0.000000");

TEST(ConnectionOverlay, VirtualNetOnOnePhysicalNetDrawsDotsOnly) {
    auto c = terminal_row(true);
    c->virtual_nets.push_back({boundary("T0"), boundary("T1"), boundary("T2")});
    // The wire already connects the three members, which leaves one group and no dashed edge to
    // draw.
    EXPECT_EQ(overlay(*c), three_dots);
}

TEST(ConnectionOverlay, VirtualNetOverThreeIslandsDrawsASpanningPath) {
    auto c = terminal_row(false);
    c->virtual_nets.push_back({boundary("T2"), boundary("T0"), boundary("T1")});
    const std::string dots =
        dot("30.000000", "0.000000") + dot("0.000000", "0.000000") + dot("10.000000", "0.000000");
    // Dots keep the order of the members, T2, T0, T1, while the tree starts from the smallest
    // point, (0, 0). It then takes the nearest remaining group: 0 to 10 costs 10, and 10 to 30
    // costs 20 where 0 to 30 would cost 30. All edges share one path, each with its own M.
    EXPECT_EQ(overlay(*c), dots +
                               "<path class=\"virtual-connection dashed\" d=\"M 0.000000,0.000000 L "
                               "10.000000,0.000000 M 10.000000,0.000000 L 30.000000,0.000000\" />");
}

TEST(ConnectionOverlay, TwoIslandsJoinAtTheirNearestPoints) {
    // T0 and T2 share a wire, T1 sits alone between them, nearer T2's end: the one dashed edge
    // runs from the nearer point of the joined group.
    auto c = component("Pair", technology({{metal, true}}));
    add_terminal(*c, "T0", metal, box(-100000, -100000, 100000, 100000));
    add_terminal(*c, "T2", metal, box(2900000, -100000, 3100000, 100000));
    // The wire stays within y = -1 to 1 and the square of T1 starts at y = 9, so T1 remains an
    // island of its own.
    add_rectangle(*c, metal, box(-100000, -100000, 3100000, 100000));
    add_terminal(*c, "T1", metal, box(2400000, 900000, 2600000, 1100000));
    add_rectangle(*c, metal, box(2400000, 900000, 2600000, 1100000));
    c->virtual_nets.push_back({boundary("T0"), boundary("T1"), boundary("T2")});
    // From T2 at (30, 0) to T1 at (25, 10) is about 11.2, from T0 at (0, 0) about 26.9. The edge
    // therefore leaves from T2, although T0 is the first member and sorts first.
    EXPECT_EQ(attribute_d(overlay(*c), "virtual-connection dashed"), "M 30.000000,0.000000 L 25.000000,10.000000");
}

TEST(ConnectionOverlay, EqualDistancesJoinTheFirstSortedGroupFirst) {
    // Islands at (10, 0), (0, 10) and (0, 0), declared in that order: sorted, (0, 0) starts and the
    // two others are equally far; (0, 10) sorts before (10, 0) and joins first, each from (0, 0).
    auto c = component("Corner", technology({{metal, true}}));
    const Vector2i centres[] = {{{1000000, 0}}, {{0, 1000000}}, {{0, 0}}};
    std::vector<VirtualNetMember> net;
    for (int i = 0; i < 3; ++i) {
        const Box2i area = box(centres[i][0] - 100000, centres[i][1] - 100000, centres[i][0] + 100000,
                               centres[i][1] + 100000);
        add_terminal(*c, "T" + std::to_string(i), metal, area);
        add_rectangle(*c, metal, area);
        net.push_back(boundary("T" + std::to_string(i)));
    }
    c->virtual_nets.push_back(net);
    // Both edges leave from (0, 0) because the direct way between (0, 10) and (10, 0) is about
    // 14.1, longer than 10.
    EXPECT_EQ(attribute_d(overlay(*c), "virtual-connection dashed"),
              "M 0.000000,0.000000 L 0.000000,10.000000 M 0.000000,0.000000 L 10.000000,0.000000");
}

TEST(ConnectionOverlay, MissingTerminalIsLeftOut) {
    auto c = terminal_row(false);
    c->virtual_nets.push_back({boundary("T0"), boundary("nowhere"), boundary("T1")});
    const std::string text = overlay(*c);
    // The symbol name appears once in each dot, so this counts dots. The unknown member loses its
    // dot without an error, and the two that remain are still joined.
    EXPECT_EQ(count(text, "connection-symbol"), 2u);
    EXPECT_EQ(attribute_d(text, "virtual-connection dashed"), "M 0.000000,0.000000 L 10.000000,0.000000");
}

TEST(ConnectionOverlay, ReferenceMembersArePlacedByTheirElement) {
    auto cell = component("Pad", technology({{metal, true}}));
    add_terminal(*cell, "T", metal, box(-100000, -100000, 100000, 100000));
    add_rectangle(*cell, metal, box(-100000, -100000, 100000, 100000));
    auto top = component("Top", technology({{metal, true}}));
    // Three pads lie 10 units apart, at x = 0, 10 and 20. They are 2 wide and do not touch, so
    // elements 0 and 2 are separate groups.
    auto pads = add_reference(*top, cell, Placing{{{0, 0}}, 0.0, 1.0, false, 3, 1, {{1000000, 0}}});
    top->virtual_nets.push_back({VirtualNetMember{pads, "T", 0, ""}, VirtualNetMember{pads, "T", 2, ""},
                                 VirtualNetMember{pads, "T", 5, ""}});
    const std::string text = overlay(*top);
    // Element 5 does not exist in an array of three, so that member is dropped and two dots
    // remain.
    EXPECT_EQ(count(text, "connection-symbol"), 2u);
    EXPECT_EQ(attribute_d(text, "virtual-connection dashed"), "M 0.000000,0.000000 L 20.000000,0.000000");
}

TEST(ConnectionOverlay, ExtractionWarningsAreNotPassedOn) {
    // No conductive layer: the extraction warns and every member is a group of its own.
    auto c = terminal_row(true, false);
    c->virtual_nets.push_back({boundary("T0"), boundary("T1"), boundary("T2")});
    ErrorHandler errors;
    const std::string text = overlay(*c, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(errors.message, "");
    EXPECT_EQ(count(text, "connection-symbol"), 3u);
    // Three groups need two edges, and each edge starts with its own "M ". The wire under the
    // terminals joins nothing here because its layer is not conductive.
    EXPECT_EQ(count(attribute_d(text, "virtual-connection dashed"), "M "), 2u);
}

TEST(ConnectionOverlay, NetIndicesNeedVirtualNets) {
    auto c = terminal_row(true);
    // The wire already connects the terminals, but without a virtual net the map stays empty.
    EXPECT_TRUE(terminal_net_indices(*c).empty());
    c->virtual_nets.push_back({boundary("T0")});
    const auto indices = terminal_net_indices(*c);
    ASSERT_EQ(indices.size(), 3u);
    // T0 is the sole member of the virtual net, yet T1 and T2 get index 0 as well because the wire
    // puts them on the same physical net. A missing key makes at() throw.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(indices.at(TerminalNetKey{0, 0, "T" + std::to_string(i), ""}), 0u);
}

TEST(ConnectionOverlay, ComponentSvgEndsItsGroupWithTheOverlayItIsGiven) {
    // The loop below writes to global_config, which outlives this test, so the guard has to exist
    // before the first write and stay in scope to the end.
    ConfigGuard guard;
    auto top = component("Top");
    auto cell = port_cell();
    auto a = add_reference(*top, cell);
    auto b = add_reference(*top, cell);
    top->virtual_connections.push_back(connect(a, b));
    // Both ports lie at the origin, so the overlay is a single dot without a curve. Directly
    // followed by the closing tag, it shows that the overlay comes last in the group.
    const std::string marker = dot("0.000000", "0.000000") + "</g>";
    struct Case {
        bool with_overlay;
        bool virtual_connections;
        bool partial;
        bool drawn;
    };
    // With an overlay function given, a partial drawing shows the connections even when the
    // setting is off, and a full one follows the setting. Without the function nothing is drawn,
    // even with the setting on.
    const Case cases[] = {
        {true, true, false, true},
        {true, false, false, false},
        {true, false, true, true},
        {false, true, false, false},
    };
    top->trq_id = "top-id";
    for (const Case& c : cases) {
        global_config.svg_virtual_connections = c.virtual_connections;
        // A new symbol map for each case keeps symbols collected by one call from affecting the
        // next.
        SvgSymbolMap symbols = c.with_overlay ? SvgSymbolMap(draw_connection_overlay) : SvgSymbolMap();
        ErrorHandler errors;
        const std::string svg = top->to_svg(symbols, c.partial, true, true, true, -1, false, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        EXPECT_EQ(svg.ends_with(marker), c.drawn)
            << c.with_overlay << c.virtual_connections << c.partial << "\n" << svg;
    }
}

TEST(ConnectionOverlay, DefinitionsOfReferencedComponentsCarryTheirOverlay) {
    auto inner = component("Inner");
    auto cell = port_cell();
    auto a = add_reference(*inner, cell);
    auto b = add_reference(*inner, cell);
    inner->virtual_connections.push_back(connect(a, b));
    auto top = component("Top");
    // Inner is shifted to x = 5, so a dot drawn in the coordinates of Top would read 5.000000 and
    // miss the count at the origin.
    add_reference(*top, inner, Placing{{{500000, 0}}});
    SvgSymbolMap symbols(draw_connection_overlay);
    ErrorHandler errors;
    const std::string svg = top->to_svg(symbols, false, false, true, true, -1, false, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // Drawn once, in the definition of Inner, in Inner's own coordinates.
    EXPECT_EQ(count(svg, dot("0.000000", "0.000000")), 1u);
    // This counts dots at any position, so an extra one at (5, 0), which the count above would not
    // see, fails here.
    EXPECT_EQ(count(svg, "connection-symbol\" /></g>"), 1u);
}

}  // namespace
}  // namespace tessel::test_connection_overlay
