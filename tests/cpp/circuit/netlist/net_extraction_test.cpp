// Net extraction and net conductors: terminals grouped by the islands they touch, the multi-island
// warning, zero-area probes, dangling terminals, net order, conductor lists and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "core/error_handler.hpp"
#include "layout/polygon.hpp"

namespace tessel::test_net_extraction {
namespace {

using circuit_fixtures::add_rectangle;
using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::component;
using circuit_fixtures::options_with_layers;
using circuit_fixtures::Placing;
using circuit_fixtures::port_with_profiles;
using circuit_fixtures::technology;

const Layer metal{1, 0};
const Layer via{2, 0};
const Layer marker{5, 0};

NetMember member(int64_t reference, std::string terminal, uint64_t repetition = 0, std::string port = {}) {
    return NetMember{reference, std::move(terminal), repetition, std::move(port)};
}

struct Extraction {
    ExtractionResult result;
    ErrorHandler errors;
};

std::unique_ptr<Extraction> extract(const Component& c, const ConnectivityOptions& options,
                                    bool collect_conductors = false) {
    auto e = std::make_unique<Extraction>();
    extract_nets(e->result, c, options, e->errors, collect_conductors);
    return e;
}

const ConnectivityOptions metal_only = options_with_layers({metal});

std::vector<Box2i> bounds_of(const std::vector<LayeredPolygon>& pieces) {
    std::vector<Box2i> result;
    for (const auto& p : pieces) result.push_back(p.polygon.bounds());
    return result;
}

TEST(NetExtraction, ConductorsWithoutTerminalsGiveNoNets) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    const auto e = extract(*top, metal_only, true);
    EXPECT_EQ(e->errors.level, ErrorHandler::none);
    EXPECT_TRUE(e->result.nets.empty());
    EXPECT_TRUE(e->result.net_conductors.empty());
    EXPECT_TRUE(e->result.warnings.empty());
}

TEST(NetExtraction, TerminalsOnOneIslandFormOneSortedNet) {
    // A wire built of two touching pieces; the component's own terminal sits on its right end and
    // two lattice elements of a pad cell on its left end and middle.
    auto pad = component("Pad");
    add_terminal(*pad, "t", metal, box(0, 0, 100, 100));
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, metal, box(1000, 0, 2000, 100));
    add_terminal(*top, "z", metal, box(1900, 0, 2000, 100));
    add_reference(*top, component("Empty"));
    add_reference(*top, pad, Placing{{{0, 0}}, 0.0, 1.0, false, 2, 1, {{500, 0}}});

    const auto e = extract(*top, metal_only);
    EXPECT_EQ(e->errors.level, ErrorHandler::none) << e->errors.message;
    ASSERT_EQ(e->result.nets.size(), 1u);
    EXPECT_EQ(e->result.nets[0], (Net{member(-1, "z"), member(1, "t", 0), member(1, "t", 1)}));
    EXPECT_TRUE(e->result.net_conductors.empty());  // not asked for
}

TEST(NetExtraction, AProbeOnTwoIslandsIsWarnedAboutAndIgnored) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, metal, box(1200, 0, 2000, 100));
    add_terminal(*top, "bridge", metal, box(900, 0, 1300, 100));
    add_terminal(*top, "left", metal, box(0, 0, 100, 100));
    add_terminal(*top, "right", metal, box(1900, 0, 2000, 100));

    const auto e = extract(*top, metal_only);
    EXPECT_EQ(e->errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(e->errors.warnings,
              (std::vector<std::string>{
                  "Terminal probe 'bridge' touches multiple disconnected conductor islands and will be ignored."}));
    EXPECT_EQ(e->result.nets, (std::vector<Net>{{member(-1, "left")}, {member(-1, "right")}}));
    // The result keeps no warnings of its own.
    EXPECT_TRUE(e->result.warnings.empty());
}

TEST(NetExtraction, TerminalsOverNoConductorOfTheirLayer) {
    // A metal wire with a via terminal over it and a plain and a port terminal off it; the via
    // layer conducts but has no piece there.
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_terminal(*top, "on", metal, box(0, 0, 100, 100));
    add_terminal(*top, "via", via, box(400, 0, 500, 100));
    add_terminal(*top, "off", metal, box(5000, 0, 5100, 100));
    top->set_port(port_with_profiles({{8000, 0}}, 0.0, {{"p", PathProfile{400, 0, metal}}}), "P");

    const auto e = extract(*top, options_with_layers({metal, via}), true);
    EXPECT_EQ(e->errors.level, ErrorHandler::none) << e->errors.message;
    // The plain terminals over nothing are nets of their own with no conductors; the port's is not.
    EXPECT_EQ(e->result.nets, (std::vector<Net>{{member(-1, "off")}, {member(-1, "on")}, {member(-1, "via")}}));
    ASSERT_EQ(e->result.net_conductors.size(), 3u);
    EXPECT_TRUE(e->result.net_conductors[0].empty());
    EXPECT_EQ(bounds_of(e->result.net_conductors[1]), (std::vector<Box2i>{box(0, 0, 1000, 100)}));
    EXPECT_TRUE(e->result.net_conductors[2].empty());
}

TEST(NetExtraction, ZeroAreaProbesAttachByTheirCentre) {
    // A metal frame with a square hole: outer [0, 1000]², hole [200, 800]². A port facing +x puts a
    // zero-width terminal across itself, centred on the port.
    struct Case {
        const char* what;
        Vector2i center;
        bool attaches;
    };
    const std::vector<Case> cases = {
        {"on the outer edge", {{1000, 500}}, true},
        {"on an outer corner", {{1000, 1000}}, true},
        {"inside the metal", {{100, 500}}, true},
        {"on the edge of the hole", {{200, 500}}, false},
        {"on a corner of the hole", {{800, 800}}, false},
        {"inside the hole", {{500, 500}}, false},
        {"outside", {{1100, 500}}, false},
    };
    for (const Case& c : cases) {
        auto top = component("Top");
        top->structures[metal].push_back(
            std::make_shared<Polygon>(Ring{{{0, 0}}, {{1000, 0}}, {{1000, 1000}}, {{0, 1000}}},
                                      std::vector<Ring>{{{{200, 200}}, {{200, 800}}, {{800, 800}}, {{800, 200}}}}));
        add_terminal(*top, "w", metal, box(0, 0, 100, 100));
        top->set_port(port_with_profiles(c.center, 0.0, {{"s", PathProfile{200, 0, metal}}}), "P");

        const auto e = extract(*top, metal_only);
        EXPECT_EQ(e->errors.level, ErrorHandler::none) << c.what;
        const Net expected = c.attaches ? Net{member(-1, "s", 0, "P"), member(-1, "w")} : Net{member(-1, "w")};
        EXPECT_EQ(e->result.nets, std::vector<Net>{expected}) << c.what;
    }
}

TEST(NetExtraction, NetsAreOrderedByFirstMemberAndListTheirPiecesInGatheringOrder) {
    // Island 1: a metal wire and a via pad on its right end (a connected pair); island 2: a metal
    // wire placed through a reference. Terminals are named so that the island order (by first
    // piece) differs from the net order.
    auto t = technology({{metal, true, false}, {via, true, false}}, {{metal, via}});
    auto cell = component("Cell", t);
    add_rectangle(*cell, metal, box(0, 0, 1000, 100));
    add_terminal(*cell, "a", metal, box(0, 0, 100, 100));
    auto top = component("Top", t);
    add_rectangle(*top, via, box(900, 0, 1000, 100));
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, metal, box(0, 5000, 1000, 5100));
    add_terminal(*top, "b", via, box(900, 0, 1000, 100));
    add_terminal(*top, "c", metal, box(0, 5000, 100, 5100));
    add_terminal(*top, "d", metal, box(0, 9000, 100, 9100));  // over nothing
    add_reference(*top, cell, Placing{{{0, 5000}}});

    const auto e = extract(*top, {}, true);
    EXPECT_EQ(e->errors.level, ErrorHandler::none) << e->errors.message;
    EXPECT_EQ(e->result.nets,
              (std::vector<Net>{{member(-1, "b")}, {member(-1, "c"), member(0, "a")}, {member(-1, "d")}}));
    ASSERT_EQ(e->result.net_conductors.size(), 3u);
    // Top's metal pieces, then its via piece, then the cell's piece: the gathering order.
    const auto& first = e->result.net_conductors[0];
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].layer, metal);
    EXPECT_EQ(first[0].polygon.bounds(), box(0, 0, 1000, 100));
    EXPECT_EQ(first[1].layer, via);
    EXPECT_EQ(first[1].polygon.bounds(), box(900, 0, 1000, 100));
    EXPECT_EQ(bounds_of(e->result.net_conductors[1]),
              (std::vector<Box2i>{box(0, 5000, 1000, 5100), box(0, 5000, 1000, 5100)}));
    EXPECT_TRUE(e->result.net_conductors[2].empty());
}

TEST(NetExtraction, AbutmentOptionReachesTheIslands) {
    // A metal wire and a via wire sharing only an edge, each with a terminal.
    auto t = technology({{metal, true, false}, {via, true, false}}, {{metal, via}});
    auto top = component("Top", t);
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, via, box(1000, 0, 2000, 100));
    add_terminal(*top, "m", metal, box(0, 0, 100, 100));
    add_terminal(*top, "v", via, box(1900, 0, 2000, 100));
    ConnectivityOptions options;
    EXPECT_EQ(extract(*top, options)->result.nets, (std::vector<Net>{{member(-1, "m"), member(-1, "v")}}));
    options.connect_by_abutment = false;
    EXPECT_EQ(extract(*top, options)->result.nets, (std::vector<Net>{{member(-1, "m")}, {member(-1, "v")}}));
}

TEST(NetExtraction, DeviceMarkersSplitAWireIntoTwoNets) {
    auto t = technology({{metal, true, false}, {marker, false, true}});
    auto top = component("Top", t);
    add_rectangle(*top, metal, box(0, 0, 3000, 100));
    add_rectangle(*top, marker, box(1000, -100, 2000, 200));
    add_terminal(*top, "a", metal, box(0, 0, 100, 100));
    add_terminal(*top, "b", metal, box(2900, 0, 3000, 100));
    const auto e = extract(*top, {}, true);
    EXPECT_EQ(e->errors.level, ErrorHandler::none) << e->errors.message;
    EXPECT_EQ(e->result.nets, (std::vector<Net>{{member(-1, "a")}, {member(-1, "b")}}));
    ASSERT_EQ(e->result.net_conductors.size(), 2u);
    EXPECT_EQ(bounds_of(e->result.net_conductors[0]), (std::vector<Box2i>{box(0, 0, 1000, 100)}));
    EXPECT_EQ(bounds_of(e->result.net_conductors[1]), (std::vector<Box2i>{box(2000, 0, 3000, 100)}));

    // Without device layers nothing is cut.
    ConnectivityOptions uncut;
    uncut.device_layers = SortedLayerSet{};
    EXPECT_EQ(extract(*top, uncut)->result.nets, (std::vector<Net>{{member(-1, "a"), member(-1, "b")}}));
}

TEST(NetExtraction, NoConductiveLayersGiveNothingAndSayNothing) {
    auto t = technology({{metal, true, false}});
    auto top = component("Top", t);
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_terminal(*top, "a", metal, box(0, 0, 100, 100));
    ASSERT_EQ(extract(*top, {})->result.nets.size(), 1u);
    const auto e = extract(*top, options_with_layers({}), true);
    EXPECT_EQ(e->errors.level, ErrorHandler::none);
    EXPECT_TRUE(e->errors.message.empty());
    EXPECT_TRUE(e->result.nets.empty());
    EXPECT_TRUE(e->result.net_conductors.empty());
}

TEST(NetExtraction, FailuresLeaveTheResultEmpty) {
    const std::string conflict =
        "Layer (1, 0) is both conductive and a device layer. A device marker removes the conductor beneath it, so "
        "it cannot be a conductor itself.";
    auto both = component("Both", technology({{metal, true, true}}));
    add_rectangle(*both, metal, box(0, 0, 1000, 100));
    add_terminal(*both, "a", metal, box(0, 0, 100, 100));

    auto cyclic = component("Cyclic");
    add_rectangle(*cyclic, metal, box(0, 0, 1000, 100));
    add_terminal(*cyclic, "a", metal, box(0, 0, 100, 100));
    auto inner = component("Inner");
    add_reference(*cyclic, inner);
    add_reference(*inner, cyclic);

    struct Case {
        const char* what;
        const Component* top;
        ConnectivityOptions options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"layer conflict", both.get(), {}, conflict},
        {"reference cycle", cyclic.get(), metal_only,
         "Cyclic component hierarchy encountered during connectivity extraction."},
    };
    for (const Case& c : cases) {
        const auto e = extract(*c.top, c.options, true);
        EXPECT_EQ(e->errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(e->errors.message, c.message) << c.what;
        EXPECT_TRUE(e->result.nets.empty()) << c.what;
        EXPECT_TRUE(e->result.net_conductors.empty()) << c.what;

        // The net conductors pass the error on, unless the caller holds one already.
        ErrorHandler errors;
        EXPECT_TRUE(extract_net_conductors(*c.top, c.options, errors).empty()) << c.what;
        EXPECT_EQ(errors.level, ErrorHandler::error_level) << c.what;
        EXPECT_EQ(errors.message, c.message) << c.what;
        ErrorHandler earlier;
        earlier.error("earlier");
        EXPECT_TRUE(extract_net_conductors(*c.top, c.options, earlier).empty()) << c.what;
        EXPECT_EQ(earlier.message, "earlier") << c.what;
    }
    inner->references.clear();

    // Excluding the doubly flagged layer leaves it a device layer only: nothing conducts.
    ConnectivityOptions excluded;
    excluded.excluded_layers = {metal};
    const auto e = extract(*both, excluded);
    EXPECT_EQ(e->errors.level, ErrorHandler::none);
    EXPECT_TRUE(e->result.nets.empty());
}

TEST(NetConductors, OneEntryPerNetAndNoWarnings) {
    auto top = component("Top");
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, metal, box(1000, 0, 1100, 800));
    add_rectangle(*top, metal, box(3000, 0, 4000, 100));
    add_rectangle(*top, metal, box(4200, 0, 5000, 100));
    add_terminal(*top, "a", metal, box(0, 0, 100, 100));
    add_terminal(*top, "b", metal, box(1000, 700, 1100, 800));
    add_terminal(*top, "bridge", metal, box(3900, 0, 4300, 100));  // on two islands
    add_terminal(*top, "off", metal, box(9000, 0, 9100, 100));

    ErrorHandler errors;
    const auto conductors = extract_net_conductors(*top, metal_only, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(errors.warnings.empty());
    // Nets: {a, b} on the L of the first two pieces, and "off" over nothing.
    ASSERT_EQ(conductors.size(), 2u);
    EXPECT_EQ(bounds_of(conductors[0]), (std::vector<Box2i>{box(0, 0, 1000, 100), box(1000, 0, 1100, 800)}));
    for (const auto& piece : conductors[0]) EXPECT_EQ(piece.layer, metal);
    EXPECT_TRUE(conductors[1].empty());
    // The same nets as the extraction without conductors.
    const auto e = extract(*top, metal_only);
    EXPECT_EQ(e->result.nets, (std::vector<Net>{{member(-1, "a"), member(-1, "b")}, {member(-1, "off")}}));

    auto bare = component("Bare");
    add_rectangle(*bare, metal, box(0, 0, 1000, 100));
    EXPECT_TRUE(extract_net_conductors(*bare, metal_only, errors).empty());
}

}  // namespace
}  // namespace tessel::test_net_extraction
