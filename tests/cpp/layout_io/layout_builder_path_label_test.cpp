// The layout builder's path and label events.
#include <limits>

#include "layout_builder_fixture.hpp"

namespace tessel::layout::test_layout_builder_path_label {
namespace {

using builder_fixture::BuilderRun;
using builder_fixture::GridGuard;
using builder_fixture::lattice;

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
const Layer layer{2, 1};

// Adds to cell 0, so a test must call begin_cell first. width_scales comes last here, unlike in
// the builder's own call, because few tests change it.
bool add_path(BuilderRun& run, const PointList& points, int64_t width, uint32_t type = 0, int64_t begin = 0,
              int64_t end = 0, const LayoutRepetition& repetition = {}, bool width_scales = true) {
    return run.builder.add_path(0, layer, points, width, width_scales, type, begin, end, repetition, nullptr, 0);
}

// Throws instead of returning something wrong: std::out_of_range for an absent layer or index,
// std::bad_cast when the structure is not a Path.
const Path& path_at(BuilderRun& run, std::size_t index) {
    return dynamic_cast<const Path&>(*run.component(0).structures.at(layer).at(index));
}

// Points and widths follow different grid rules. At a grid of 100 a coordinate of 150, halfway
// between grid points, is accepted while 125 is not; a width of 150 is refused and 200 accepted.
TEST(LayoutBuilderPaths, PathGrid) {
    struct Case {
        int64_t grid;
        PointList points;
        int64_t width;
        const char* message;  // empty: accepted
    };
    // With the odd grid of 3 the coordinates 7 and 1 pass although neither is a multiple of 3. The
    // width is still held to whole multiples: 9 passes and 10 does not.
    const std::vector<Case> cases = {
        {100, {{0, 0}, {150, 0}}, 200, ""},
        {100, {{0, 0}, {125, 0}}, 200, "GDSII path coordinate is not representable on the configured Path grid"},
        {100, {{0, 0}, {100, 0}}, 150,
         "GDSII path width or extension is not representable on the configured Path grid"},
        {3, {{0, 0}, {7, 1}}, 9, ""},
        {3, {{0, 0}, {7, 1}}, 10, "GDSII path width or extension is not representable on the configured Path grid"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case restores the grid before the next one sets
        // its own.
        GridGuard grid(c.grid);
        BuilderRun run;
        run.builder.begin_cell("A");
        const bool accepted = add_path(run, c.points, c.width);
        EXPECT_EQ(accepted, std::string(c.message).empty()) << c.grid << " " << c.width;
        EXPECT_EQ(run.errors.message, c.message);
    }
    GridGuard grid(100);
    BuilderRun run;
    run.builder.begin_cell("A");
    // Points and width fit the grid here; the begin extension of 125 alone causes the refusal,
    // under the message shared with widths.
    EXPECT_FALSE(add_path(run, {{0, 0}, {100, 0}}, 200, 4, 125, 0));
    EXPECT_EQ(run.errors.message, "GDSII path width or extension is not representable on the configured Path grid");
}

// Cap extensions are stored as fractions of the path width, not as lengths. For type 4, a begin
// extension of 50 on a width of 100 gives 0.5.
TEST(LayoutBuilderPaths, EndsByPathType) {
    struct Case {
        uint32_t type;
        int64_t width, begin, end;
        std::array<double, 2> caps;
        std::array<bool, 2> round;
    };
    // Type 2 extends both ends by half the width and type 1 rounds them without extending. Type 4
    // with width 0 has no width to divide by and gets 0.0 at both ends. The unlisted type 7
    // behaves like type 0: its extensions of 50 are ignored.
    const std::vector<Case> cases = {
        {0, 100, 0, 0, {0.0, 0.0}, {false, false}}, {1, 100, 0, 0, {0.0, 0.0}, {true, true}},
        {2, 100, 0, 0, {0.5, 0.5}, {false, false}}, {4, 100, 50, 0, {0.5, 0.0}, {false, false}},
        {4, 0, 50, 100, {0.0, 0.0}, {false, false}}, {7, 100, 50, 50, {0.0, 0.0}, {false, false}},
    };
    for (const Case& c : cases) {
        BuilderRun run;
        run.builder.begin_cell("A");
        ASSERT_TRUE(add_path(run, {{0, 0}, {1000, 0}, {1000, 1000}}, c.width, c.type, c.begin, c.end)) << c.type;
        const Path& path = path_at(run, 0);
        EXPECT_EQ(path.cap_extensions, c.caps) << c.type;
        EXPECT_EQ(path.round_caps, c.round) << c.type;
        EXPECT_TRUE(path.scale_profile);
        EXPECT_EQ(path.end_position, (Vector2i{1000, 1000}));
        EXPECT_EQ(path.end_width, c.width);
    }
    // A negative GDSII width arrives as its magnitude with width_scales cleared.
    BuilderRun run(false, 100);
    run.builder.begin_cell("A");
    ASSERT_TRUE(add_path(run, {{0, 0}, {10, 0}}, 2, 0, 0, 0, {}, false));
    EXPECT_FALSE(path_at(run, 0).scale_profile);
    // Clearing width_scales affects scale_profile, not the unit conversion: the width of 2 still
    // becomes 200 grid units.
    EXPECT_EQ(path_at(run, 0).end_width, 200);
    EXPECT_EQ(path_at(run, 0).end_position, (Vector2i{1000, 0}));
}

TEST(LayoutBuilderPaths, PathErrors) {
    struct Case {
        PointList points;
        int64_t width;
        uint32_t type;
        int64_t begin;
        LayoutRepetition repetition;
        const char* message;
    };
    // The largest multiple of 100 in int64, 7 below the maximum. It sits on the round steps the
    // cases use and leaves no room for half a path width.
    const int64_t edge = int64_max / 100 * 100;
    // The first path fits by its center line, but half its width, 100, goes past the range; in the
    // second the begin extension does. An empty point list with a repetition is refused under the
    // count message. 4096 * 2049 instances of 2 points make 16785408, above 2^24 = 16777216, which
    // 2048 rows would just reach. In the last case the second instance moves x = 2000 by int64 max
    // - 1000.
    const std::vector<Case> cases = {
        {{{edge, 0}, {edge - 100, 0}}, 200, 0, 0, {}, "GDSII path geometry exceeds the coordinate range"},
        {{{edge - 1000, 0}, {edge - 1100, 0}}, 200, 4, int64_max / 100 * 100 - 100000, {},
         "GDSII path geometry exceeds the coordinate range"},
        {{}, 100, 0, 0, lattice(1, 1, {0, 0}, {0, 0}), "layout expanded point count exceeds the configured bound"},
        {{{0, 0}, {100, 0}}, 100, 0, 0, lattice(4096, 2049, {100, 0}, {0, 100}),
         "layout expanded point count exceeds the configured bound"},
        {{{0, 0}, {100, 0}}, 100, 0, 0, builder_fixture::explicit_offsets({}), "layout repetition has no origin"},
        {{{2000, 0}, {0, 0}}, 100, 0, 0, lattice(2, 1, {int64_max - 1000, 0}, {0, 0}),
         "layout translated x coordinate exceeds the supported coordinate range"},
    };
    for (const Case& c : cases) {
        BuilderRun run;
        run.builder.begin_cell("A");
        EXPECT_FALSE(add_path(run, c.points, c.width, c.type, c.begin, 0, c.repetition));
        EXPECT_EQ(run.errors.message, c.message);
    }
    BuilderRun scaled(false, 100);
    scaled.builder.begin_cell("A");
    // The smallest coordinate whose product with 100 leaves int64. The message begins with the
    // kind of value that failed.
    EXPECT_FALSE(add_path(scaled, {{0, 0}, {int64_max / 100 + 1, 0}}, 1));
    EXPECT_EQ(scaled.errors.message, "GDSII path coordinate: scaled value is outside the coordinate range");
}

// Filtering a layer suppresses the structures but not the coordinate checks of a repeated path, so
// an out-of-range file is refused whichever layers are chosen.
TEST(LayoutBuilderPaths, RepeatedPathOnAFilteredLayerIsStillChecked) {
    BuilderRun run(false, 1, 1, LayerFilter{{9, 9}});
    run.builder.begin_cell("A");
    EXPECT_TRUE(add_path(run, {{0, 0}, {100, 0}}, 100, 0, 0, 0, lattice(3, 1, {100, 0}, {0, 0})));
    EXPECT_TRUE(run.component(0).structures.empty());
    // The first instance lies in range at int64 max - 100; the second, 200 further on, would be at
    // max + 100.
    EXPECT_FALSE(add_path(run, {{int64_max - 100, 0}}, 100, 0, 0, 0, lattice(2, 1, {200, 0}, {0, 0})));
    EXPECT_EQ(run.errors.message, "layout translated x coordinate exceeds the supported coordinate range");

    BuilderRun shown;
    shown.builder.begin_cell("A");
    ASSERT_TRUE(add_path(shown, {{0, 0}, {100, 0}}, 100, 0, 0, 0, lattice(3, 1, {1000, 0}, {0, 0})));
    ASSERT_EQ(shown.component(0).structures.at(layer).size(), 3u);
    // The third instance is moved by 2 * 1000, which puts its end at 100 + 2000.
    EXPECT_EQ(path_at(shown, 2).end_position, (Vector2i{2100, 0}));
}

// Two origins on a 2 by 2 lattice give eight labels. Within an instance the origins come in order;
// then the row advances, and the column last. Hence (0, 2000) of row 1 comes before (1000, 0) of
// column 1.
TEST(LayoutBuilderLabels, RepeatedLabelsInInstanceOrder) {
    BuilderRun run(false, 100);
    run.builder.begin_cell("A");
    auto properties = builder_fixture::properties_with("p", 2);
    ASSERT_TRUE(run.builder.add_label(0, layer, {{0, 0}, {1, 0}}, "t", 10, 90.0, 2.0, true,
                                      lattice(2, 2, {10, 0}, {0, 20}), properties, 0));
    const auto& labels = run.component(0).labels.at(layer);
    ASSERT_EQ(labels.size(), 8u);
    const std::vector<Vector2i> origins{{0, 0},    {100, 0},    {0, 2000},    {100, 2000},
                                        {1000, 0}, {1100, 0}, {1000, 2000}, {1100, 2000}};
    for (std::size_t k = 0; k < labels.size(); ++k) {
        EXPECT_EQ(labels[k]->origin, origins[k]) << k;
        EXPECT_EQ(labels[k]->text, "t");
        EXPECT_EQ(labels[k]->rotation, 90.0);
        EXPECT_EQ(labels[k]->scaling, 2.0);
        // The anchor argument 10 passed above arrives as SE.
        EXPECT_EQ(labels[k]->anchor, LabelAnchor::SE);
        EXPECT_TRUE(labels[k]->x_reflection);
        // The labels share the one properties object passed in; pointers are compared.
        EXPECT_EQ(labels[k]->properties, properties);
    }
}

// Labels differ from paths in two ways: a filtered layer skips the repetition checks, and an empty
// result can count as success.
TEST(LayoutBuilderLabels, LabelBoundsAndFilter) {
    // Filtered first: nothing of the repetition is checked.
    BuilderRun filtered(false, 1, 1, LayerFilter{{9, 9}});
    filtered.builder.begin_cell("A");
    // The same empty offset list makes a path fail with \"layout repetition has no origin\"; here
    // the filter returns first and no error is recorded.
    EXPECT_TRUE(filtered.builder.add_label(0, layer, {{0, 0}}, "t", 0, 0.0, 1.0, false,
                                           builder_fixture::explicit_offsets({}), nullptr, 0));
    EXPECT_FALSE(filtered.errors.has_error());

    // 2^24 + 1 expanded points fail before any label is made.
    BuilderRun bound;
    bound.builder.begin_cell("A");
    EXPECT_FALSE(bound.builder.add_label(0, layer, {{0, 0}}, "t", 0, 0.0, 1.0, false,
                                         lattice((1u << 24) + 1, 1, {1, 0}, {0, 0}), nullptr, 0));
    EXPECT_EQ(bound.errors.message, "layout expanded point count exceeds the configured bound");
    EXPECT_TRUE(bound.component(0).labels.empty());

    BuilderRun empty;
    empty.builder.begin_cell("A");
    // Without a repetition, an empty origin list succeeds and makes nothing.
    EXPECT_TRUE(empty.builder.add_label(0, layer, {}, "t", 0, 0.0, 1.0, false, {}, nullptr, 0));
    // A lattice with 0 columns has no instances, so this too succeeds without a label.
    EXPECT_TRUE(empty.builder.add_label(0, layer, {{0, 0}}, "t", 0, 0.0, 1.0, false, lattice(0, 5, {1, 0}, {0, 1}),
                                        nullptr, 0));
    EXPECT_TRUE(empty.component(0).labels.empty());
    // The same empty origin list as above, now with a 1 by 1 lattice, is refused, and under the
    // message for too many points. A present repetition is what makes the difference.
    EXPECT_FALSE(empty.builder.add_label(0, layer, {}, "t", 0, 0.0, 1.0, false, lattice(1, 1, {1, 0}, {0, 1}),
                                         nullptr, 0));
    EXPECT_EQ(empty.errors.message, "layout expanded point count exceeds the configured bound");

    BuilderRun scaled(false, 100);
    scaled.builder.begin_cell("A");
    EXPECT_FALSE(scaled.builder.add_label(0, layer, {{0, int64_max}}, "t", 0, 0.0, 1.0, false, {}, nullptr, 0));
    EXPECT_EQ(scaled.errors.message, "GDSII label coordinate: scaled value is outside the coordinate range");
}

}  // namespace
}  // namespace tessel::layout::test_layout_builder_path_label
