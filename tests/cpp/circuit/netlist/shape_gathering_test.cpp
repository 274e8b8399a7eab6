// Hierarchical shape gathering: own shapes by layer kind, terminal probes of the top component and
// its direct references, lattice placements, black boxes, cycles, the polygon cache, exact
// quarter-turn placement and deep hierarchies.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../support/small_stack.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/shape_gathering.hpp"
#include "core/error_handler.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_shape_gathering {
namespace {

using circuit_fixtures::add_port_map_model;
using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::component;
using circuit_fixtures::Placing;
using circuit_fixtures::port_with_profiles;

// With the defaults of gather below, metal and via conduct and marker is a device layer, while
// other is in neither set. Metal sorts before via, which the expected order of conductors relies
// on.
const Layer metal{1, 0};
const Layer via{2, 0};
const Layer marker{5, 0};
const Layer other{9, 0};

// Compared with the whole reported message, so a change of wording in the extraction must be made
// here too.
const char* const cycle_message = "Cyclic component hierarchy encountered during connectivity extraction.";

// Everything one walk of a top component gathers.
struct Gathered {
    // Holds the path of open components, the stack of their placements and the polygon cache. The
    // tests expect path and placements to be empty after a walk, whether it finished or stopped on
    // an error, while the cache keeps its entries.
    GatherState state;
    std::vector<ConductorPolygon> conductors;
    std::vector<ConductorPolygon> markers;
    std::vector<TerminalProbe> probes;
    ErrorHandler errors;
};

// Runs one walk with fresh state and returns all it filled, errors included. It asserts nothing
// itself, so a test of a failing walk can look at the message and at what was gathered before the
// failure.
std::unique_ptr<Gathered> gather(const Component& top, const ConnectivityOptions& options = {},
                                 const SortedLayerSet& conductive = {metal, via},
                                 const SortedLayerSet& device = {marker}) {
    auto g = std::make_unique<Gathered>();
    // The -1 comes back as the reference index of the top component's own probes, which sets them
    // apart from those of its references, numbered from 0.
    gather_component_shapes(top, conductive, device, options, -1, false, 0, true, g->state, g->conductors, g->markers,
                            g->probes, g->errors);
    return g;
}

// Keeps the order of the pieces, so comparing the result with a list checks the order of the walk
// as well as the placement.
std::vector<Box2i> bounds_of(const std::vector<ConductorPolygon>& pieces) {
    std::vector<Box2i> result;
    for (const auto& p : pieces) result.push_back(p.bounds);
    return result;
}

Box2i shifted(const Box2i& b, int64_t dx, int64_t dy) {
    return box(b.min[0] + dx, b.min[1] + dy, b.max[0] + dx, b.max[1] + dy);
}

// The identity expected of a probe: -1 or an index into the top's references, the terminal's name,
// the lattice element, and the port's name when the terminal stems from a port profile. Thus
// member(1, "p", 0, "P") is profile "p" of port "P" on the component placed by reference 1.
NetMember member(int64_t reference, std::string terminal, uint64_t repetition = 0, std::string port = {}) {
    return NetMember{reference, std::move(terminal), repetition, std::move(port)};
}

std::vector<NetMember> members_of(const std::vector<TerminalProbe>& probes) {
    std::vector<NetMember> result;
    for (const auto& p : probes) result.push_back(p.member);
    return result;
}

// An L with a square hole in its long arm: no symmetry, so every wrong turn or mirror shows.
Polygon notched_l() {
    // The outer ring runs counterclockwise and the hole clockwise. The bounds are (0, 0) to (3000,
    // 2000), and the unequal sides make a quarter turn visible in the bounds alone.
    return Polygon(Ring{{{0, 0}}, {{3000, 0}}, {{3000, 1000}}, {{1000, 1000}}, {{1000, 2000}}, {{0, 2000}}},
                   {Ring{{{300, 300}}, {{300, 600}}, {{600, 600}}, {{600, 300}}}});
}

TEST(ShapeGathering, OwnStructuresGoToConductorsOrMarkersByLayer) {
    auto top = component("Top");
    // Added before the metal shapes on purpose: the via must still come last among the conductors,
    // so their order follows the layers and not the insertion.
    add_rectangle(*top, via, box(0, 0, 400, 400));
    add_rectangle(*top, metal, box(0, 0, 1000, 200));
    add_rectangle(*top, metal, box(500, 0, 500, 700));  // no area: not a conductor
    // A null structure is passed over without an error. With the flat box above it leaves two
    // metal conductors, the rectangle and the L.
    top->structures[metal].push_back(nullptr);
    top->structures[metal].push_back(std::make_shared<Polygon>(notched_l()));
    add_rectangle(*top, marker, box(400, -100, 600, 300));
    // Lies on a layer in neither set, so this large box must appear among neither conductors nor
    // markers.
    add_rectangle(*top, other, box(0, 0, 9000, 9000));

    const auto g = gather(*top);
    EXPECT_EQ(g->errors.level, ErrorHandler::none) << g->errors.message;
    // Layers in order, structures in list order; the top component is not moved.
    ASSERT_EQ(g->conductors.size(), 3u);
    EXPECT_EQ(g->conductors[0].layer, metal);
    EXPECT_EQ(g->conductors[0].bounds, box(0, 0, 1000, 200));
    EXPECT_TRUE(g->conductors[0].is_rectangle);
    EXPECT_EQ(g->conductors[1].layer, metal);
    EXPECT_EQ(g->conductors[1].bounds, box(0, 0, 3000, 2000));
    EXPECT_FALSE(g->conductors[1].is_rectangle);
    EXPECT_EQ(g->conductors[1].polygon.holes.size(), 1u);
    EXPECT_EQ(g->conductors[2].layer, via);
    ASSERT_EQ(g->markers.size(), 1u);
    EXPECT_EQ(g->markers[0].layer, marker);
    EXPECT_EQ(g->markers[0].bounds, box(400, -100, 600, 300));
    EXPECT_TRUE(g->probes.empty());
    EXPECT_TRUE(g->state.path_components.empty());
}

TEST(ShapeGathering, ProbesComeFromTheTopAndItsDirectReferencesOnly) {
    auto top = component("Top");
    // "b" is added before "a" and lies on the lower layer, yet "a" is expected first: terminals
    // are visited by name, not by insertion or layer.
    add_terminal(*top, "b", metal, box(0, 0, 100, 100));
    add_terminal(*top, "a", via, box(200, 0, 300, 100));
    add_terminal(*top, "x", other, box(0, 0, 100, 100));  // not conductive
    // A terminal without a structure and, below, a null terminal both give no probe and no error.
    top->terminals["n"] = std::make_shared<Terminal>(metal, nullptr);
    top->terminals["z"] = nullptr;
    // Port "E" faces +x at (5000, 0); its profile "s" on metal becomes a zero-width terminal across
    // it, its profile "q" lies on a layer that does not conduct.
    top->set_port(port_with_profiles({{5000, 0}}, 0.0,
                                     {{"s", PathProfile{1000, 0, metal}}, {"q", PathProfile{1000, 2000, other}}}),
                  "E");

    auto grandchild = component("Grandchild");
    add_terminal(*grandchild, "g", metal, box(0, 0, 100, 100));
    auto child = component("Child");
    add_terminal(*child, "t", metal, box(0, 0, 100, 100));
    child->set_port(port_with_profiles({{0, 500}}, 90.0, {{"p", PathProfile{400, 0, metal}}}), "P");
    // Terminal "g" sits two levels below the top, so it must be missing from the probes although
    // its component is walked.
    add_reference(*child, grandchild, Placing{{{700, 0}}});
    top->references.push_back(std::make_shared<Reference>());  // no component: skipped, keeps its index
    add_reference(*top, child, Placing{{{10000, 0}}});

    const auto g = gather(*top);
    EXPECT_EQ(g->errors.level, ErrorHandler::none) << g->errors.message;
    // The top's own terminals come first, then its ports' terminals, then the same for each
    // reference. The empty reference holds index 0, so the child's probes carry 1.
    EXPECT_EQ(members_of(g->probes), (std::vector<NetMember>{member(-1, "a"), member(-1, "b"), member(-1, "s", 0, "E"),
                                                             member(1, "t"), member(1, "p", 0, "P")}));
    ASSERT_EQ(g->probes.size(), 5u);
    const TerminalProbe& a = g->probes[0];
    EXPECT_EQ(a.layer, via);
    EXPECT_TRUE(a.is_rectangle);
    EXPECT_FALSE(a.zero_area);
    EXPECT_EQ(a.center, (Vector2i{{250, 50}}));
    // A port terminal has no area: tested by its centre, never a rectangle.
    const TerminalProbe& s = g->probes[2];
    EXPECT_EQ(s.layer, metal);
    EXPECT_TRUE(s.zero_area);
    EXPECT_FALSE(s.is_rectangle);
    // The profile is 1000 wide and centred on the port, and the port faces +x, so the terminal is
    // a vertical line at x = 5000 from y = -500 to 500.
    EXPECT_EQ(s.bounds, box(5000, -500, 5000, 500));
    EXPECT_EQ(s.center, (Vector2i{{5000, 0}}));
    // The child's terminals are placed by its reference.
    EXPECT_EQ(g->probes[3].bounds, box(10000, 0, 10100, 100));
    // Port "P" faces +y at (0, 500), so its profile of width 400 spans x from -200 to 200. The
    // reference moves it by 10000, to 9800 and 10200.
    EXPECT_EQ(g->probes[4].bounds, box(9800, 500, 10200, 500));
    // Only the hierarchy's own terminal structures are cached (a, b and t); the terminals of ports
    // are made afresh for the walk and never kept by identity.
    EXPECT_EQ(g->state.polygon_cache.size(), 3u);
}

TEST(ShapeGathering, LatticeElementsArePlacedColumnsFirst) {
    auto cell = component("Cell");
    add_rectangle(*cell, metal, box(0, 0, 500, 500));
    add_terminal(*cell, "t", metal, box(0, 0, 100, 100));
    auto top = component("Top");
    add_reference(*top, cell, Placing{{{100, 200}}, 0.0, 1.0, false, 2, 3, {{1000, 2000}}});
    // Zero columns make an empty lattice whatever the row count. It must add nothing and raise no
    // error, which the counts of six below confirm.
    add_reference(*top, cell, Placing{{{0, 0}}, 0.0, 1.0, false, 0, 3, {{1000, 2000}}});  // no elements

    const auto g = gather(*top);
    EXPECT_EQ(g->errors.level, ErrorHandler::none) << g->errors.message;
    ASSERT_EQ(g->conductors.size(), 6u);
    ASSERT_EQ(g->probes.size(), 6u);
    // The column index runs fastest. Element 3 of the 2 by 3 lattice is column 3 % 2 = 1 and row 3
    // / 2 = 1, so it is moved by (100 + 1000, 200 + 2000) = (1100, 2200).
    for (uint64_t j = 0; j < 6; ++j) {
        const int64_t dx = 100 + int64_t(j % 2) * 1000;
        const int64_t dy = 200 + int64_t(j / 2) * 2000;
        EXPECT_EQ(g->conductors[j].bounds, shifted(box(0, 0, 500, 500), dx, dy)) << j;
        EXPECT_EQ(g->probes[j].member, member(0, "t", j)) << j;
        EXPECT_EQ(g->probes[j].bounds, shifted(box(0, 0, 100, 100), dx, dy)) << j;
    }
    // One conversion per structure, however often it is placed.
    EXPECT_EQ(g->state.polygon_cache.size(), 2u);
}

// Sharing a component is not a cycle: only a component that is still open on the current path
// counts as one. "Left" is therefore walked twice here, and "Leaf" three times, without an error.
TEST(ShapeGathering, AComponentReachedByTwoPathsIsWalkedOncePerPath) {
    auto leaf = component("Leaf");
    add_rectangle(*leaf, metal, box(0, 0, 100, 100));
    auto left = component("Left");
    add_reference(*left, leaf, Placing{{{1000, 0}}});
    auto right = component("Right");
    add_reference(*right, leaf, Placing{{{0, 1000}}});
    auto top = component("Top");
    add_reference(*top, left);
    add_reference(*top, right);
    add_reference(*top, left, Placing{{{0, 5000}}});

    const auto g = gather(*top);
    EXPECT_EQ(g->errors.level, ErrorHandler::none) << g->errors.message;
    // Shapes appear in reference order, each with the moves of its path added up. The last one is
    // (1000, 0) inside "Left" plus (0, 5000) in the top.
    EXPECT_EQ(bounds_of(g->conductors), (std::vector<Box2i>{box(1000, 0, 1100, 100), box(0, 1000, 100, 1100),
                                                            box(1000, 5000, 1100, 5100)}));
    EXPECT_TRUE(g->state.path_components.empty());
    EXPECT_TRUE(g->state.transform_stack.empty());
}

TEST(ShapeGathering, CyclesAreReportedAndTheWalkStops) {
    struct Case {
        const char* what;
        int length;  // components on the cycle
    };
    for (const Case& c : {Case{"self reference", 1}, Case{"through two others", 3}}) {
        std::vector<std::shared_ptr<Component>> ring;
        for (int i = 0; i < c.length; ++i) {
            ring.push_back(component("C" + std::to_string(i)));
            add_rectangle(*ring.back(), metal, box(0, 0, 100, 100));
        }
        // The modulo closes the ring: with three components the references go 0 to 1, 1 to 2 and 2
        // to 0, and with one it refers to itself. These shared pointers also keep the components
        // alive until the references are cleared at the end of the loop.
        for (int i = 0; i < c.length; ++i) add_reference(*ring[i], ring[(i + 1) % c.length], Placing{{{200, 0}}});
        const auto g = gather(*ring[0]);
        EXPECT_EQ(g->errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(g->errors.message, cycle_message) << c.what;
        // Each component of the cycle was gathered once before the walk met the first again.
        EXPECT_EQ(g->conductors.size(), std::size_t(c.length)) << c.what;
        // Stopping on an error must still unwind both stacks, so that no half-walked path stays in
        // the state.
        EXPECT_TRUE(g->state.path_components.empty()) << c.what;
        EXPECT_TRUE(g->state.transform_stack.empty()) << c.what;
        for (auto& link : ring) link->references.clear();  // let the components go
    }
}

// The rows fix the precedence: the list of black boxes wins over everything, the list of
// conductive components only overrides a model that maps ports, and a model without a port map
// changes nothing.
TEST(ShapeGathering, BlackBoxesGiveOnlyTheirConductiveTerminals) {
    // "Box" holds a wire, a terminal on metal and one on a layer that does not conduct, and a
    // reference to "Inner" with a wire of its own.
    struct Case {
        const char* what;
        bool listed;          // in the options' black boxes
        int model;            // 0: none, 1: a model mapping ports, 2: a model that does not
        bool conductive;      // in the options' conductive components
        bool expect_black;
    };
    const std::vector<Case> cases = {
        {"plain component", false, 0, false, false},
        {"listed as a black box", true, 0, false, true},
        {"active model mapping its ports", false, 1, false, true},
        {"model mapping ports, but listed as conductive", false, 1, true, false},
        {"active model without a port map", false, 2, false, false},
        {"listed as a black box and as conductive", true, 1, true, true},
    };
    for (const Case& c : cases) {
        auto inner = component("Inner");
        add_rectangle(*inner, metal, box(0, 3000, 100, 3100));
        auto black = component("Box");
        add_rectangle(*black, metal, box(0, 0, 2000, 100));
        add_terminal(*black, "t", metal, box(0, 0, 100, 100));
        add_terminal(*black, "u", other, box(0, 0, 100, 100));
        add_reference(*black, inner);
        // Model kind 0 adds no model. Otherwise the flag says whether the model maps ports: true
        // for kind 1, false for kind 2.
        if (c.model) add_port_map_model(*black, c.model == 1);
        auto top = component("Top");
        add_reference(*top, black, Placing{{{10000, 0}}});
        ConnectivityOptions options;
        if (c.listed) options.black_boxes.insert(black);
        if (c.conductive) options.conductive_components.insert(black);

        const auto g = gather(*top, options);
        EXPECT_EQ(g->errors.level, ErrorHandler::none) << c.what;
        // A black box is replaced by the shape of its terminal "t", and neither its wire nor
        // "Inner" is seen. An ordinary component gives its wire and then the one from "Inner", and
        // its terminal shapes are not conductors.
        const std::vector<Box2i> expected =
            c.expect_black ? std::vector<Box2i>{box(10000, 0, 10100, 100)}
                           : std::vector<Box2i>{box(10000, 0, 12000, 100), box(10000, 3000, 10100, 3100)};
        EXPECT_EQ(bounds_of(g->conductors), expected) << c.what;
        // A direct reference gives its probes either way.
        EXPECT_EQ(members_of(g->probes), (std::vector<NetMember>{member(0, "t")})) << c.what;
    }
}

// A model that maps ports turns a referenced component into a black box but not the top itself,
// which would otherwise hide the very content being extracted.
TEST(ShapeGathering, TheTopIsABlackBoxOnlyWhenListed) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 2000, 100));
    add_terminal(*top, "t", metal, box(0, 0, 100, 100));
    add_port_map_model(*top);
    EXPECT_EQ(bounds_of(gather(*top)->conductors), (std::vector<Box2i>{box(0, 0, 2000, 100)}));

    ConnectivityOptions options;
    options.black_boxes.insert(top);
    const auto g = gather(*top, options);
    EXPECT_EQ(bounds_of(g->conductors), (std::vector<Box2i>{box(0, 0, 100, 100)}));
    // Being a black box does not cost the top its own probes, which still carry reference -1.
    EXPECT_EQ(members_of(g->probes), (std::vector<NetMember>{member(-1, "t")}));
}

TEST(ShapeGathering, QuarterTurnsOnGridComposeExactlyAsTheEntriesOneByOne) {
    // Each stack lists the outermost placement first. The angles include -90, 450 and -180 so that
    // turns outside the range from 0 to 360 are covered as well.
    const std::vector<std::vector<PlacementTransform>> stacks = {
        {{{{1000, 2000}}, 90.0, 1.0, false}},
        {{{{100, -300}}, 90.0, 1.0, true}, {{{2000, 0}}, 270.0, 1.0, false}},
        {{{{0, 0}}, 180.0, 1.0, true}, {{{300, 500}}, -90.0, 1.0, false}, {{{-700, 100}}, 450.0, 1.0, true}},
        {{{{0, 0}}, 90.0, 1.0, true}, {{{400, 0}}, 0.0, 1.0, true}, {{{0, 900}}, -180.0, 1.0, true}},
    };
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        Polygon composed = notched_l();
        Polygon one_by_one = notched_l();
        ErrorHandler errors;
        // With true the stack may be composed into one placement, with false its entries are
        // applied in turn. Vertices and holes are compared as lists, so the order of the points
        // must agree too.
        apply_transform_stack(stacks[i], true, composed, errors);
        apply_transform_stack(stacks[i], false, one_by_one, errors);
        EXPECT_EQ(errors.level, ErrorHandler::none) << i;
        EXPECT_EQ(composed.vertices, one_by_one.vertices) << i;
        EXPECT_EQ(composed.holes, one_by_one.holes) << i;
        // Guards against an empty pass: if both calls left the polygon untouched, the comparisons
        // above would hold as well.
        EXPECT_NE(composed.vertices, notched_l().vertices) << i;
    }
    // A turn by 90 degrees about the origin, then the move.
    Polygon turned = notched_l();
    ErrorHandler errors;
    apply_transform_stack(stacks[0], true, turned, errors);
    // The turn takes (x, y) to (-y, x), so the bounds become x from -2000 to 0 and y from 0 to
    // 3000. The move by (1000, 2000) then gives (-1000, 2000) to (1000, 5000).
    EXPECT_EQ(turned.bounds(), box(-1000, 2000, 1000, 5000));
}

TEST(ShapeGathering, ARotatedReferencePlacesTheShapeAsItsOwnTransformDoes) {
    auto cell = component("Cell");
    cell->structures[metal].push_back(std::make_shared<Polygon>(notched_l()));
    auto middle = component("Middle");
    add_reference(*middle, cell, Placing{{{300, -200}}, 270.0, 1.0, true});
    auto top = component("Top");
    add_reference(*top, middle, Placing{{{5000, 1000}}, 90.0});

    const auto g = gather(*top);
    ASSERT_EQ(g->conductors.size(), 1u);
    Polygon expected = notched_l();
    ErrorHandler errors;
    // The inner reference is applied first, then the outer one. The corner at the origin goes to
    // (300, -200), turns to (200, 300) and ends at (5200, 1300); with the two calls swapped it
    // would land elsewhere.
    expected.transform({{300, -200}}, 270.0, 1.0, true, errors);
    expected.transform({{5000, 1000}}, 90.0, 1.0, false, errors);
    EXPECT_EQ(g->conductors[0].polygon.vertices, expected.vertices);
    EXPECT_EQ(g->conductors[0].polygon.holes, expected.holes);
    EXPECT_EQ(g->conductors[0].bounds, expected.bounds());
}

TEST(ShapeGathering, AScaledEntryPlacesEntryByEntryInnermostFirst) {
    // The outer entry doubles, the inner one turns: (100, 0) turns to (0, 100), moves to
    // (100, 100), doubles to (200, 200) and moves to (1200, 200).
    const std::vector<PlacementTransform> stack = {{{{1000, 0}}, 0.0, 2.0, false}, {{{100, 0}}, 90.0, 1.0, false}};
    Polygon square(Ring{{{0, 0}}, {{100, 0}}, {{100, 100}}, {{0, 100}}});
    ErrorHandler errors;
    apply_transform_stack(stack, true, square, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // Applying the outer entry first would give (-100, 1000) to (100, 1200) instead, so these
    // bounds tell the two orders apart.
    EXPECT_EQ(square.bounds(), box(1000, 0, 1200, 200));

    // The same two placements as references of a real hierarchy: the walk must stack them in the
    // same order and reach the same bounds.
    auto cell = component("Cell");
    add_rectangle(*cell, metal, box(0, 0, 100, 100));
    auto middle = component("Middle");
    add_reference(*middle, cell, Placing{{{100, 0}}, 90.0});
    auto top = component("Top");
    add_reference(*top, middle, Placing{{{1000, 0}}, 0.0, 2.0});
    EXPECT_EQ(bounds_of(gather(*top)->conductors), (std::vector<Box2i>{box(1000, 0, 1200, 200)}));
}

TEST(ShapeGathering, DeepHierarchiesDoNotUseTheCallStack) {
    test_support::run_on_small_stack([] {
        // Deep enough that a walk taking a call frame for each level is meant to run out of the
        // small stack.
        constexpr int64_t depth = 5000;
        std::vector<std::shared_ptr<Component>> chain;
        // One component more than there are references: 5001 components joined by 5000 moves of
        // 100, so the shape of the last one ends up at x = 500000.
        for (int64_t i = 0; i <= depth; ++i) chain.push_back(component("L" + std::to_string(i)));
        for (int64_t i = 0; i < depth; ++i) add_reference(*chain[i], chain[i + 1], Placing{{{100, 0}}});
        add_rectangle(*chain.back(), metal, box(0, 0, 100, 100));
        add_terminal(*chain.back(), "deep", metal, box(0, 0, 100, 100));
        const auto g = gather(*chain.front());
        EXPECT_EQ(g->errors.level, ErrorHandler::none) << g->errors.message;
        EXPECT_EQ(bounds_of(g->conductors), (std::vector<Box2i>{shifted(box(0, 0, 100, 100), depth * 100, 0)}));
        // "deep" belongs to neither the top nor a direct reference, so it gives no probe, while
        // its component's rectangle still counts as a conductor.
        EXPECT_TRUE(g->probes.empty());
        EXPECT_TRUE(g->state.path_components.empty());
    });
}

TEST(ShapeGathering, PlacementErrorsStopTheWalk) {
    auto cell = component("Cell");
    add_rectangle(*cell, metal, box(0, 0, 100, 100));
    auto top = component("Top");
    // The first element ends just inside the coordinate range; the second one's translation leaves
    // it, and the reference after it is never reached.
    const int64_t far = 9223372036854775000;
    add_reference(*top, cell, Placing{{{far, 0}}, 0.0, 1.0, false, 2, 1, {{1000, 0}}});
    add_reference(*top, cell, Placing{{{0, 0}}});
    const auto g = gather(*top);
    EXPECT_EQ(g->errors.level, ErrorHandler::error_level);
    EXPECT_EQ(g->errors.message, "Reference transformation moves coordinates beyond the integer range.");
    // What was gathered before the error stays in the output, so a caller has to check the error
    // level before using the conductors.
    EXPECT_EQ(bounds_of(g->conductors), (std::vector<Box2i>{box(far, 0, far + 100, 100)}));
    EXPECT_TRUE(g->state.path_components.empty());
    EXPECT_TRUE(g->state.transform_stack.empty());
}

}  // namespace
}  // namespace tessel::test_shape_gathering
