// OASIS files written by the writer and read back by the reader into a recording receiver: every
// element kind, placements at all orientations with repetitions, and properties, raw and compressed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_reader.hpp"
#include "oas_export_fixtures.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::test_oas_round_trip {
namespace {

using test_support::RecordingSink;
using test_support::oas::cell;
using test_support::oas::ExportRun;
using test_support::oas::place;
using test_support::oas::properties_of;
using test_support::oas::square_polygon;

// Internal units to grid steps, for values on the grid.
int64_t steps(int64_t value) { return value / global_config.grid; }

// Read side of a round trip. `run` fills the sink, and the lookups below go through the sink's
// final names and renames, so they are meaningful only after a successful `run`.
struct ReadBack {
    ErrorHandler error;
    // Built with the address of `error`, which is declared first and so already exists at this
    // point.
    RecordingSink sink{&error};
    PropertiesPtr library;

    // Returns false both when the file can't be opened and when reading fails; the tests print
    // `error.message` in either case. `file` must outlive `input`, which is built on it.
    bool run(const std::string& path) {
        std::unique_ptr<FileSource> file = open_layout_file(path, error);
        if (!file) return false;
        ByteReader input(*file);
        return read_oasis(input, path, sink, library, error);
    }
    // The cell index of a final cell name.
    std::size_t cell_index(const std::string& name) const {
        // The first match wins. Comparing final names lets a cell be found even if its name
        // arrived as a placeholder.
        for (std::size_t i = 0; i < sink.cells.size(); ++i)
            if (sink.final_name(i) == name) return i;
        // Records a failure without leaving the function, as a fatal assertion can't be used where
        // a value is returned. The caller carries on with index 0.
        ADD_FAILURE() << "no cell " << name;
        return 0;
    }
    // A name or text as the receiver holds it after `resolve_cell_names`: names and texts that a
    // file defines after their first use arrive as placeholders.
    std::string resolved(const std::string& text) const {
        // Text that was never renamed has no entry and is returned unchanged.
        const auto found = sink.renames.find(text);
        return found == sink.renames.end() ? text : found->second;
    }
};

// Builds an L-shaped path of width 2000 from (0, y) by (10000, y) to (10000, y + 5000). The caps
// are fractions of the width: 0.25 extends that end by 500.
std::shared_ptr<Path> path_with_caps(std::array<double, 2> caps, int64_t y) {
    auto path = std::make_shared<Path>(v(0, y), 2000, 0, caps, std::array<bool, 2>{false, false});
    ErrorHandler errors;
    path->segment({v(10000, y), v(10000, y + 5000)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
    return path;
}

// The parameter is the compression level handed to the writer, so each test body runs once per
// level listed at the end of the file.
class OasRoundTrip : public ::testing::TestWithParam<uint8_t> {};

// Writes one cell holding a polygon pair, a circle, three paths and a label, then compares what
// the reader delivers. Input is in internal units, while delivered coordinates are in grid steps,
// hence `steps` around the expected values.
TEST_P(OasRoundTrip, ElementsComeBackAsWritten) {
    ExportRun run;
    auto top = cell("TOP");
    top->properties = properties_of({{"cell_note", {std::string("top cell")}}});
    auto shape = square_polygon(1000, 2000, 3000);
    // A nested array as the only value checks that it comes back as one array and isn't flattened
    // into two values.
    shape->properties = properties_of({{"S_GDS_PROPERTY", {PropertyArray{int64_t(1), std::string("gds")}}}});
    top->structures[Layer{1, 2}].push_back(shape);
    // Follows the square on the same layer and has no properties, so the null check below shows
    // that the square's property doesn't carry over to the next shape.
    top->structures[Layer{1, 2}].push_back(std::make_shared<Polygon>(Ring{v(0, 0), v(4000, 0), v(0, 3000)}));
    top->structures[Layer{3, 0}].push_back(
        std::make_shared<Circle>(v(1500, 1500), v(0, 0), v(-700, 900), 0.0, 0.0, 0.0, 0));
    // One pair for each path type expected below: 0 for flush ends, 2 for half the width at both
    // ends, 4 for unequal extensions. Keep the order in step with `types`.
    const std::vector<std::array<double, 2>> caps = {{0.0, 0.0}, {0.5, 0.5}, {0.25, 1.5}};
    for (std::size_t i = 0; i < caps.size(); ++i)
        top->structures[Layer{4, 0}].push_back(path_with_caps(caps[i], 10000 * int64_t(i)));
    auto label = std::make_shared<Label>("hello world", v(-500, 700));
    // Two values under one name, a real and a negative integer; the text form read back repeats
    // the name for each value.
    label->properties = properties_of({{"weight", {2.5, int64_t(-3)}}});
    top->labels[Layer{5, 6}].push_back(label);
    ReadBack back;
    // Fatal assertions here and on the list sizes below, since the later checks index into the
    // results.
    ASSERT_TRUE(run.write({top.get()}, GetParam(), properties_of({{"library", {int64_t(42)}}})))
        << run.error.message;
    ASSERT_TRUE(back.run(run.path)) << back.error.message;

    ASSERT_EQ(back.sink.units.size(), 1u);
    // One step in the file equals `grid` internal units, which is the conversion `steps` applies.
    EXPECT_EQ(back.sink.units[0].numerator, global_config.grid);
    EXPECT_EQ(back.sink.units[0].denominator, 1);
    EXPECT_EQ(test_support::properties_text(back.library), "library=42");
    ASSERT_EQ(back.sink.cells.size(), 1u);
    EXPECT_EQ(back.sink.final_name(0), "TOP");
    ASSERT_EQ(back.sink.cell_properties.size(), 1u);
    EXPECT_EQ(test_support::properties_text(back.sink.cell_properties[0].second), "cell_note=b\"top cell\"");

    ASSERT_EQ(back.sink.polygons.size(), 2u);
    const auto& rectangle = back.sink.polygons[0];
    EXPECT_TRUE(rectangle.rectangle);
    EXPECT_EQ(rectangle.layer, (Layer{1, 2}));
    const int64_t x0 = steps(1000), y0 = steps(2000), s = steps(3000);
    // Point order matters in this comparison: the corners run counterclockwise from the lower
    // left.
    EXPECT_EQ(rectangle.points, (PointList{v(x0, y0), v(x0 + s, y0), v(x0 + s, y0 + s), v(x0, y0 + s)}));
    EXPECT_EQ(test_support::properties_text(rectangle.properties), "S_GDS_PROPERTY=[1, b\"gds\"]");
    const auto& triangle = back.sink.polygons[1];
    EXPECT_FALSE(triangle.rectangle);
    EXPECT_EQ(triangle.points, (PointList{v(0, 0), v(steps(4000), 0), v(0, steps(3000))}));
    EXPECT_EQ(triangle.properties, nullptr);

    ASSERT_EQ(back.sink.circles.size(), 1u);
    EXPECT_EQ(back.sink.circles[0].layer, (Layer{3, 0}));
    EXPECT_EQ(back.sink.circles[0].x, steps(-700));
    EXPECT_EQ(back.sink.circles[0].y, steps(900));
    EXPECT_EQ(back.sink.circles[0].radius, steps(1500));

    // Flush ends, half-width ends and explicit extensions.
    ASSERT_EQ(back.sink.paths.size(), caps.size());
    const std::vector<uint32_t> types = {0, 2, 4};
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const auto& path = back.sink.paths[i];
        const int64_t y = steps(10000 * int64_t(i));
        EXPECT_EQ(path.layer, (Layer{4, 0}));
        EXPECT_EQ(path.width, steps(2000));
        EXPECT_EQ(path.path_type, types[i]);
        // The fraction is applied to the width in steps. With a grid of 10, for example, the width
        // is 200 steps and a cap of 0.25 gives 50.
        EXPECT_EQ(path.begin_extension, std::llround(caps[i][0] * steps(2000)));
        EXPECT_EQ(path.end_extension, std::llround(caps[i][1] * steps(2000)));
        EXPECT_EQ(path.points, (PointList{v(0, y), v(steps(10000), y), v(steps(10000), y + steps(5000))}));
    }

    ASSERT_EQ(back.sink.labels.size(), 1u);
    EXPECT_EQ(back.resolved(back.sink.labels[0].text), "hello world");
    EXPECT_EQ(back.sink.labels[0].layer, (Layer{5, 6}));
    EXPECT_EQ(back.sink.labels[0].positions, PointList{v(steps(-500), steps(700))});
    EXPECT_EQ(test_support::properties_text(back.sink.labels[0].properties), "weight=2.5; weight=-3");
}

// Each case becomes one reference in TOP, and the events are matched to the cases by position, so
// the reader must deliver them in the order they were added.
TEST_P(OasRoundTrip, PlacementsAtAllOrientationsWithRepetitions) {
    ExportRun run;
    auto top = cell("TOP");
    auto child = cell("CHILD");
    child->structures[Layer{1, 0}].push_back(square_polygon(0, 0, 1000));
    struct Case {
        double rotation;
        double scaling;
        bool reflection;
        Repetition repetition;
    };
    std::vector<Case> cases;
    // Eight cases: 0, 90, 180 and 270 degrees, each with and without reflection.
    for (int turn = 0; turn < 4; ++turn)
        for (bool reflection : {false, true}) cases.push_back({90.0 * turn, 1.0, reflection, Repetition{}});
    // Neither a quarter turn nor unit scale, so angle and magnification must both survive as real
    // numbers.
    cases.push_back({30.0, 1.5, true, Repetition{}});
    // The repetitions cover single lines and two-dimensional lattices, with negative spacing in x
    // here and in y in the next case.
    cases.push_back({0.0, 1.0, false, Repetition{3, 1, v(-1000, 0)}});
    cases.push_back({0.0, 1.0, false, Repetition{2, 3, v(1000, -2000)}});
    cases.push_back({0.0, 1.0, false, Repetition{4, 2, v(500, 700)}});
    cases.push_back({0.0, 1.0, false, Repetition{1, 5, v(0, 300)}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A different origin and `index` property for each reference make a swapped or lost
        // placement show up.
        auto reference = place(*top, child, v(1000 * int64_t(i), -2000));
        reference->rotation = cases[i].rotation;
        reference->scaling = cases[i].scaling;
        reference->x_reflection = cases[i].reflection;
        reference->repetition = cases[i].repetition;
        reference->properties = properties_of({{"index", {int64_t(i)}}});
    }
    ReadBack back;
    ASSERT_TRUE(run.write({top.get()}, GetParam())) << run.error.message;
    ASSERT_TRUE(back.run(run.path)) << back.error.message;
    // A repeated reference must arrive as one event carrying its repetition, not as one event per
    // instance.
    ASSERT_EQ(back.sink.references.size(), cases.size());
    // Looked up by name, so the test doesn't depend on the order in which the cells arrive.
    const std::size_t top_index = back.cell_index("TOP");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReferenceEvent& event = back.sink.references[i];
        const Case& c = cases[i];
        EXPECT_EQ(event.cell_index, top_index);
        EXPECT_EQ(back.resolved(event.target), "CHILD");
        EXPECT_EQ(event.origin, v(steps(1000 * int64_t(i)), steps(-2000)));
        // Exact comparison of doubles: 30.0 and 1.5 must come back without rounding.
        EXPECT_EQ(event.rotation, c.rotation) << i;
        EXPECT_EQ(event.magnification, c.scaling) << i;
        EXPECT_EQ(event.x_reflection, c.reflection) << i;
        EXPECT_EQ(test_support::properties_text(event.properties), "index=" + std::to_string(i));
        const LayoutRepetition& r = event.repetition;
        // Fewer than two instances is no repetition at all, so there is no lattice to compare.
        if (c.repetition.size() < 2) {
            EXPECT_EQ(r.kind, LayoutRepetition::none) << i;
            continue;
        }
        // The instances land where the lattice of the reference puts them.
        std::vector<Vector2i> expected, found;
        // Offsets are relative to the origin, which is checked separately above. For spacing (500,
        // 700), row 1 and column 1 give (steps(500), steps(700)).
        for (uint32_t row = 0; row < c.repetition.rows; ++row)
            for (uint32_t column = 0; column < c.repetition.columns; ++column)
                expected.push_back(v(steps(int64_t(column) * c.repetition.spacing[0]),
                                     steps(int64_t(row) * c.repetition.spacing[1])));
        ASSERT_EQ(r.kind, LayoutRepetition::lattice) << i;
        // Both steps are full vectors, so a lattice that comes back with rows and columns
        // exchanged still yields the same offsets.
        for (uint32_t row = 0; row < r.rows; ++row)
            for (uint32_t column = 0; column < r.columns; ++column)
                found.push_back(v(int64_t(column) * r.column_step[0] + int64_t(row) * r.row_step[0],
                                  int64_t(column) * r.column_step[1] + int64_t(row) * r.row_step[1]));
        // Sorting removes the order of enumeration from the comparison. Duplicates stay in the
        // lists, so a missing or doubled instance still fails.
        std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.c < b.c; });
        std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.c < b.c; });
        EXPECT_EQ(found, expected) << i;
    }
}

// Level 0 covers the raw form and 9 the compressed one; both must give identical results.
INSTANTIATE_TEST_SUITE_P(Compression, OasRoundTrip, ::testing::Values(uint8_t(0), uint8_t(9)));

}  // namespace
}  // namespace tessel::layout::test_oas_round_trip
