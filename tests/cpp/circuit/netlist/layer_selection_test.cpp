// Extraction layer selection: the effective conductive layers, the selected layer pairs and the
// device layers from technology and options, and the conductor/device conflict.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "core/error_handler.hpp"

namespace tessel::test_layer_selection {
namespace {

using circuit_fixtures::component;
using circuit_fixtures::technology;

// The layer numbers rise from A to D, so a pair written with the earlier letter first, such as {A,
// C}, is already in normalised order.
const Layer A{1, 0};
const Layer B{2, 0};
const Layer C{3, 0};
const Layer D{4, 0};

// Field order matters: the expected values in the tables below are brace lists that fill
// conductive, pairs and device in turn.
struct Selection {
    SortedLayerSet conductive;
    LayerPairSet pairs;
    SortedLayerSet device;
};

// The conductive set is computed first because the pair selection takes it as an argument and
// drops pairs with an end outside it. The device layers depend on neither result.
Selection select(const Component& c, const ConnectivityOptions& options) {
    Selection s;
    s.conductive = effective_conductive_layers(c, options);
    s.pairs = selected_layer_pairs(c, options, s.conductive);
    s.device = extraction_device_layers(c, options);
    return s;
}

// D carries neither flag and appears in neither set; B is a device marker only and stays out of
// the conductive set.
TEST(LayerSelection, FlaggedLayersReadEitherFlag) {
    const auto t = technology({{A, true, false}, {B, false, true}, {C, true, false}, {D, false, false}});
    EXPECT_EQ(flagged_layers(*t, LayerFlag::conductive), (SortedLayerSet{A, C}));
    EXPECT_EQ(flagged_layers(*t, LayerFlag::device_marker), (SortedLayerSet{B}));
    t->layers["missing"] = nullptr;  // an empty entry is passed over
    EXPECT_EQ(flagged_layers(*t, LayerFlag::conductive), (SortedLayerSet{A, C}));
}

TEST(LayerSelection, TechnologyAndOptionsDecideTheSets) {
    // Conductive A, device D; the technology connects (B, C) and (A, C).
    const auto t = technology({{A, true, false}, {D, false, true}}, {{B, C}, {A, C}});
    struct Case {
        const char* what;
        ConnectivityOptions options;
        Selection expected;
    };
    // Applies one edit to default options, so a row differs from the defaults in a single field.
    // The parameter is auto because each lambda has a type of its own.
    auto with = [](auto edit) {
        ConnectivityOptions o;
        edit(o);
        return o;
    };
    // B and C have no flag here and conduct only through the technology's pairs. Excluding B
    // removes (B, C), yet C stays because (A, C) still brings it in. Explicit layers {A, B} leave
    // no pair, since both technology pairs end on C. An optional set that is present but empty
    // chooses nothing, while an absent one falls back to the technology.
    const std::vector<Case> cases = {
        {"technology only: flagged layers and both layers of every pair", {}, {{A, B, C}, {{A, C}, {B, C}}, {D}}},
        {"an excluded layer drops its pairs",
         with([](ConnectivityOptions& o) { o.excluded_layers = {B}; }),
         {{A, C}, {{A, C}}, {D}}},
        {"explicit layers keep only pairs between them",
         with([](ConnectivityOptions& o) { o.conductive_layers = SortedLayerSet{A, B}; }),
         {{A, B}, {}, {D}}},
        {"explicit but empty layers",
         with([](ConnectivityOptions& o) { o.conductive_layers = SortedLayerSet{}; }),
         {{}, {}, {D}}},
        {"an excluded connection still adds its layers",
         with([](ConnectivityOptions& o) { o.excluded_layer_connections = {{B, C}}; }),
         {{A, B, C}, {{A, C}}, {D}}},
        {"explicit pairs replace the technology's",
         with([](ConnectivityOptions& o) { o.connected_layers = LayerPairSet{{A, B}}; }),
         {{A, B}, {{A, B}}, {D}}},
        {"explicit but empty pairs add no layers and select none",
         with([](ConnectivityOptions& o) { o.connected_layers = LayerPairSet{}; }),
         {{A}, {}, {D}}},
        {"explicit device layers",
         with([](ConnectivityOptions& o) { o.device_layers = SortedLayerSet{B, C}; }),
         {{A, B, C}, {{A, C}, {B, C}}, {B, C}}},
        {"explicit but empty device layers",
         with([](ConnectivityOptions& o) { o.device_layers = SortedLayerSet{}; }),
         {{A, B, C}, {{A, C}, {B, C}}, {}}},
    };
    const auto c = component("top", t);
    for (const Case& k : cases) {
        const Selection s = select(*c, k.options);
        EXPECT_EQ(s.conductive, k.expected.conductive) << k.what;
        EXPECT_EQ(s.pairs, k.expected.pairs) << k.what;
        EXPECT_EQ(s.device, k.expected.device) << k.what;
    }
}

TEST(LayerSelection, PairsAreNormalisedAndSelfPairsDropped) {
    const auto t = technology({{A, true, false}, {C, true, false}});
    const auto c = component("top", t);
    // Pairs given the larger layer first (and one of a layer with itself) come out normalised; the
    // datatype orders layers of one number.
    const Layer A5{1, 5};
    ConnectivityOptions options;
    // {C, A} comes out as (A, C) and {A5, A} as (A, A5), since datatype 0 sorts before 5. A5 is
    // not in the technology and conducts only because a pair names it.
    options.connected_layers = LayerPairSet{{C, A}, {A, A}, {A5, A}};
    const auto conductive = effective_conductive_layers(*c, options);
    EXPECT_EQ(conductive, (SortedLayerSet{A, A5, C}));
    const LayerPairSet pairs = selected_layer_pairs(*c, options, conductive);
    EXPECT_EQ(pairs, (LayerPairSet{{A, C}, {A, A5}}));
    // This removes the pair that the options gave as {C, A}. The conductive set from above still
    // holds, because an excluded connection takes no layer away.
    options.excluded_layer_connections = {{A, C}};
    EXPECT_EQ(selected_layer_pairs(*c, options, conductive), (LayerPairSet{{A, A5}}));
}

TEST(LayerSelection, WithoutTechnologyOnlyTheOptionsCount) {
    const auto c = component("bare");
    ConnectivityOptions options;
    EXPECT_TRUE(select(*c, options).conductive.empty());
    options.conductive_layers = SortedLayerSet{A, B};
    options.connected_layers = LayerPairSet{{A, B}};
    options.device_layers = SortedLayerSet{D};
    const Selection s = select(*c, options);
    EXPECT_EQ(s.conductive, (SortedLayerSet{A, B}));
    // Both layers conduct and the explicit pair lies between them, yet it is not selected: without
    // a technology there are no pairs.
    EXPECT_TRUE(s.pairs.empty());
    EXPECT_EQ(s.device, (SortedLayerSet{D}));
}

TEST(LayerSelection, ConflictNamesTheFirstLayerBothConductiveAndDevice) {
    const std::string rest =
        " is both conductive and a device layer. A device marker removes the conductor beneath it, so it cannot be a "
        "conductor itself.";
    ErrorHandler errors;
    EXPECT_TRUE(check_device_layers({D}, {A, B}, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
    // B and (5, 0) are in both sets; the message names the lower one, (2, 0).
    EXPECT_FALSE(check_device_layers({A, B, Layer{5, 0}}, {B, Layer{5, 0}}, errors));
    EXPECT_EQ(errors.message, "Layer (2, 0)" + rest);
    // The first error wins.
    EXPECT_FALSE(check_device_layers({Layer{5, 0}}, {Layer{5, 0}}, errors));
    EXPECT_EQ(errors.message, "Layer (2, 0)" + rest);
}

TEST(LayerSelection, ExcludingABothFlaggedLayerLeavesItADeviceLayer) {
    const auto t = technology({{A, true, false}, {B, true, true}});
    const auto c = component("top", t);
    ConnectivityOptions options;
    Selection s = select(*c, options);
    ErrorHandler errors;
    EXPECT_FALSE(check_device_layers(s.device, s.conductive, errors));
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    // Exclusion acts on the conductive side only: B leaves {A, B} but stays in the device set, so
    // the two sets no longer overlap.
    options.excluded_layers = {B};
    s = select(*c, options);
    // A new handler is needed because the first one still holds its error.
    ErrorHandler clean;
    EXPECT_TRUE(check_device_layers(s.device, s.conductive, clean));
    EXPECT_EQ(s.conductive, (SortedLayerSet{A}));
    EXPECT_EQ(s.device, (SortedLayerSet{B}));
}

}  // namespace
}  // namespace tessel::test_layer_selection
