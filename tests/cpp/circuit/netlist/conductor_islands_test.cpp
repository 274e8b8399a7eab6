// Conductor islands: contact on one layer, connection across selected layer pairs with and without
// abutment, the smallest-position roots of the union-find, and the box queries of the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "../circuit_fixtures.hpp"
#include "circuit/netlist/conductor_islands.hpp"
#include "core/error_handler.hpp"

namespace tessel::test_conductor_islands {
namespace {

using circuit_fixtures::box;
using circuit_fixtures::box_piece;
using circuit_fixtures::piece;

const Layer metal{1, 0};
const Layer via{2, 0};
const Layer poly{3, 0};

// An L whose notch is the square [100, 400] x [100, 400].
ConductorPolygon l_shape(const Layer& layer) {
    return piece(layer, {{{0, 0}}, {{400, 0}}, {{400, 100}}, {{100, 100}}, {{100, 400}}, {{0, 400}}});
}

ConductorPolygon frame(const Layer& layer) {
    return piece(layer, {{{0, 0}}, {{1000, 0}}, {{1000, 1000}}, {{0, 1000}}},
                 {{{{200, 200}}, {{200, 800}}, {{800, 800}}, {{800, 200}}}});
}

// Whether the first two pieces end on one island; the join reports nothing.
bool joined(const std::vector<ConductorPolygon>& pieces, const LayerPairSet& pairs, bool abutment) {
    ConductorIslands islands(pieces);
    ErrorHandler errors;
    islands.join(pairs, abutment, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return islands.find(0) == islands.find(1);
}

ConductorPolygon on_layer(ConductorPolygon piece, const Layer& layer) {
    piece.layer = layer;
    return piece;
}

TEST(ConductorIslands, PiecesOnOneLayerJoinOnAnyContact) {
    struct Case {
        const char* what;
        ConductorPolygon first;
        ConductorPolygon second;
        bool joined;
    };
    const std::vector<Case> cases = {
        {"rectangles sharing a corner", box_piece(metal, box(0, 0, 400, 400)),
         box_piece(metal, box(400, 400, 800, 800)), true},
        {"rectangles sharing an edge", box_piece(metal, box(0, 0, 400, 400)), box_piece(metal, box(400, 100, 800, 300)),
         true},
        {"overlapping rectangles", box_piece(metal, box(0, 0, 400, 400)), box_piece(metal, box(200, 200, 600, 600)),
         true},
        {"rectangles one grid step apart", box_piece(metal, box(0, 0, 400, 400)),
         box_piece(metal, box(500, 0, 800, 400)), false},
        {"L and a square in its notch, apart", l_shape(metal), box_piece(metal, box(200, 200, 400, 400)), false},
        {"L and a square filling its notch", l_shape(metal), box_piece(metal, box(100, 100, 400, 400)), true},
        {"square in a hole, apart", frame(metal), box_piece(metal, box(300, 300, 700, 700)), false},
        {"square on the edge of a hole", frame(metal), box_piece(metal, box(200, 300, 700, 700)), true},
        {"square inside a larger one", box_piece(metal, box(0, 0, 1000, 1000)),
         box_piece(metal, box(300, 300, 700, 700)), true},
    };
    for (const Case& c : cases) {
        for (const bool abutment : {true, false}) {
            // Neither the pair set nor the abutment flag matters on one layer.
            EXPECT_EQ(joined({c.first, c.second}, {}, abutment), c.joined) << c.what << ", abutment " << abutment;
            EXPECT_EQ(joined({c.second, c.first}, {}, abutment), c.joined) << c.what << ", reversed";
        }
    }
}

TEST(ConductorIslands, SelectedLayerPairsJoinOnAreaOrWithAbutmentOnContact) {
    struct Case {
        const char* what;
        ConductorPolygon first;
        ConductorPolygon second;
        bool joined_with_abutment;
        bool joined_without;
    };
    const std::vector<Case> cases = {
        {"rectangles sharing an edge", box_piece(metal, box(0, 0, 400, 400)), box_piece(via, box(400, 0, 800, 400)),
         true, false},
        {"rectangles sharing a corner", box_piece(metal, box(0, 0, 400, 400)), box_piece(via, box(400, 400, 800, 800)),
         true, false},
        {"overlapping rectangles", box_piece(metal, box(0, 0, 400, 400)), box_piece(via, box(200, 200, 600, 600)),
         true, true},
        {"L and a square filling its notch (only segments shared)", l_shape(metal),
         box_piece(via, box(100, 100, 400, 400)), true, false},
        {"L and a square over its arm", l_shape(metal), box_piece(via, box(0, 0, 200, 200)), true, true},
        {"L and a square in its notch, apart", l_shape(metal), box_piece(via, box(200, 200, 400, 400)), false, false},
        {"square on the edge of a hole", frame(metal), box_piece(via, box(200, 300, 700, 700)), true, false},
        {"rectangles apart", box_piece(metal, box(0, 0, 400, 400)), box_piece(via, box(500, 0, 800, 400)), false,
         false},
    };
    const LayerPairSet selected = {{metal, via}};
    for (const Case& c : cases) {
        // Either piece first, and either on the smaller layer: the pair lookup normalises.
        const std::array<std::vector<ConductorPolygon>, 3> orders = {{
            {c.first, c.second},
            {c.second, c.first},
            {on_layer(c.first, via), on_layer(c.second, metal)},
        }};
        for (const auto& pieces : orders) {
            EXPECT_EQ(joined(pieces, selected, true), c.joined_with_abutment) << c.what;
            EXPECT_EQ(joined(pieces, selected, false), c.joined_without) << c.what;
            // The same shapes on layers that are no selected pair never join.
            const std::vector<ConductorPolygon> unpaired = {on_layer(pieces[0], poly), pieces[1]};
            EXPECT_FALSE(joined(unpaired, selected, true)) << c.what;
            EXPECT_FALSE(joined(unpaired, selected, false)) << c.what;
        }
    }
}

TEST(ConductorIslands, IslandsJoinThroughOtherPiecesAcrossLayers) {
    // metal - via - metal: the two metal pieces meet only through the via.
    const std::vector<ConductorPolygon> pieces = {
        box_piece(metal, box(0, 0, 400, 400)),
        box_piece(metal, box(1000, 0, 1400, 400)),
        box_piece(via, box(300, 100, 1100, 300)),
    };
    ConductorIslands islands(pieces);
    ErrorHandler errors;
    islands.join({{metal, via}}, false, errors);
    EXPECT_EQ(islands.find(1), 0u);
    EXPECT_EQ(islands.find(2), 0u);

    ConductorIslands unpaired(pieces);
    unpaired.join({{metal, poly}}, true, errors);
    for (uint64_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(unpaired.find(i), i);
}

TEST(ConductorIslands, RootIsTheSmallestPositionWhateverTheOrderOfUnions) {
    // Piece p lies in slot slots[p] of a row of 400-wide cells; neighbouring slots share an edge.
    auto row = [](const std::array<int64_t, 6>& slots) {
        std::vector<ConductorPolygon> pieces;
        for (const int64_t slot : slots) pieces.push_back(box_piece(metal, box(slot * 400, 0, slot * 400 + 400, 200)));
        return pieces;
    };
    // Pieces 0, 5 and 2 in three neighbouring slots in every order; the chain 3-1-4 through piece 1;
    // the rest of the pieces are single.
    std::array<int64_t, 3> group = {0, 2, 5};
    do {
        std::array<int64_t, 6> slots{};
        for (int64_t k = 0; k < 3; ++k) slots[group[k]] = k;
        slots[3] = 10;
        slots[1] = 11;
        slots[4] = 12;
        const std::vector<ConductorPolygon> pieces = row(slots);
        ConductorIslands islands(pieces);
        ErrorHandler errors;
        islands.join({}, true, errors);
        const std::array<uint64_t, 6> roots = {0, 1, 0, 1, 1, 0};
        for (uint64_t p = 0; p < pieces.size(); ++p)
            EXPECT_EQ(islands.find(p), roots[p]) << "piece " << p << ", order " << group[0] << group[1] << group[2];
    } while (std::next_permutation(group.begin(), group.end()));
}

TEST(ConductorIslands, QueryReturnsPiecesWhoseBoxesMeetIncludingBoundaries) {
    const std::vector<ConductorPolygon> pieces = {
        box_piece(metal, box(0, 0, 400, 400)),
        l_shape(via),
        box_piece(poly, box(1000, 1000, 1400, 1400)),
    };
    ConductorIslands islands(pieces);
    auto sorted = [](std::vector<uint64_t> positions) {
        std::sort(positions.begin(), positions.end());
        return positions;
    };
    EXPECT_EQ(sorted(islands.query(box(400, 400, 1000, 1000))), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(sorted(islands.query(box(500, 500, 900, 900))), std::vector<uint64_t>{});
    EXPECT_EQ(sorted(islands.query(box(1400, 0, 1500, 1000))), (std::vector<uint64_t>{2}));
    // The L's box counts, not its shape: its notch still finds it.
    EXPECT_EQ(sorted(islands.query(box(200, 200, 300, 300))), (std::vector<uint64_t>{0, 1}));

    const std::vector<ConductorPolygon> none;
    ConductorIslands empty(none);
    ErrorHandler errors;
    empty.join({{metal, via}}, true, errors);
    EXPECT_TRUE(empty.query(box(-1000, -1000, 1000, 1000)).empty());
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(ConductorIslands, IntegerBoxesDecideWhereTheIndexRoundsBoxesTogether) {
    // Near 2^60 doubles are 256 apart, so x and x + 100 become one double and the index returns
    // both pieces for either box; their integer boxes are one grid step apart.
    const int64_t x = ((int64_t(1) << 60) / 6400 + 1) * 6400;
    ASSERT_EQ(static_cast<double>(x), static_cast<double>(x + 100));
    const std::vector<ConductorPolygon> pieces = {
        box_piece(metal, box(x - 1000, 0, x, 400)),
        box_piece(metal, box(x + 100, 0, x + 1000, 400)),
        piece(metal, {{{x + 100, 0}}, {{x + 1000, 0}}, {{x + 100, 400}}}),
    };
    ConductorIslands islands(pieces);
    auto found = islands.query(pieces[0].bounds);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, (std::vector<uint64_t>{0, 1, 2}));
    ErrorHandler errors;
    islands.join({}, true, errors);
    EXPECT_EQ(islands.find(1), 1u);
    EXPECT_EQ(islands.find(2), 1u);
}

}  // namespace
}  // namespace tessel::test_conductor_islands
