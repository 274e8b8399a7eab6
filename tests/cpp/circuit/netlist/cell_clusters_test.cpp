// Extraction cell by cell against the flat extraction on random hierarchies: the same nets, the
// same warnings and, through the caches, the same netlists; and the trees it leaves to the flat
// extraction.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/cell_clusters.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "circuit/netlist/netlist.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/shape_gathering.hpp"
#include "core/error_handler.hpp"
#include "layout/path.hpp"
#include "layout/path_profiles.hpp"
#include "layout/polygon.hpp"
#include "layout/reference.hpp"

namespace tessel::test_cell_clusters {
namespace {

using namespace circuit_fixtures;

const Layer m1{1, 0};
const Layer m2{2, 0};
const Layer m3{3, 0};
constexpr int64_t unit = 1000;

struct Tree {
    std::shared_ptr<Component> top;
    int references = 0;
};

// An L of two arms, `size` units long, with its corner at (x, y).
std::shared_ptr<Polygon> l_shape(int64_t x, int64_t y, int64_t size) {
    const int64_t s = size * unit;
    const int64_t w = unit;
    return std::make_shared<Polygon>(
        Ring{{{x, y}}, {{x + s, y}}, {{x + s, y + w}}, {{x + w, y + w}}, {{x + w, y + s}}, {{x, y + s}}});
}

// Components on three layers, each placing some of those made before it with random quarter
// turns, reflections and lattices, with terminals and ports (whose terminals have no area) at
// random places: pieces of one component meet pieces of the elements it places and elements meet
// each other often, on a grid of `unit`.
Tree random_tree(std::mt19937& random, int cells, bool exact = true) {
    auto t = technology({{m1, true}, {m2, true}, {m3, true}}, {{m1, m2}});
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const Layer layers[] = {m1, m2, m3};
    std::vector<std::shared_ptr<Component>> made;
    Tree tree;
    for (int c = 0; c < cells; ++c) {
        auto cell = component("c" + std::to_string(c), t);
        const int pieces = 1 + pick(4);
        for (int p = 0; p < pieces; ++p) {
            const Layer& layer = layers[pick(3)];
            const int64_t x = pick(8) * unit;
            const int64_t y = pick(8) * unit;
            if (pick(4) == 0) {
                cell->structures[layer].push_back(l_shape(x, y, 2 + pick(3)));
            } else {
                add_rectangle(*cell, layer, box(x, y, x + (1 + pick(5)) * unit, y + (1 + pick(2)) * unit));
            }
        }
        for (int k = 0, terminals = pick(4); k < terminals; ++k) {
            const int64_t x = pick(8) * unit;
            const int64_t y = pick(8) * unit;
            add_terminal(*cell, "t" + std::to_string(k), layers[pick(3)], box(x, y, x + unit, y + unit));
        }
        if (pick(3) == 0)
            cell->set_port(port_with_profiles({{pick(8) * unit, pick(8) * unit}}, 90.0 * pick(4),
                                              {{"s", PathProfile{2 * unit, 0, layers[pick(2)]}}}),
                           "P");
        if (!made.empty()) {
            const int placed = 1 + pick(3);
            for (int r = 0; r < placed; ++r) {
                Placing placing;
                placing.origin = Vector2i{{(pick(13) - 4) * unit, (pick(13) - 4) * unit}};
                placing.rotation = exact ? 90.0 * pick(4) : (pick(2) ? 30.0 : 0.0);
                placing.x_reflection = pick(2) == 1;
                if (pick(3) == 0) {
                    placing.columns = 1 + pick(3);
                    placing.rows = 1 + pick(2);
                    placing.spacing = Vector2i{{(3 + pick(4)) * unit, (3 + pick(4)) * unit}};
                }
                add_reference(*cell, made[pick(int(made.size()))], placing);
                ++tree.references;
            }
        }
        made.push_back(cell);
    }
    tree.top = made.back();
    return tree;
}

struct Extracted {
    ExtractionResult result;
    ErrorHandler errors;
};

Extracted extract(const Component& top, const ConnectivityOptions& options, bool flat) {
    Extracted e;
    // Asking for the conductors takes the flat road.
    extract_nets(e.result, top, options, e.errors, flat);
    e.result.net_conductors.clear();
    return e;
}

bool clustered(const Component& top, const ConnectivityOptions& options) {
    const SortedLayerSet conductive = effective_conductive_layers(top, options);
    const LayerPairSet pairs = selected_layer_pairs(top, options, conductive);
    GatherState state;
    return CellClusters::build(top, conductive, extraction_device_layers(top, options), options, pairs, state) !=
           nullptr;
}

ConnectivityOptions abutting(bool connect_by_abutment) {
    ConnectivityOptions options;
    options.connect_by_abutment = connect_by_abutment;
    return options;
}

TEST(CellClusters, RandomHierarchiesGiveTheFlatNetsAndWarnings) {
    std::mt19937 random(20261216);
    int multi_member_nets = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const Tree tree = random_tree(random, 2 + trial % 6);
        for (const bool abutment : {true, false}) {
            const ConnectivityOptions options = abutting(abutment);
            ASSERT_TRUE(clustered(*tree.top, options)) << trial;
            const Extracted flat = extract(*tree.top, options, true);
            const Extracted cells = extract(*tree.top, options, false);
            ASSERT_EQ(cells.result.nets, flat.result.nets) << "trial " << trial << " abutment " << abutment;
            EXPECT_EQ(cells.errors.level, flat.errors.level) << trial;
            EXPECT_EQ(cells.errors.warnings, flat.errors.warnings) << trial;
            for (const Net& net : flat.result.nets) multi_member_nets += net.size() > 1;
        }
    }
    // The trees are joined enough for the comparison to mean something.
    EXPECT_GT(multi_member_nets, 150);
}

TEST(CellClusters, RandomHierarchiesGiveTheFlatNetlists) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 60; ++trial) {
        const Tree tree = random_tree(random, 3 + trial % 4);
        const ConnectivityOptions options;
        clear_netlist_caches();
        Netlist by_cells;
        ErrorHandler cell_errors;
        get_netlist(by_cells, *tree.top, cell_errors, true, true, options, nullptr);

        // The same call with the flat extraction's result put in the cache under the same key.
        clear_netlist_caches();
        std::string key;
        ASSERT_TRUE(hierarchy_cache_key(*tree.top, key, true));
        append_connectivity_option_key(key, options);
        Extracted flat = extract(*tree.top, options, true);
        ASSERT_FALSE(flat.errors.has_error());
        auto stored = std::make_shared<ExtractionResult>(std::move(flat.result));
        stored->warnings = flat.errors.warnings;
        connectivity_cache.insert(key, std::move(stored), connectivity_cache.current_generation());
        Netlist by_flat;
        ErrorHandler flat_errors;
        get_netlist(by_flat, *tree.top, flat_errors, true, true, options, nullptr);

        EXPECT_EQ(by_cells.nets, by_flat.nets) << trial;
        EXPECT_EQ(by_cells.terminals, by_flat.terminals) << trial;
        EXPECT_EQ(by_cells.connections, by_flat.connections) << trial;
        EXPECT_EQ(cell_errors.warnings, flat_errors.warnings) << trial;
    }
    clear_netlist_caches();
}

TEST(CellClusters, TreesItCannotPlaceExactlyAreLeftToTheFlatExtraction) {
    std::mt19937 random(3);
    int declined = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const Tree tree = random_tree(random, 4, false);
        const ConnectivityOptions options;
        declined += !clustered(*tree.top, options);
        // Whichever road it takes, the nets are the flat ones.
        EXPECT_EQ(extract(*tree.top, options, false).result.nets, extract(*tree.top, options, true).result.nets);
    }
    EXPECT_GT(declined, 0);

    // A cycle, a black box and a device marker each decline; the flat extraction reports or
    // handles them.
    auto t = technology({{m1, true}, {m2, false, true}});
    auto a = component("a", t);
    auto b = component("b", t);
    add_rectangle(*a, m1, box(0, 0, unit, unit));
    add_reference(*a, b);
    add_reference(*b, a);
    EXPECT_FALSE(clustered(*a, ConnectivityOptions{}));
    b->references.clear();  // the cycle would keep both components alive past the test

    auto cell = component("cell", t);
    add_rectangle(*cell, m1, box(0, 0, unit, unit));
    auto top = component("top", t);
    add_reference(*top, cell);
    EXPECT_TRUE(clustered(*top, ConnectivityOptions{}));
    ConnectivityOptions boxed;
    boxed.black_boxes.insert(cell);
    EXPECT_FALSE(clustered(*top, boxed));
    add_rectangle(*cell, m2, box(0, 0, unit, unit));
    EXPECT_FALSE(clustered(*top, ConnectivityOptions{}));

    // Elements stacked on one another would be compared pair by pair: far more work than placing
    // every piece once, so the flat extraction takes them.
    auto strips = component("strips", t);
    for (int i = 0; i < 50; ++i) add_rectangle(*strips, m1, box(0, 3 * i * unit, 40 * unit, (3 * i + 1) * unit));
    add_terminal(*strips, "a", m1, box(0, 0, unit, unit));
    auto stack = component("stack", t);
    for (int i = 0; i < 200; ++i) add_reference(*stack, strips, Placing{{{(i % 2) * unit, 0}}});
    EXPECT_FALSE(clustered(*stack, ConnectivityOptions{}));
    const Extracted flat = extract(*stack, ConnectivityOptions{}, true);
    EXPECT_EQ(extract(*stack, ConnectivityOptions{}, false).result.nets, flat.result.nets);
    ASSERT_EQ(flat.result.nets.size(), 1u);
    EXPECT_EQ(flat.result.nets[0].size(), 200u);
}

// The clustering and the flat extraction that takes over share one conversion cache; a conversion
// that warned while clustering must still warn in the flat extraction.
TEST(CellClusters, AFlatExtractionTakingOverReportsWhatConvertingReports) {
    const std::string twisted_warning = "Path outline does not form a valid polygon; the path is treated as empty.";
    auto t = technology({{m1, true}});
    auto cell = component("cell", t);
    add_rectangle(*cell, m1, box(0, 0, 4 * unit, unit));
    // Edges that cross and cancel: converting it warns every time.
    auto twisted = std::make_shared<Path>(Vector2i{{0, 2 * unit}}, 0, 0);
    ErrorHandler built;
    twisted->segment({Vector2i{{100 * unit, 2 * unit}}}, false, false, -1, 0, 10000,
                     std::make_shared<LinearPathInterpolator>(20.0 * unit, -20.0 * unit), nullptr, built);
    ASSERT_FALSE(built.has_error());
    cell->structures[m1].push_back(twisted);
    add_terminal(*cell, "a", m1, box(0, 0, unit, unit));
    add_terminal(*cell, "b", m1, box(3 * unit, 0, 4 * unit, unit));
    auto top = component("top", t);
    add_reference(*top, cell);
    add_reference(*top, cell, Placing{{{10 * unit, 0}}});

    EXPECT_FALSE(clustered(*top, ConnectivityOptions{}));
    const Extracted cells = extract(*top, ConnectivityOptions{}, false);
    const Extracted flat = extract(*top, ConnectivityOptions{}, true);
    EXPECT_EQ(cells.result.nets, flat.result.nets);
    EXPECT_EQ(cells.result.nets.size(), 2u);
    EXPECT_EQ(cells.errors.warnings, flat.errors.warnings);
    EXPECT_EQ(cells.errors.warnings, std::vector<std::string>{twisted_warning});
}

}  // namespace
}  // namespace tessel::test_cell_clusters
